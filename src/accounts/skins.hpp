#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "ipc/codec.hpp"

// Skin and cape pictures for display: looked up at the game's session service and cached on
// disk. Every problem is a null answer (the front end draws a letter instead).
namespace quarnel::accounts {

inline constexpr const char* kSessionServerVar = "QUARNEL_SESSIONSERVER_URL_OVERRIDE";
inline constexpr std::string_view kSessionServerDefault = "https://sessionserver.mojang.com";
inline constexpr double kSkinCacheSecs = 21600;

struct AccountSkin {
  std::string uuid;
  std::string texture_url;
  std::string skin_png_base64;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::accounts::skins", "AccountSkin",
                                         " A profile's current skin, the whole PNG in base64."};
  static constexpr auto kFields = std::tuple(
      ipc::field("uuid", &AccountSkin::uuid), ipc::field("texture_url", &AccountSkin::texture_url),
      ipc::field("skin_png_base64", &AccountSkin::skin_png_base64));
};

struct ProfileProperty {
  std::string name;
  std::string value;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::accounts::skins", "ProfileProperty"};
  static constexpr auto kFields = std::tuple(ipc::field("name", &ProfileProperty::name),
                                             ipc::field("value", &ProfileProperty::value));
};

// The skin URL of the first "textures" property, when it names one.
std::optional<std::string> skin_url_from_properties(const std::vector<ProfileProperty>& properties);

std::optional<AccountSkin> read_skin_cache(const std::filesystem::path& skins_dir,
                                           std::string_view uuid, double max_age, double now);

// The lookup: from the cache while fresh (unless `force`), else from the session service.
std::optional<AccountSkin> lookup_account_skin(const std::filesystem::path& skins_dir,
                                               std::string_view uuid, bool force);

// A cape texture by its URL, cached for good under the URL's last segment.
std::optional<std::string> lookup_cape_texture(const std::filesystem::path& capes_dir,
                                               std::string_view url);

// Starts a lookup on its own thread that nobody waits for.
void prefetch_skin(std::filesystem::path skins_dir, std::string uuid);

}  // namespace quarnel::accounts
