#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "data_root/data_root.hpp"
#include "error/error.hpp"
#include "ipc/codec.hpp"

namespace quarnel::core {
class App;
}

// An instance's singleplayer worlds (the folders of .minecraft/saves) and where their backups
// live (<instance>/backups/<world>, beside .minecraft), with the helpers every world command
// shares to find and measure them.
namespace quarnel::worlds {

struct World {
  std::string folder_name;
  double size_bytes = 0;
  double modified_unix_ms = 0;
  std::uint32_t backup_count = 0;

  bool operator==(const World&) const = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::worlds", "World",
      " A singleplayer world inside an instance; its display name is its folder name."};
  static constexpr auto kFields = std::tuple(
      ipc::field("folder_name", &World::folder_name),
      ipc::field("size_bytes", &World::size_bytes).doc(" Total size of the regular files in the world's tree."),
      ipc::field("modified_unix_ms", &World::modified_unix_ms)
          .doc(" Newest last write of any file in the tree, Unix milliseconds; 0 when there is none."),
      ipc::field("backup_count", &World::backup_count));
};

// The entries of `saves` that are worlds: folders (not links) whose names are UTF-8 and pass
// util::validate_segment, so parked folders with a leading dot never show. Listing order.
Result<std::vector<std::string>> world_folder_names(const std::filesystem::path& saves);

// <instance>/.minecraft/saves and <instance>/backups; InstanceNotFound for an id that is not one
// plain folder name. Neither is checked on disk.
Result<std::filesystem::path> saves_dir(const data_root::DataRoot& root, std::string_view instance_id);
Result<std::filesystem::path> backups_root(const data_root::DataRoot& root, std::string_view instance_id);

// WorldPathInvalid {name, reason} when `name` is not one plain folder name.
Result<void> world_name_check(std::string_view name);
// saves/name when that is a folder (links followed); else WorldPathInvalid, or WorldNotFound with
// an empty instance id.
Result<std::filesystem::path> world_folder_in(const std::filesystem::path& saves, std::string_view name);
// saves_dir then world_folder_in, the WorldNotFound naming the instance.
Result<std::filesystem::path> resolve_world_folder(const data_root::DataRoot& root, std::string_view instance_id,
                                                   std::string_view name);

// InstanceBusy while the game runs or starts, or a maintenance operation holds the instance.
Result<void> refuse_while_busy(std::string_view instance_id);

// Byte counts stop at the largest value instead of wrapping.
inline std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// The total size of the files under `folder` and the newest last write among them (Unix ms),
// both saturating; links are neither counted nor followed. A folder that cannot be looked at is
// (0, 0).
Result<std::pair<std::uint64_t, std::uint64_t>> dir_stats(const std::filesystem::path& folder);
// An errno value as the details of an Io error.
std::string errno_text(int err);

// Whether the text after the name's last "." is exactly "zip"; a name whose only "." leads it has
// no extension. Part files ("x.zip.part") are not backups.
bool has_zip_extension(std::string_view name);

// The ".zip" entries of backups/name; 0 when that folder cannot be looked at.
Result<std::uint32_t> count_backups(const std::filesystem::path& backups, std::string_view name);

// The worlds of one saves folder with their sizes and backup counts, newest first.
Result<std::vector<World>> worlds_in(const std::filesystem::path& saves, const std::filesystem::path& backups);

Result<std::vector<World>> list_worlds(core::App& app, std::string instance_id);

}  // namespace quarnel::worlds
