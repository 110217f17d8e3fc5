#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "error/error.hpp"
#include "world_migration/plan.hpp"
#include "world_migration/types.hpp"

// Carrying a world into a hidden stage folder in the target's saves folder, giving it its final
// name there (the migration's point of no return), and undoing the carriage before that.
namespace quarnel::world_migration {

inline constexpr std::string_view kMovedStagePrefix = ".tmp-migrate-moved-";
inline constexpr std::string_view kCopyStagePrefix = ".tmp-migrate-copy-";
inline constexpr int kStageAttempts = 64;

// The two operations that change where the world is. Tests make each one fail.
struct FsOps {
  std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)>
      rename;
  std::function<std::error_code(const std::filesystem::path& folder)> remove_tree;
};
// A rename that never replaces what is at the target, and a removal that takes links as links.
FsOps system_fs_ops();

using ProgressFn = std::function<void(const MigrationProgress&)>;

struct StagedWorld {
  std::filesystem::path stage;
  std::uint32_t links_skipped = 0;
  MigrationPath path = MigrationPath::Renamed;
};

// A move tries one rename first; the system's refusal across devices (EXDEV) falls back to a
// verified copy, refused for a world holding links. On error no stage of this call is left,
// except where the error says so.
Result<StagedWorld> move_or_copy_world(const MigrationPaths& paths, bool move,
                                       const ProgressFn& report, const FsOps& fs);

// Creates folder/<prefix><world>-<n> for the first n in 0..63 not taken.
Result<std::filesystem::path> claim_migration_stage(const std::filesystem::path& folder,
                                                    std::string_view world,
                                                    std::string_view prefix);

// Symbolic links anywhere under the folder, never followed; a folder nested deeper than
// platform::kMaxTreeDepth is refused.
Result<std::uint32_t> count_world_links(const std::filesystem::path& folder);

// Checks the copy against the source, file by file: the sizes, and with `contents` every file's
// streamed SHA-1. The copy's files and folders are then flushed to disk.
Result<void> verified_copy_tree(const std::filesystem::path& source,
                                const std::filesystem::path& copy, bool contents);

// Renames the stage to the world's name in the target, or the first free "name (n)"; on failure
// the stage is undone and the error returned.
Result<std::string> finalise_migration(const MigrationPaths& paths, const StagedWorld& staged,
                                       const FsOps& fs);

// Removes a copied stage or renames a moved one back; the given error, or WorldMigratePartialLeft
// when the stage stays.
Error world_migrate_rollback(const MigrationPaths& paths, const StagedWorld& staged,
                             const FsOps& fs, Error error);

}  // namespace quarnel::world_migration
