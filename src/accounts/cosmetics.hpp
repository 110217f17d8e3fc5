/*
 * Declares the cosmetics commands, the records that get_cosmetics returns and two helpers behind
 * them. The helpers, cosmetics_from_profile and build_skin_multipart, work only on their
 * arguments, so they can be tried without an app or a network. The commands that take an
 * `account_id` first obtain a token for that account, except that upload_skin checks its image
 * before doing so.
 */
#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "accounts/microsoft/chain.hpp"
#include "accounts/skin_variant.hpp"
#include "accounts/skins.hpp"
#include "core/app.hpp"
#include "ipc/dispatcher.hpp"

// A signed-in account's skin and capes at the game services.
namespace quarnel::accounts {

inline constexpr const char* kMcServicesBaseVar = "QUARNEL_MC_SERVICES_BASE_OVERRIDE";
// Has no slash at the end, because the request paths begin with one.
inline constexpr std::string_view kMcServicesDefaultBase = "https://api.minecraftservices.com";
// Used in the Content-Type value and in the body, which must agree. Multipart allows at most 70
// characters, and the text must not occur inside a part.
inline constexpr std::string_view kSkinBoundary = "----QuarnelSkinBoundary7MA4YWxkTrZu0gW";

struct CapeInfo {
  std::string id;
  // Copied from the profile as it is, so a cape without an alias stays without one.
  std::optional<std::string> alias;
  std::string texture_url;
  // True when the profile gives the cape's state as "active", in upper or lower case.
  bool is_active = false;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::commands::cosmetics", "CapeInfo",
                                         " One owned cape for the picker."};
  static constexpr auto kFields =
      std::tuple(ipc::field("id", &CapeInfo::id), ipc::field("alias", &CapeInfo::alias),
                 ipc::field("texture_url", &CapeInfo::texture_url),
                 ipc::field("is_active", &CapeInfo::is_active));
};

struct Cosmetics {
  std::vector<CapeInfo> capes;
  // Stays Classic when the profile has no active skin.
  SkinVariant active_variant = SkinVariant::Classic;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::commands::cosmetics", "Cosmetics",
                                         " The capes an account owns and its skin's model."};
  static constexpr auto kFields =
      std::tuple(ipc::field("capes", &Cosmetics::capes),
                 ipc::field("active_variant", &Cosmetics::active_variant));
};

Cosmetics cosmetics_from_profile(const microsoft::ProfileResponse& profile);

// The Content-Type value and the body of a skin upload.
std::pair<std::string, std::string> build_skin_multipart(SkinVariant variant, std::string_view png);

// Expects base64 text. Text that can't be decoded gives CosmeticImageInvalid before anything is
// sent.
Result<std::monostate> upload_skin(core::App& app, std::string account_id, std::string png_base64,
                                   SkinVariant variant);
Result<std::monostate> reset_skin(core::App& app, std::string account_id);
Result<std::monostate> set_active_cape(core::App& app, std::string account_id, std::string cape_id);
Result<std::monostate> clear_active_cape(core::App& app, std::string account_id);
Result<Cosmetics> get_cosmetics(core::App& app, std::string account_id);
// Here `uuid` is the game profile's UUID, unlike the local `account_id` above.
Result<std::optional<AccountSkin>> account_skin(core::App& app, std::string uuid);
Result<std::optional<std::string>> cape_texture(core::App& app, std::string url);

void register_cosmetics_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::accounts
