#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "instances/paths/tree_listing.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/txn/record.hpp"

// Content transactions: changes that replace files of an instance write their plan first, keep
// what they replace, and are finished, undone, or settled at the next start.
namespace quarnel::mods::txn {

// Milliseconds since 1970; 0 before it.
std::uint64_t unix_millis(std::chrono::system_clock::time_point at);
// "<ms>-<8 lower-case hex digits>".
std::string new_stamp_id(std::chrono::system_clock::time_point at);
std::optional<std::uint64_t> parse_stamp_id(std::string_view name);

using instances::join_rel;
// A relative path of plain names: no backslash, no root or drive, no "..", no leading ".".
bool is_plain_rel(std::string_view text);

// The SHA-1 of a file in lower-case hex; none when it does not exist.
tl::expected<std::optional<std::string>, std::error_code> sha1_file(
    const std::filesystem::path& path);

// Whether a file with this SHA-1 is at `path` (with `either_flavour`: under the jar's enabled
// or ".disabled" name). Read failures are logged and count as no.
bool file_in_place(const std::filesystem::path& path, std::string_view sha1, bool either_flavour);

// Removes a folder tree; failures other than not-found are logged with `reason`.
void remove_txn_dir(const std::filesystem::path& folder, std::string_view reason);

// Test seams, inert unless QUARNEL_TEST_TXN_STOP_AT names a step ("begun", "set-aside",
// "placed", "closing", "undoing"): the process says "stopped" on its standard output and waits
// there to be killed. "undoing" first fails the change after its files are placed, so there is
// an undo to stop in.
void test_stop_point(std::string_view step);
bool test_fault_at(std::string_view step);

// The instance's transaction mutex, held until this is dropped.
struct TxnLock {
  std::filesystem::path instance;
  std::unique_lock<std::mutex> guard;
};
TxnLock lock_txn_dir(const std::filesystem::path& instance);

std::filesystem::path txn_root(const std::filesystem::path& instance);

// Ids of the transactions whose record is there and that are not closed, in byte order.
tl::expected<std::vector<std::string>, std::error_code> open_txns(
    const std::filesystem::path& instance);

struct ContentTxn {
  TxnPlan plan;
  std::vector<std::string> registry_order;
  std::string id;
  std::filesystem::path folder;
  std::filesystem::path instance;
  std::unique_lock<std::mutex> guard;
  ListingPause listing_pause;  // from before the first step until the transaction is dropped
};

// `alongside` runs on a thread of its own while the record is written, given the folder that
// becomes the transaction's once it is named; it may only add to that folder.
Result<ContentTxn> begin_txn(TxnLock lock, TxnPlan plan,
                             const std::function<void(const std::filesystem::path& folder)>& alongside = {});

// The planned entry of one file the transaction will place.
Result<CreateEntry> plan_txn_files(const std::filesystem::path& instance, const std::string& rel,
                                   const std::string& sha1, std::optional<std::string> project_id,
                                   const std::vector<InstalledMod>& rows,
                                   const std::vector<std::string>& staged_lower);

// Moves <instance>/.minecraft/<rel> into the transaction's kept copies and drops its row.
Result<void> set_aside_file(ContentTxn& txn, const StageEntry& entry);
// The move alone, for callers that drop many rows in one registry write afterwards; the undo
// brings back the file and its row either way.
Result<void> move_aside_file(ContentTxn& txn, const StageEntry& entry);
// The set-aside in two steps, so that the first can be done before anything changes: the kept
// copy made a second name of the file itself (false when it cannot be linked, a folder or an
// unsafe path among others, and move_aside_file is left to do it all), then, with finish_set_aside, its old name removed. Until
// then the file stays where it was, which the undo tells from the same file under both names.
// `folder` is the transaction's, or the one begin_txn gives `alongside`.
bool link_aside_file(const std::filesystem::path& instance, const std::filesystem::path& folder,
                     const StageEntry& entry);
// When the file at the old name is no longer the one linked, the link goes and that file is moved.
Result<void> finish_set_aside(ContentTxn& txn, const StageEntry& entry);

// Renames the record to the closed marker, or else writes the marker and removes the record;
// fails only when both fail.
Result<void> close_record(const std::filesystem::path& folder);
inline Result<void> close_txn(ContentTxn& txn) { return close_record(txn.folder); }

// Closes a transaction none of whose changes were made, so there is nothing to undo; a record
// it cannot close is undone at the next start.
Result<void> drop_untouched_txn(ContentTxn txn);

struct KeptFiles {
  enum class Kind { Nothing, MovedTo, LeftIn };
  Kind kind = Kind::Nothing;
  std::filesystem::path path;
};
// Once closed, the folder and the kept copies in it are deleted, or when `deletion` is
// Background, deleted on a thread of their own: a closed folder is no transaction, and what an
// exit leaves of it the next start removes.
enum class TxnFolderDeletion { Now, Background };
Result<KeptFiles> finish_txn(ContentTxn& txn, TxnFolderDeletion deletion = TxnFolderDeletion::Now);

// Moves a finished transaction's kept files into its keep folder (a free variant of the name
// when it is taken): the folder, none when there is nothing to move, or the failure text.
struct KeptMove {
  std::optional<std::filesystem::path> moved_to;
  std::optional<std::string> failure;
};
KeptMove move_kept_files(const std::filesystem::path& folder, const std::filesystem::path& instance);

// ---- undo ----

// Puts back what the plan changed, entry by entry; the lines of what could not go back.
std::vector<std::string> restore_txn_rows(const std::filesystem::path& instance,
                                          const std::filesystem::path& folder, const TxnPlan& plan,
                                          const std::vector<std::string>& registry_order);

struct Rollback {
  bool clean = true;
  std::filesystem::path folder;
  std::vector<std::string> stuck;
};
// Undoes and closes the transaction, or sets its folder aside as "<id>-kept".
Rollback rollback_txn(ContentTxn txn);
// The undo after `cause`: the cause itself when everything went back, else
// ContentUpdateRollbackIncomplete.
Error undo_txn(ContentTxn txn, Error cause);

// ---- start-up recovery ----

struct RecoveredTxn {
  enum class Operation { Update, DataCopy, Unknown };
  enum class Outcome { Restored, Incomplete, KeptAside, KeptInPlace };
  Operation operation = Operation::Unknown;
  std::string source;  // the data copy's source
  Outcome outcome = Outcome::Restored;
  std::string folder;
  std::string details;
};

// What start-up does with the stages an exit left that no record names: removed, or kept in an
// instance whose folder is a link (see recovery_jobs).
enum class Leftovers { Swept, Kept };

// Settles what an interrupted run left in one instance: stale staging folders removed (when
// `leftovers` is Swept), closed transactions finished, open ones undone when `undo_open`.
std::vector<RecoveredTxn> recover_txn(const std::filesystem::path& instance, std::uint64_t cutoff_ms,
                                      bool undo_open, Leftovers leftovers = Leftovers::Swept);

std::string recovery_entry_line(std::string_view name, std::string_view id,
                                const RecoveredTxn& entry);

}  // namespace quarnel::mods::txn
