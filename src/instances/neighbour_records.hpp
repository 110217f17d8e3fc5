#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "instances/settings/settings.hpp"
#include "ipc/codec.hpp"
#include "model/loader_kind.hpp"
#include "model/mod_source.hpp"

// Records that other features exchange with the front end or read from outside services, kept
// beside the settings and instance records they share their vocabulary with.
namespace quarnel::instances {

// One hit of a modpack catalogue search.
struct ModpackHit {
  std::string project_id;
  std::string slug;
  std::string title;
  std::string description;
  std::optional<std::string> icon_url;
  double downloads = 0;
  std::optional<std::string> latest_mc_version;
  std::vector<LoaderKind> supported_loaders;
  mods::ModSource source = mods::ModSource::Modrinth;
  std::optional<bool> distribution_allowed;
  std::optional<std::string> author;

  bool operator==(const ModpackHit&) const = default;

  using H = ModpackHit;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::instances::schema", "ModpackHit",
                                         " One hit of a modpack catalogue search."};
  static constexpr auto kFields = std::tuple(
      ipc::field("project_id", &H::project_id), ipc::field("slug", &H::slug),
      ipc::field("title", &H::title), ipc::field("description", &H::description),
      ipc::field("icon_url", &H::icon_url), ipc::field("downloads", &H::downloads),
      ipc::field("latest_mc_version", &H::latest_mc_version)
          .doc(" The newest game version the pack supports."),
      ipc::field("supported_loaders", &H::supported_loaders),
      ipc::field("source", &H::source).doc(" The platform this hit came from."),
      ipc::field("distribution_allowed", &H::distribution_allowed)
          .doc(" CurseForge's `allowModDistribution`; `null` for Modrinth and when unknown. False\n"
               " means the author disabled downloads by other launchers."),
      ipc::field("author", &H::author)
          .doc(" The pack's author or owner; `null` when the source's listing gives none."));
};

// One of an instance's saved multiplayer servers.
struct SavedServer {
  std::string name;
  std::string address;

  bool operator==(const SavedServer&) const = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::instances::schema", "SavedServer",
                                         " One saved multiplayer server of an instance."};
  static constexpr auto kFields = std::tuple(ipc::field("name", &SavedServer::name),
                                             ipc::field("address", &SavedServer::address));
};

// What a content transaction does with the files it set aside.
struct SetAsideDisposal {
  struct Delete : ipc::UnitValue<"delete", "Delete"> {};
  struct Keep {
    static constexpr const char* tag = "keep";
    static constexpr const char* name = "Keep";
    std::string folder;  // where the set-aside files are kept
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("folder", self.folder);
    }
    friend bool operator==(const Keep&, const Keep&) = default;
  };

  using Value = std::variant<Delete, Keep>;
  Value value;
  static constexpr ipc::TaggedSpec kSpec{
      "quarnel_lib::instances::schema", "SetAsideDisposal", "kind",
      " What a content transaction does with what it set aside."};
  friend bool operator==(const SetAsideDisposal&, const SetAsideDisposal&) = default;
};
QUARNEL_TAGGED_JSON(SetAsideDisposal)

// ---- keys of outside formats ----
// The keys a reader of these formats takes, in declaration order; every other key is skipped.

inline constexpr std::string_view atl_mod_keys[] = {"name",
                                                    "file",
                                                    "url",
                                                    "md5",
                                                    "filesize",
                                                    "type",
                                                    "download",
                                                    "client",
                                                    "optional",
                                                    "curseForgeProjectId",
                                                    "curseForgeFileId",
                                                    "version"};
inline constexpr std::string_view atl_pack_keys[] = {
    "id", "name", "safeName", "type", "description", "websiteURL", "versions"};
inline constexpr std::string_view install_profile_keys[] = {
    "spec", "profile", "version", "minecraft", "path", "data", "libraries", "processors"};

// The position of `key` in `keys`, matched exactly and case-sensitively; none for a key the
// format does not define.
constexpr std::optional<std::size_t> recognised_key(std::span<const std::string_view> keys,
                                                    std::string_view key) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == key) return i;
  }
  return std::nullopt;
}

}  // namespace quarnel::instances
