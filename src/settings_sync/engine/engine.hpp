#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "error/error.hpp"
#include "settings_sync/engine/facts.hpp"
#include "settings_sync/engine/payload.hpp"
#include "settings_sync/file_ops.hpp"
#include "settings_sync/shared_dir.hpp"

// The sync point of one kind of one instance against the shared copy, ordered so that after a
// crash at any moment the next sync point finds consistent files.
namespace quarnel::settings_sync {

enum class Unsupported {
  HistoryTooOld, HotbarsNotRecorded, HotbarsNotInstalled, HotbarsNotRelease,
  OptionsTooOld, OptionsTooNew, OptionsNotRelease, OptionsNotInstalled,
};
std::string_view unsupported_token(Unsupported why);
std::string_view wait_reason_token(WaitReason why);

struct KindOutcome {
  enum class Tag { Synced, Joined, Unsupported, OlderThanShared, Waiting } tag = Tag::Synced;
  Unsupported unsupported = Unsupported::HistoryTooOld;  // Unsupported
  WaitReason waiting = WaitReason::FirstLaunch;          // Waiting
  friend bool operator==(const KindOutcome&, const KindOutcome&) = default;
};
// {"kind":"synced"}, {"kind":"unsupported","why":"history_too_old"}, ...
util::OrderedJson outcome_json(const KindOutcome& outcome);
bool outcome_completes_join(const KindOutcome& outcome);

// The three moments a crash is survivable at, and what becomes of set-aside copies.
inline constexpr std::string_view kAfterCapture = "<after capture>";
inline constexpr std::string_view kAfterPending = "<after pending>";
inline constexpr std::string_view kAfterInstance = "<after instance>";

struct SyncEnvironment {
  std::function<std::error_code(std::string_view checkpoint)> checkpoint;
  CopyStep dispose;
};
// Checkpoints that pass (unless QUARNEL_TEST_SYNC_STOP_AT names one: the process parks there),
// and the Trash for set-aside copies.
SyncEnvironment standard_environment();
// Moves a file to the Trash; its message as an I/O error of kind other.
std::error_code recycle_file(const std::filesystem::path& path);

// The kind's version gate: the refusal, or none to go on.
std::optional<Unsupported> kind_gate(Kind kind, const GameVersionFacts& facts);

std::string_view shared_copy_name(Kind kind);
Result<std::optional<std::string>> read_shared_copy(const SharedSyncDir& shared, Kind kind);
// Keeps three earlier versions in backups/<name>.1 to .3; bytes equal to the present ones write nothing.
Result<void> write_shared_copy(const SharedSyncDir& shared, Kind kind, std::string_view bytes);

Result<KindOutcome> run_sync_point(const std::filesystem::path& instance_dir, const SharedSyncDir& shared,
                                   const GameVersionFacts& facts, Kind kind, Join join,
                                   const SyncEnvironment& env);
// The repair step: this instance's file becomes the shared copy.
Result<KindOutcome> replace_shared_copy(const std::filesystem::path& instance_dir, const SharedSyncDir& shared,
                                        const GameVersionFacts& facts, Kind kind);

// A damaged own file resets the kind's records; the error passes through unchanged.
Error damaged_records_reset(const std::filesystem::path& instance_dir, Kind kind, Error error);

}  // namespace quarnel::settings_sync
