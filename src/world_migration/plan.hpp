#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "data_root/data_root.hpp"
#include "error/error.hpp"
#include "instances/instance_file.hpp"
#include "model/installed_mod.hpp"
#include "world_migration/types.hpp"
#include "worlds/client_version.hpp"
#include "worlds/level_dat.hpp"

// The read-only prediction the migration dialog shows first, and the endpoint and path
// resolution the migration itself shares with it.
namespace quarnel::world_migration {

struct MigrationEndpoints {
  instances::InstanceFile source;
  instances::InstanceFile target;
};

// Both instances listed (the source reported first when missing), not the same one, and their
// records loaded.
Result<MigrationEndpoints> migration_endpoints(const data_root::DataRoot& root,
                                               std::string_view source_id,
                                               std::string_view target_id);

struct MigrationPaths {
  std::filesystem::path source_saves;
  std::filesystem::path source_backups;
  std::filesystem::path source_instance;
  std::filesystem::path target_saves;
  std::filesystem::path target_backups;
  std::filesystem::path target_instance;
  std::string world;        // the world's folder name in the source
  std::string target_name;  // the target's display name, for messages
};

// Nothing is checked on disk.
Result<MigrationPaths> migration_instance_root(const data_root::DataRoot& root,
                                               std::string_view source_id,
                                               std::string_view target_id, std::string_view world,
                                               std::string_view target_name);

// The gates both commands pass before they read anything: the data root usable, the world's
// name one plain folder name, the endpoints and their paths.
struct MigrationSides {
  MigrationEndpoints ends;
  MigrationPaths paths;
};
Result<MigrationSides> resolve_migration(const data_root::DataRoot& root,
                                         std::string_view source_id, std::string_view world,
                                         std::string_view target_id);

// The world's version facts, or why level.dat gave none (NoLevelDat or Unreadable).
using LevelDatVersion = std::variant<worlds::WorldVersionSummary, UnknownReason>;
Result<LevelDatVersion> world_level_dat_version(const std::filesystem::path& world);

// `jar` is none when the target has no game version (the jar is then not opened).
VersionVerdict version_verdict(const LevelDatVersion& world, std::string_view target_version,
                               const std::optional<worlds::JarWorldVersion>& jar);

std::uint32_t count_mods_missing_in_target(std::span<const mods::InstalledMod> source,
                                           std::span<const mods::InstalledMod> target);

// The world's zips (lower-case ".zip", by name bytes) with their predictions against the target
// library, and the count of folder packs.
Result<std::pair<std::vector<DatapackPlan>, std::uint32_t>> plan_world_datapacks(
    const std::filesystem::path& world_datapacks, const std::filesystem::path& library);

// Whether a world's datapacks folder entry counts: a real file named "<x>.zip" in lower case,
// or a real folder with a regular pack.mcmeta directly inside it.
bool is_lower_zip_name(std::string_view name);
bool is_folder_pack(const std::filesystem::path& folder);

// A pack file read whole, stopping one read past the library's cap; the failure as text.
tl::expected<std::string, std::string> read_pack_bytes(const std::filesystem::path& path);
// Lower-case hex SHA-1 of a file, streamed; the failure as text.
tl::expected<std::string, std::string> file_sha1(const std::filesystem::path& path);

Result<MigrationPlan> plan_migration(const data_root::DataRoot& root, std::string_view source_id,
                                     std::string_view world, std::string_view target_id);

}  // namespace quarnel::world_migration
