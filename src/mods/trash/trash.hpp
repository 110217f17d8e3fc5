#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <tl/expected.hpp>
#include <tuple>
#include <vector>

#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "model/installed_mod.hpp"
#include "mods/trash/trash_records.hpp"

// The mod trash: an uninstall moves its jars into <instance>/quarnel/trash/<token>/ with a
// record of their rows, so the whole request can be undone until the entry is purged.
namespace quarnel::mods::trash {

// One removed row and the name its jar had in the mods folder (and has in the entry).
struct RecordItem {
  InstalledMod row;
  std::string file_name_on_disk;

  friend bool operator==(const RecordItem&, const RecordItem&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::trash", "RecordItem"};
  static constexpr auto kFields =
      std::tuple(ipc::field("row", &RecordItem::row),
                 ipc::field("file_name_on_disk", &RecordItem::file_name_on_disk));
};

// <token>/record.json.
struct Record {
  std::vector<RecordItem> items;

  friend bool operator==(const Record&, const Record&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::trash", "Record"};
  static constexpr auto kFields = std::tuple(ipc::field("items", &Record::items).defaulted());
};

// Serialises every uninstall, restore and purge of every instance.
std::mutex& trash_gate();

std::filesystem::path trash_dir(const std::filesystem::path& instance);

Error instance_path_error(const std::filesystem::path& path, const std::error_code& ec);

// Removes the stamp-named entries of the instance's trash older than `cutoff_ms` (links as
// links, never their targets). Never fails as a whole: the answer is one line per problem.
std::vector<std::string> trash_purge(const std::filesystem::path& instance,
                                     std::uint64_t cutoff_ms);
// The same for every instance folder, with the cutoff at `now`.
std::vector<std::string> purge_all_trash(const std::filesystem::path& instances,
                                         std::chrono::system_clock::time_point now);
// Start-up: purges on its own thread under the gate, then logs the lines; does not wait.
void trash_purge_on_start(std::filesystem::path instances,
                          std::chrono::system_clock::time_point now);

// Renames `folder` to "<name>-kept" beside it; a taken name fails and nothing moves.
tl::expected<std::filesystem::path, std::error_code> set_aside_kept(
    const std::filesystem::path& folder);

// "<base>" or "<base>.disabled", whichever is in `folder` first; none when neither is.
Result<std::optional<std::string>> find_jar_flavour(const std::filesystem::path& folder,
                                                    std::string_view base);
// Why the jar's name (either flavour) is not free in its folder; none when it is.
std::optional<std::string> jar_name_conflict(const std::filesystem::path& jar);

struct Uninstalled {
  UninstallReceipt receipt;
  std::vector<InstalledMod> rows;  // the removed rows, in receipt order
};
Result<Uninstalled> uninstall_to_trash(const std::filesystem::path& instance,
                                       const std::vector<std::string>& sha1s,
                                       std::chrono::system_clock::time_point now);

// Puts back what an uninstall left half done (its entry still marked pending): the jars into the
// mods folder, their rows into the registry; the entry goes, or stays as "<token>-kept" with what
// could not go back. The log lines.
std::vector<std::string> settle_pending_uninstall(const std::filesystem::path& instance,
                                                  const std::filesystem::path& entry);
// Start-up: the same for every pending entry of the instance, under the gate.
std::vector<std::string> recover_pending_uninstalls(const std::filesystem::path& instance);

struct Move {
  std::filesystem::path from;
  std::filesystem::path to;
};
// Puts the moved jars back, last first; the error the uninstall reports.
Error rollback_uninstall(const std::filesystem::path& token_folder, const std::vector<Move>& moved,
                         Error cause);

struct Restored {
  RestoreReport report;
  std::vector<InstalledMod> rows;  // the rows put back, in restore order
  std::optional<Error> error;      // the item that stopped the walk; the rows before it stay back
};
// Takes the gate itself. An error before any item (bad token, unreadable record, listing) is the
// Result's error; an item failure is `error` beside what was already restored. A failure once the
// record is read keeps the entry out of every purge until an undo succeeds, and its error says so;
// so does a record that cannot be read.
Result<Restored> restore_from_trash(const std::filesystem::path& instance, std::string_view token);

// An undo refused before it began (the instance is busy): its entry, if it is still there, is
// kept out of every purge as a failed undo's is, for the undo to be pressed again. Takes the gate.
void keep_refused_undo(const std::filesystem::path& instance, std::string_view token);

}  // namespace quarnel::mods::trash
