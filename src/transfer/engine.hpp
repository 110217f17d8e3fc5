/*
 * Declares the contract of the copy engine and gives its enums and records the names and field
 * tables that the IPC codec reads. A caller passes a selection, a conflict policy, a TransferEnv
 * of replaceable disk operations and a progress callback to transfer_engine_run. The run reports
 * TransferProgress through two phases, Copying and then Placing, and ends in either a
 * TransferOutcome or an error.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include "error/error.hpp"
#include "instances/content/mod_data.hpp"
#include "mods/store.hpp"
#include "ipc/codec.hpp"
#include "util/token_enum.hpp"

// Copies mod data from one instance into another: every file staged and hashed inside the
// target first, then placed inside a content transaction of the target, which undoes a failed
// or interrupted placing.
namespace quarnel::transfer {

// The instance content the copy works on.
using instances::TransferSelection;

enum class OnConflict { Replace, KeepExisting };
inline constexpr util::EnumName<OnConflict> on_conflict_names[] = {
    {OnConflict::Replace, "replace", "Replace"},
    {OnConflict::KeepExisting, "keep_existing", "KeepExisting"},
};
// The unnamed parameter carries no value: its type alone picks this overload over the one for
// TransferPhase, so generic code can ask any of these enums for its names.
constexpr std::span<const util::EnumName<OnConflict>> enum_names(OnConflict) {
  return on_conflict_names;
}
constexpr ipc::TypeMeta type_meta(OnConflict) {
  return {"quarnel_lib::instances::transfer::engine", "OnConflict",
          " What to do with a target file that already exists."};
}
QUARNEL_TOKEN_ENUM_JSON(OnConflict)

enum class TransferPhase { Copying, Placing };
inline constexpr util::EnumName<TransferPhase> transfer_phase_names[] = {
    {TransferPhase::Copying, "copying", "Copying"},
    {TransferPhase::Placing, "placing", "Placing"},
};
constexpr std::span<const util::EnumName<TransferPhase>> enum_names(TransferPhase) {
  return transfer_phase_names;
}
constexpr ipc::TypeMeta type_meta(TransferPhase) {
  return {"quarnel_lib::instances::transfer::engine", "TransferPhase", ""};
}
QUARNEL_TOKEN_ENUM_JSON(TransferPhase)

struct TransferProgress {
  TransferPhase phase = TransferPhase::Copying;
  // Counts from 1 within its phase and starts again for the next one. Two files give Copying 1/2,
  // Copying 2/2, Placing 1/2, Placing 2/2.
  std::uint32_t current = 0;
  std::uint32_t total = 0;

  bool operator==(const TransferProgress&) const = default;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::instances::transfer::engine",
                                         "TransferProgress",
                                         " Files of one phase done so far, of its total."};
  static constexpr auto kFields = std::tuple(ipc::field("phase", &TransferProgress::phase),
                                             ipc::field("current", &TransferProgress::current),
                                             ipc::field("total", &TransferProgress::total));
};

// The counters overlap: copied includes replaced, while kept_existing stands apart. Two source
// files of which one already exists in the target give copied 2, replaced 1 under Replace, and
// copied 1, kept_existing 1 under KeepExisting.
struct TransferOutcome {
  std::uint32_t copied = 0;
  std::uint32_t replaced = 0;
  std::uint32_t kept_existing = 0;
  std::uint32_t skipped = 0;
  // Stays empty when nothing was replaced or when the Trash took the folder, so a value here means
  // the old files still use disk space.
  std::optional<std::string> replaced_kept_at;

  bool operator==(const TransferOutcome&) const = default;
  using T = TransferOutcome;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::instances::transfer::engine",
                                         "TransferOutcome", " What a successful copy did."};
  static constexpr auto kFields = std::tuple(
      ipc::field("copied", &T::copied).doc(" Files placed, new and replacing."),
      ipc::field("replaced", &T::replaced), ipc::field("kept_existing", &T::kept_existing),
      ipc::field("skipped", &T::skipped).doc(" Links met and not followed."),
      ipc::field("replaced_kept_at", &T::replaced_kept_at)
          .doc(" Where the replaced files are when the Trash did not take them."));
};

struct TransferEnv {
  // Moves a staged file into place; must not replace anything already there.
  std::function<std::error_code(const std::filesystem::path&, const std::filesystem::path&)> rename;
  // Moves a folder to the Trash; the failure text.
  std::function<std::optional<std::string>(const std::filesystem::path&)> recycle;
  // The limit is inclusive and counts replaced bytes: exactly 1073741824 still go to the Trash,
  // one byte more stays in the kept folder and is reported in replaced_kept_at.
  std::uint64_t recycle_limit_bytes = 1073741824;
  // Tests only: runs just before a staged file is moved to `target`.
  std::function<void(const std::filesystem::path& target)> before_place;
};

using TransferProgressFn = std::function<void(const TransferProgress&)>;

// "quarnel/replaced/Replaced by Quarnel – <label> – <local time>".
std::string kept_folder_name(std::string_view display_name, std::chrono::system_clock::time_point at);

using mods::flush_to_disk;

// The two paths are of different levels: the source is the game folder itself, the target is the
// instance folder above its game folder, because staging, replaced files and the transaction live
// beside the target's game folder. Swapping the levels would put files in the wrong place.
Result<TransferOutcome> transfer_engine_run(const std::filesystem::path& source_game,
                                            const std::filesystem::path& target_instance,
                                            std::string_view source_name,
                                            std::string_view target_name,
                                            const TransferSelection& selection,
                                            OnConflict on_conflict, const TransferEnv& env,
                                            const TransferProgressFn& progress);

}  // namespace quarnel::transfer
