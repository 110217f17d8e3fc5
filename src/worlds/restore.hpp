#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>

#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "worlds/restore_mode.hpp"

namespace quarnel::core {
class App;
}

// Restoring a world backup. The archive is unpacked and checked in a hidden stage first; a
// Replace then takes a safety backup of the live world and swaps by renames only, with a
// rollback, so the world is never lost: at worst it stays whole under a parked name that the
// stranded-world listing finds. Every folder made in saves/ starts with a dot, so no name check
// accepts it and no world listing shows it.
namespace quarnel::worlds {

inline constexpr std::string_view kRestoreStagePrefix = ".tmp-restore-stage-";
inline constexpr std::string_view kRestoringPrefix = ".tmp-restoring-";
inline constexpr std::string_view kAsCopyPrefix = ".tmp-as-copy-";
inline constexpr std::string_view kSafetyBackupPrefix = "pre-restore-";

struct RestoredWorld {
  std::string final_folder_name;

  bool operator==(const RestoredWorld&) const = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::worlds", "RestoredWorld",
                                         " Where a restored world landed."};
  static constexpr auto kFields = std::tuple(ipc::field("final_folder_name", &RestoredWorld::final_folder_name)
                                                 .doc(" The folder under saves/ that holds the restored world: the "
                                                      "requested world folder name for Replace, a suffixed one for "
                                                      "AsCopy."));
};

// One rename of the swap or of a copy's placement: nothing (an empty code) or the system error.
using RenameFn = std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)>;

struct SwapOutcome {
  enum class Kind { Swapped, ParkFailed, RolledBack, Stranded };
  Kind kind = Kind::Swapped;
  std::error_code error;    // ParkFailed: the park's; RolledBack: the swap-in's
  std::string parked_name;  // Stranded: where the previous world is, a bare folder name
};

// live -> parked, staged -> live, and parked -> live again when the second fails. The parked
// folder is removed after a swap, best effort.
SwapOutcome swap_in_place(const std::filesystem::path& live, const std::filesystem::path& parked,
                          const std::filesystem::path& staged, const RenameFn& rename);

struct RestoreStaging {
  std::filesystem::path stage;
  std::filesystem::path parked;
};
// The first counter n from 0 to 63 whose parked name is free and whose stage folder this call
// creates: two restores of one world never share a counter.
Result<RestoreStaging> reserve_restore_staging(const std::filesystem::path& saves, std::string_view world);

// The one root folder the archive unpacked into `stage`, renamed to `world` when the world was
// renamed after the backup was taken. A layout that is not one folder goes through `corrupt`.
Result<std::filesystem::path> find_archive_world_root(const std::filesystem::path& stage, std::string_view world,
                                                      const std::function<Error(std::string)>& corrupt);

// Best effort; a failure is only logged.
void remove_staging_dir(const std::filesystem::path& path);

struct RestoreSeams {
  // Free bytes on the saves folder's volume; what is unpacked leaves 256 MiB of it.
  std::function<Result<std::uint64_t>()> free_bytes;
  RenameFn rename;  // empty: platform::rename_no_replace
  std::chrono::system_clock::time_point now{};  // the safety backup's stamp; epoch: the clock
};

// The restore itself, for the instance whose saves folder and backups root are given.
Result<RestoredWorld> restore_world_backup(const std::filesystem::path& saves, const std::filesystem::path& backups,
                                           std::string_view instance_id, std::string_view world,
                                           std::string_view backup_file, RestoreMode mode,
                                           const RestoreSeams& seams);

Result<RestoredWorld> restore_backup(core::App& app, std::string instance_id, std::string world_folder_name,
                                     std::string backup_filename, RestoreMode mode);

}  // namespace quarnel::worlds
