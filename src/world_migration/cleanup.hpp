#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <utility>

#include "error/error.hpp"
#include "world_migration/plan.hpp"
#include "world_migration/stage.hpp"
#include "world_migration/types.hpp"

// What a move still does once the world has its final name in the target; none of it fails the
// migration: every failure becomes a state or a count, and a log line.
namespace quarnel::world_migration {

// After a copy across devices: removes the source world, only when the target visibly holds
// the world (its instance record, the final folder and, for a world with one, its level.dat),
// the game does not hold the source open and the final name is flushed to disk.
SourceState remove_migrated_source(const MigrationPaths& paths, std::string_view final_name,
                                   const FsOps& fs);

struct EntryCount {
  bool complete = false;
  std::uint64_t count = 0;
};
// Every entry of the tree (links count as themselves and are not entered).
EntryCount count_tree_entries(const std::filesystem::path& folder);

// Renames each ".zip" (any letter case) of `from` into `to` under the first free name for its
// stem; other entries stay. The emptied source folder goes. (moved, left).
Result<std::pair<std::uint32_t, std::uint32_t>> move_backups(const std::filesystem::path& from,
                                                             const std::filesystem::path& to);

// The world's backups follow it into the target's backups/<final name>; (moved, left), read
// back from disk when the move stopped part way.
std::pair<std::uint32_t, std::uint32_t> move_world_backups(const MigrationPaths& paths,
                                                           std::string_view final_name);

// The backups still in backups_root/name; the estimate when they cannot be counted and the
// earlier count was valid, else 0.
std::uint32_t backups_left_after(const std::filesystem::path& backups_root, std::string_view name,
                                 bool earlier_valid, std::uint32_t estimate);

}  // namespace quarnel::world_migration
