#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "util/token_enum.hpp"

namespace quarnel::core {
class App;
}

// What interrupted world operations leave behind and no ordinary listing shows: worlds parked
// under a dot-prefixed name in saves/ by a restore or a migration that could not put them back,
// and backup folders whose world is gone from saves/.
namespace quarnel::worlds {

inline constexpr std::string_view kMigrateMovedPrefix = ".tmp-migrate-moved-";

// Which operation parked a world. The front end words its message by this, never by the name.
enum class StrandedKind { Restore, Migration };

inline constexpr util::EnumName<StrandedKind> stranded_kind_names[] = {
    {StrandedKind::Restore, "restore", "Restore"},
    {StrandedKind::Migration, "migration", "Migration"},
};
constexpr std::span<const util::EnumName<StrandedKind>> enum_names(StrandedKind) { return stranded_kind_names; }
constexpr ipc::TypeMeta type_meta(StrandedKind) { return {"quarnel_lib::worlds", "StrandedKind"}; }
QUARNEL_TOKEN_ENUM_JSON(StrandedKind)

struct StrandedWorld {
  std::string dir_name;
  std::string world_folder;
  bool target_occupied = false;
  StrandedKind kind = StrandedKind::Restore;

  bool operator==(const StrandedWorld&) const = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::worlds", "StrandedWorld",
                                         " A world folder parked by a restore or a migration under a hidden name."};
  static constexpr auto kFields = std::tuple(
      ipc::field("dir_name", &StrandedWorld::dir_name).doc(" The parked folder's name in saves/."),
      ipc::field("world_folder", &StrandedWorld::world_folder).doc(" The world name it came from."),
      ipc::field("target_occupied", &StrandedWorld::target_occupied)
          .doc(" A folder named world_folder exists (or cannot be ruled out). For a restore: the restore "
               "finished and this is the world as it was before it. For a migration: the name is taken in "
               "this instance; the parked folder is still the only copy of the moved world."),
      ipc::field("kind", &StrandedWorld::kind));
};

struct OrphanedBackupSet {
  std::string world_folder;
  std::uint32_t backup_count = 0;
  double newest_unix_ms = 0;

  bool operator==(const OrphanedBackupSet&) const = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::worlds", "OrphanedBackupSet",
                                         " A backups folder whose world no longer exists in saves/."};
  static constexpr auto kFields = std::tuple(
      ipc::field("world_folder", &OrphanedBackupSet::world_folder)
          .doc(" The backups folder's name: the name of the world that is gone."),
      ipc::field("backup_count", &OrphanedBackupSet::backup_count),
      ipc::field("newest_unix_ms", &OrphanedBackupSet::newest_unix_ms)
          .doc(" The newest last write among its backups, Unix milliseconds; 0 when none could be read."));
};

struct ParkedName {
  std::string world;
  StrandedKind kind = StrandedKind::Restore;
  bool operator==(const ParkedName&) const = default;
};
// ".tmp-restoring-<world>-<n>" or ".tmp-migrate-moved-<world>-<n>": a non-empty world (which may
// hold "-") and ASCII digits after the last "-". Nothing for any other name.
std::optional<ParkedName> parse_parked_name(std::string_view name);

// The parked folders of `saves` (real folders only), by name bytes; none when it cannot be read.
std::vector<StrandedWorld> scan_stranded_worlds(const std::filesystem::path& saves);
// The folders of `backups` holding ".zip" entries whose world is neither in `saves` nor parked
// there, by name bytes; none when it cannot be read.
std::vector<OrphanedBackupSet> scan_orphaned_backup_sets(const std::filesystem::path& saves,
                                                         const std::filesystem::path& backups);
// Renames saves/<dir_name> back to the world name it carries, only when nothing holds that name.
Result<std::string> recover_stranded_at(const std::filesystem::path& saves, std::string_view dir_name);

Result<std::vector<StrandedWorld>> list_stranded_worlds(core::App& app, std::string instance_id);
Result<std::vector<OrphanedBackupSet>> list_orphaned_backup_worlds(core::App& app, std::string instance_id);
Result<std::string> recover_stranded_world(core::App& app, std::string instance_id, std::string dir_name);

}  // namespace quarnel::worlds
