/*
 * Moves the jars of uninstalled mods into a stamped folder in the instance's trash, puts them back
 * on undo and purges old entries. An entry holds the jars, a record.json with their registry rows
 * and, at times, a marker: `pending` until the uninstall is settled, `undo-failed` while an undo
 * waits to be retried. The record and `pending` are written before the moves and the registry is
 * changed after them, so a recovery can rebuild the earlier state from the folder. Uninstall,
 * restore and recovery take trash_gate themselves; trash_purge, purge_all_trash and
 * settle_pending_uninstall leave that to their caller.
 */
#include "mods/trash/trash.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <exception>
#include <set>
#include <thread>

#include "diag/diag.hpp"
#include "ipc/record.hpp"
#include "mods/identity/cross_ids.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/store.hpp"
#include "platform/fs_entry.hpp"
#include "platform/test_stop.hpp"
#include "util/ascii.hpp"
#include "util/record_writer.hpp"
#include "util/safe_id.hpp"

namespace quarnel::mods::trash {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

// The age an entry must pass before an uninstall in the same instance purges it. The purge at
// start does not use it.
constexpr std::uint64_t kTenMinutesMs = 600'000;
constexpr std::string_view kDisabledExt = ".disabled";
// Beside the record of an uninstall until its registry change is saved: what a recovery finds
// with it is put back.
constexpr std::string_view kPendingMarker = "pending";
// Beside the record of an entry an undo failed on: its jars wait for the undo to be tried again,
// so no purge takes them.
constexpr std::string_view kUndoFailedMarker = "undo-failed";

std::string text_of(const fs::path& path) { return path.string(); }

// A link goes as a link, a folder with its content, anything else as a file.
std::error_code remove_entry(const fs::path& path) {
  // An injected fault returns before the disk is touched, so the caller's failure path runs with
  // the entry still in place.
  if (auto fault = injected_fault("remove", path)) return fault;
  std::error_code ec;
  // The status is that of the path itself, not of what it points to, so a link to a folder is
  // removed as a link and its target stays.
  const auto status = fs::symlink_status(path, ec);
  if (ec) return ec;
  if (fs::is_symlink(status)) {
    // fs::remove answers false without an error when there was nothing to remove, so that case is
    // turned into an error here.
    if (!fs::remove(path, ec) && !ec)
      ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return ec;
  }
  if (fs::is_directory(status)) {
    fs::remove_all(path, ec);
    return ec;
  }
  fs::remove(path, ec);
  return ec;
}

// Fails when `to` already exists instead of writing over it. Uninstall, rollback and undo rely on
// this, as a name that was free when checked may be taken by the time of the move.
std::error_code move_no_replace(const fs::path& from, const fs::path& to) {
  if (auto fault = injected_fault("rename", from)) return fault;
  return platform::rename_no_replace(from, to);
}

std::string file_name_text(const fs::path& path) { return path.filename().string(); }

}  // namespace

// One lock for the whole process, not one for each instance, so a start purge, an uninstall and an
// undo take turns. It is not recursive: code that holds it must not call a function that locks it,
// such as restore_from_trash or recover_pending_uninstalls.
std::mutex& trash_gate() {
  static std::mutex gate;
  return gate;
}

fs::path trash_dir(const fs::path& instance) { return instance / "quarnel" / "trash"; }

Error instance_path_error(const fs::path& path, const std::error_code& ec) {
  return v::ModsInstancePath{.path = text_of(path), .details = ec.message()};
}

// Removes the entries stamped before `cutoff_ms`, apart from marked ones. Names that are not stamp
// ids are left alone, which is what renaming an entry with `-kept` relies on. Failures come back
// as log lines and do not stop the other removals.
std::vector<std::string> trash_purge(const fs::path& instance, std::uint64_t cutoff_ms) {
  std::vector<std::string> lines;
  const fs::path dir = trash_dir(instance);
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    // An instance without a trash folder is a normal case and gives no log line.
    if (ec != std::errc::no_such_file_or_directory)
      lines.push_back(fmt::format("mods trash: cannot list {}: {}", text_of(dir), ec.message()));
    return lines;
  }
  // The listing is taken whole first, so removals cannot disturb it.
  std::vector<fs::path> entries;
  // A failed increment makes the iterator equal to the end, so the loop may stop without reaching
  // the check inside it. The error is therefore looked at again afterwards, and the entries read
  // up to then are still purged.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.push_back(it->path());
  }
  if (ec)
    lines.push_back(fmt::format("mods trash: cannot read {}: {}", text_of(dir), ec.message()));
  for (const auto& entry : entries) {
    const auto stamp = parse_stamp_id(file_name_text(entry));
    // The cutoff itself is not included: with a cutoff of 5000, an entry stamped 4999 may go and
    // one stamped 5000 stays.
    if (!stamp || *stamp >= cutoff_ms) continue;
    // An uninstall an exit cut off: its jars go back to the mods folder, not away. An entry an
    // undo failed on waits for the undo.
    if (auto pending = platform::entry_exists(entry / kPendingMarker); pending && *pending) continue;
    if (auto kept = platform::entry_exists(entry / kUndoFailedMarker); kept && *kept) continue;
    if (auto failed = remove_entry(entry)) {
      lines.push_back(
          fmt::format("mods trash: could not purge {}: {}", text_of(entry), failed.message()));
    }
  }
  return lines;
}

// The cutoff is `now` itself, not ten minutes earlier, so each unmarked entry stamped before `now`
// goes, however young it is.
std::vector<std::string> purge_all_trash(const fs::path& instances,
                                         std::chrono::system_clock::time_point now) {
  const std::uint64_t cutoff = unix_millis(now);
  std::vector<std::string> lines;
  std::error_code ec;
  fs::directory_iterator it(instances, ec);
  if (ec) {
    if (ec != std::errc::no_such_file_or_directory)
      lines.push_back(
          fmt::format("mods trash: cannot list {}: {}", text_of(instances), ec.message()));
    return lines;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // The listing's own type: a link to a folder is not an instance.
    std::error_code kind;
    const auto status = it->symlink_status(kind);
    if (kind) {
      lines.push_back(
          fmt::format("mods trash: cannot read {}: {}", text_of(instances), kind.message()));
      // One item whose type cannot be read does not end the sweep of the other instances.
      continue;
    }
    if (!fs::is_directory(status)) continue;
    auto more = trash_purge(it->path(), cutoff);
    lines.insert(lines.end(), std::make_move_iterator(more.begin()),
                 std::make_move_iterator(more.end()));
  }
  if (ec)
    lines.push_back(
        fmt::format("mods trash: cannot read {}: {}", text_of(instances), ec.message()));
  return lines;
}

// The thread is detached and owns its copies of the path and the time, since the caller may be
// long gone when it runs. `now` is fixed by the caller: an uninstall stamped later is spared even
// if this thread gets the gate after it.
void trash_purge_on_start(fs::path instances, std::chrono::system_clock::time_point now) {
  std::thread([instances = std::move(instances), now] {
    std::vector<std::string> lines;
    // An exception that left the thread function would end the whole program, so it is turned into
    // a log line.
    try {
      std::lock_guard gate(trash_gate());
      lines = purge_all_trash(instances, now);
    } catch (const std::exception& e) {
      lines = {fmt::format("mods trash: start purge task failed: {}", e.what())};
    }
    for (const auto& line : lines) diag::write(line);
  }).detach();
}

// Renames an entry `T` to `T-kept` in the same trash folder, so that its name no longer reads as a
// stamp id. It fails when `T-kept` exists already, and callers must then go on with the old path.
tl::expected<fs::path, std::error_code> set_aside_kept(const fs::path& folder) {
  const fs::path target = folder.parent_path() / (file_name_text(folder) + "-kept");
  if (auto failed = move_no_replace(folder, target)) return tl::unexpected(failed);
  return target;
}

// A jar has two possible names, `a.jar` when enabled and `a.jar.disabled` when not. The result is
// the first one present, or none when both are free. A name that could not be checked is an error,
// so that it is not taken for a free one.
Result<std::optional<std::string>> find_jar_flavour(const fs::path& folder, std::string_view base) {
  for (std::string candidate : {std::string(base), std::string(base) + std::string(kDisabledExt)}) {
    const fs::path path = folder / candidate;
    auto present = platform::entry_exists(path);
    if (!present) return error::fail(instance_path_error(path, present.error()));
    if (*present) return std::optional<std::string>(std::move(candidate));
  }
  return std::optional<std::string>();
}

// Gives the reason why `jar` cannot be placed in its folder, or nothing when it can. The suffix is
// cut off first so that either flavour blocks the other: for `a.jar.disabled`, both `a.jar` and
// `a.jar.disabled` are looked for. A check that fails counts as a conflict.
std::optional<std::string> jar_name_conflict(const fs::path& jar) {
  if (!jar.has_parent_path() || !jar.has_filename())
    return fmt::format("{} names no file in a folder", text_of(jar));
  std::string base = file_name_text(jar);
  if (base.ends_with(kDisabledExt)) base.resize(base.size() - kDisabledExt.size());
  auto found = find_jar_flavour(jar.parent_path(), base);
  if (!found) return "could not check the name: " + found.error().message();
  if (*found) return "name taken by " + **found;
  return std::nullopt;
}

// Takes back the moves of a failed uninstall, last one first, and returns the error to report.
// With all jars back, the entry is deleted and `cause` is returned unchanged; otherwise the entry
// stays and the error lists the stuck jars after the cause. With `moved` empty it just clears the
// new entry.
Error rollback_uninstall(const fs::path& token_folder, const std::vector<Move>& moved,
                         Error cause) {
  std::vector<std::string> stuck;
  for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
    const std::string name = file_name_text(it->to);
    if (auto reason = jar_name_conflict(it->from)) {
      diag::write(fmt::format("mods trash: kept {} in the trash: {}", text_of(it->to), *reason));
      stuck.push_back(fmt::format("{} ({})", name, *reason));
      // One stuck jar does not keep the others from going back.
      continue;
    }
    if (auto failed = move_no_replace(it->to, it->from)) {
      diag::write(fmt::format("mods trash: could not move {} back to {}: {}", text_of(it->to),
                              text_of(it->from), failed.message()));
      stuck.push_back(fmt::format("{} ({})", name, failed.message()));
    }
  }
  if (stuck.empty()) {
    std::error_code ec;
    fs::remove_all(token_folder, ec);
    if (ec)
      diag::write(fmt::format("mods trash: could not remove {} after a rollback: {}",
                              text_of(token_folder), ec.message()));
    return cause;
  }
  fs::path folder = token_folder;
  std::string note = "they are kept in this folder";
  if (auto aside = set_aside_kept(token_folder)) {
    folder = *aside;
  } else {
    diag::write(fmt::format("mods trash: could not set {} aside: {}", text_of(token_folder),
                            aside.error().message()));
    note =
        "they are in this folder, which could not be set aside, so the trash purge clears it (ten "
        "minutes, or the next start)";
  }
  return v::ModsInstancePath{
      .path = text_of(folder),
      .details = fmt::format("{}; could not be moved back to the mods folder, {}: {}",
                             cause.message(), note, fmt::join(stuck, ", "))};
}

// The order is fixed: purge, choose the rows, create the entry, write marker and record, move the
// jars, save the registry, remove the marker. Once the entry exists, a failure up to the registry
// save goes through rollback_uninstall. After that save the rows are gone too, so
// settle_pending_uninstall has to put back both jars and rows.
Result<Uninstalled> uninstall_to_trash(const fs::path& instance,
                                       const std::vector<std::string>& sha1s,
                                       std::chrono::system_clock::time_point now) {
  std::lock_guard gate(trash_gate());
  const std::uint64_t now_ms = unix_millis(now);
  // The subtraction is unsigned: a clock less than ten minutes past the epoch would wrap to a huge
  // cutoff and purge each unmarked entry. Such a time gives 0 instead, which purges nothing.
  for (const auto& line :
       trash_purge(instance, now_ms > kTenMinutesMs ? now_ms - kTenMinutesMs : 0))
    diag::write(line);

  auto listed = list_installed(instance);
  if (!listed) return error::fail(std::move(listed.error()));
  std::vector<InstalledMod> selected;
  std::set<std::string> chosen;  // lower-cased
  // Hashes are compared without regard to case, so the same hash given twice, once in capitals,
  // selects its row once. A hash with no row is passed over. Rows are copied because the record
  // and the result need them after the registry has dropped them.
  for (const auto& sha1 : sha1s) {
    const std::string lower = util::ascii_lower(sha1);
    if (chosen.contains(lower)) continue;
    for (const auto& row : *listed) {
      if (util::ascii_iequals(row.sha1, sha1)) {
        selected.push_back(row);
        chosen.insert(lower);
        break;
      }
    }
  }

  Uninstalled out;
  // The token is made even when nothing was selected. No entry is created for it then, so an undo
  // with it reports `expired`.
  out.receipt.token = new_stamp_id(now);
  if (selected.empty()) return out;

  const fs::path trash = trash_dir(instance);
  std::error_code ec;
  fs::create_directories(trash, ec);
  if (ec) return error::fail(instance_path_error(trash, ec));
  const fs::path entry = trash / out.receipt.token;
  // create_directory answers false without an error when the folder exists. Two uninstalls must
  // not share an entry, since the second record would replace the first, so this counts as a
  // failure.
  if (!fs::create_directory(entry, ec) && !ec) ec = std::make_error_code(std::errc::file_exists);
  if (ec) return error::fail(instance_path_error(entry, ec));

  const fs::path mods = mods_dir(instance);
  std::vector<Move> moved;
  Record record;
  // All names are checked before the first move, so one bad name cancels the whole call while
  // `moved` is still empty.
  for (const auto& row : selected) {
    const std::string on_disk =
        row.enabled ? row.filename : row.filename + std::string(kDisabledExt);
    // The registry is a file on disk: its names are checked before they become paths.
    if (!util::is_safe_folder_name(row.filename) || !util::is_safe_folder_name(on_disk))
      return error::fail(
          rollback_uninstall(entry, moved, v::ModsUnsafeFilename{.filename = row.filename}));
    record.items.push_back({row, on_disk});
  }

  // The record and its pending marker reach the disk before any jar moves, so an exit at any
  // point leaves either the uninstall undone by the next start or the whole of it done.
  const fs::path record_file = entry / "record.json";
  auto text = ipc::record_file_text(record, text_of(record_file));
  if (!text) {
    const auto* io = text.error().get<v::Io>();
    return error::fail(rollback_uninstall(
        entry, moved,
        v::ModsInstancePath{.path = text_of(record_file),
                            .details = io ? io->details : text.error().message()}));
  }
  std::error_code written = injected_fault("write", record_file);
  // The marker is written before the record. A record without it would look like a finished
  // uninstall, and a recovery would leave the entry alone.
  if (!written) written = util::replace_file(entry / kPendingMarker, "");
  if (!written) written = util::replace_file(record_file, *text);
  if (!written) written = util::sync_folder(entry);
  if (written)
    return error::fail(rollback_uninstall(entry, moved, instance_path_error(record_file, written)));

  for (const auto& item : record.items) {
    const std::string& on_disk = item.file_name_on_disk;
    const fs::path from = mods / on_disk;
    // A jar that is already gone from the mods folder is no error. Its row is still dropped and
    // stays in the record, and an undo then reports that mod as missing.
    auto present = platform::entry_exists(from);
    if (!present)
      return error::fail(
          rollback_uninstall(entry, moved, instance_path_error(from, present.error())));
    if (*present) {
      const fs::path to = entry / on_disk;
      if (auto failed = move_no_replace(from, to))
        return error::fail(rollback_uninstall(entry, moved, instance_path_error(from, failed)));
      // Noted only after the rename worked, so a rollback touches just the jars that really moved.
      moved.push_back({from, to});
    }
    // The half is rounded up: with three items the stop comes at (3 + 1) / 2 = 2 moved jars, with
    // one item at 1.
    if (moved.size() == (record.items.size() + 1) / 2) platform::stop_point_for_tests("uninstall-half");
  }
  platform::stop_point_for_tests("uninstall-moved");

  {
    const fs::path file = registry_file_path(instance);
    auto guard = std::optional<RegistryGuard>(lock_registry(file));
    // The registry is loaded again under its lock instead of reusing `listed`, as it may have
    // changed since. Erasing the chosen hashes from the current content keeps rows that were added
    // in between.
    auto registry = load_installed_registry(file);
    Result<void> saved;
    if (!registry) {
      saved = error::fail(std::move(registry.error()));
    } else {
      std::erase_if(registry->mods, [&](const InstalledMod& row) {
        return chosen.contains(util::ascii_lower(row.sha1));
      });
      saved = save_installed_registry(file, *registry);
    }
    // The lock ends here, before a rollback starts. The optional makes that possible while `saved`
    // stays in scope for the check.
    guard.reset();
    if (!saved) return error::fail(rollback_uninstall(entry, moved, std::move(saved.error())));
  }
  platform::stop_point_for_tests("uninstall-saved");
  std::error_code done;
  // Removing the marker is what completes the uninstall. Up to here a recovery puts the jars and
  // rows back; from here on the entry waits for an undo or a purge.
  fs::remove(entry / kPendingMarker, done);
  if (!done) done = util::sync_folder(entry);
  if (done) {
    // Not settled on disk: put back now, as the next start would.
    for (const auto& line : settle_pending_uninstall(instance, entry)) diag::write(line);
    // The call still fails after the jars are put back, so no receipt is given for a token that no
    // longer stands for an uninstall.
    return error::fail(instance_path_error(entry / kPendingMarker, done));
  }

  for (const auto& row : selected) out.receipt.items.push_back({row.sha1, row.name});
  out.rows = std::move(selected);
  return out;
}

// Reverses an uninstall that was not completed, from whatever state it was left in. Jars go home
// first, then rows the registry lacks are added, and the entry is deleted; if something is stuck,
// the entry is kept with its record. It does not lock the gate, because uninstall_to_trash calls
// it while holding it.
std::vector<std::string> settle_pending_uninstall(const fs::path& instance, const fs::path& entry) {
  std::vector<std::string> lines;
  const fs::path mods = mods_dir(instance);
  std::string text;
  std::optional<Record> record;
  // `read` is an error code, so `!read` means success. A missing record and one that does not
  // parse both leave `record` empty and take the same branch below.
  if (const auto read = util::read_file_bytes(entry / "record.json", text); !read) {
    if (auto parsed = ipc::read_record<Record>(text, "trash record.json")) record = std::move(*parsed);
  }
  std::vector<std::string> stuck;
  std::vector<InstalledMod> back;  // rows whose jar is in the mods folder again
  if (record) {
    for (const auto& item : record->items) {
      if (!util::is_safe_folder_name(item.file_name_on_disk) || !util::is_safe_folder_name(item.row.filename)) {
        stuck.push_back(item.file_name_on_disk + " (an unsafe name in the record)");
        continue;
      }
      const fs::path kept = entry / item.file_name_on_disk;
      const fs::path home = mods / item.file_name_on_disk;
      // Three cases follow. A jar in the trash is moved home, a jar already at home only has its
      // row checked, and a jar in neither place is passed over without its row, which would point
      // at nothing.
      auto in_trash = platform::entry_exists(kept);
      if (!in_trash) {
        stuck.push_back(fmt::format("{} ({})", item.file_name_on_disk, in_trash.error().message()));
        continue;
      }
      if (*in_trash) {
        if (auto reason = jar_name_conflict(home)) {
          stuck.push_back(fmt::format("{} ({})", item.file_name_on_disk, *reason));
          continue;
        }
        std::error_code ec;
        fs::create_directories(mods, ec);
        // A failure to create the mods folder is passed through the same test as a failed move, so
        // the move is tried only when the folder is there.
        if (auto failed = ec ? ec : move_no_replace(kept, home)) {
          stuck.push_back(fmt::format("{} ({})", item.file_name_on_disk, failed.message()));
          continue;
        }
        back.push_back(item.row);
      } else if (auto at_home = platform::entry_exists(home); at_home && *at_home) {
        back.push_back(item.row);  // never moved
      }
    }
  } else {
    // No readable record: no jar was moved before it was written, so only an empty stage is
    // removed; anything else in it stays for the player.
    std::error_code ec;
    for (fs::directory_iterator it(entry, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name != kPendingMarker && !util::is_record_temp_name(name, "record.json") && name != "record.json")
        stuck.push_back(name + " (a file without a record)");
    }
  }
  if (!back.empty()) {
    const fs::path file = registry_file_path(instance);
    // Held to the end of the block, so loading, comparing and saving the registry form one step.
    auto guard = lock_registry(file);
    auto registry = load_installed_registry(file);
    Result<void> saved;
    if (!registry) {
      saved = error::fail(std::move(registry.error()));
    } else {
      bool changed = false;
      for (const auto& row : back) {
        const bool listed = std::any_of(registry->mods.begin(), registry->mods.end(),
                                        [&](const InstalledMod& m) { return util::ascii_iequals(m.sha1, row.sha1); });
        // When the exit came before the registry was saved, the rows are still listed and adding
        // them again would double them. With nothing to add, the file is not rewritten.
        if (listed) continue;
        registry->mods.push_back(row);
        changed = true;
      }
      if (changed) saved = save_installed_registry(file, *registry);
    }
    // A registry that could not be updated counts as stuck even with all jars at home: the entry
    // then stays, and its record still holds the rows.
    if (!saved) stuck.push_back("the registry (" + saved.error().message() + ")");
  }
  if (stuck.empty()) {
    std::error_code ec;
    fs::remove_all(entry, ec);
    lines.push_back(fmt::format("mods trash: put back an uninstall an exit cut off ({} mods), {}", back.size(),
                                text_of(entry)));
    return lines;
  }
  fs::path where = entry;
  if (auto aside = set_aside_kept(entry)) where = *aside;
  std::error_code ec;
  // Without the marker, later recoveries pass this folder over, even when the rename failed and it
  // still has its stamp name.
  fs::remove(where / kPendingMarker, ec);
  lines.push_back(fmt::format("mods trash: an uninstall an exit cut off is not wholly put back; kept in {}: {}",
                              text_of(where), fmt::join(stuck, ", ")));
  return lines;
}

// Collects the marked entries before settling them, because settling deletes or renames folders in
// the directory being listed. It locks the gate itself, so it must not be called with the gate
// held.
std::vector<std::string> recover_pending_uninstalls(const fs::path& instance) {
  std::lock_guard gate(trash_gate());
  std::vector<std::string> lines;
  std::vector<fs::path> pending;
  std::error_code ec;
  for (fs::directory_iterator it(trash_dir(instance), ec), end; !ec && it != end; it.increment(ec)) {
    if (!parse_stamp_id(file_name_text(it->path()))) continue;
    if (auto marked = platform::entry_exists(it->path() / kPendingMarker); marked && *marked)
      pending.push_back(it->path());
  }
  // Sorted by path and then walked backwards, which relies on stamp ids sorting as text in the
  // order of their time.
  std::sort(pending.begin(), pending.end());
  // The latest first, as the undo of each would have run.
  for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
    auto more = settle_pending_uninstall(instance, *it);
    lines.insert(lines.end(), more.begin(), more.end());
  }
  return lines;
}

namespace {

bool plain_name(std::string_view name) { return util::is_safe_folder_name(name); }

// Marks the entry so that no purge takes its jars before the undo is tried again; false (and a
// log line) when the mark could not be written.
bool mark_kept_for_undo(const fs::path& entry) {
  const auto failed = util::replace_file(entry / kUndoFailedMarker, "");
  if (failed) diag::write(fmt::format("mods trash: could not mark {} as kept: {}", text_of(entry), failed.message()));
  return !failed;
}

// The error of an undo that failed once its record was read, saying where the jars not put back
// wait, marked for the undo to be tried again.
Error keep_for_undo(const fs::path& entry, Error cause) {
  // The wording follows the mark: a marked entry is skipped by the purge, while an unmarked one is
  // within its reach, and the message has to tell the user which of the two holds.
  std::string note = fmt::format("the mods not put back are kept in {} for the undo to be tried again", text_of(entry));
  if (!mark_kept_for_undo(entry))
    note = fmt::format("the mods not put back are in {}, which the trash purge clears (ten minutes, or the next start)",
                       text_of(entry));
  // A path error keeps its own path and gets the note after its details. Any other kind becomes a
  // path error on the entry, so after this call the original kind can no longer be tested for.
  if (const auto* path = cause.get<v::ModsInstancePath>())
    return v::ModsInstancePath{.path = path->path, .details = path->details + "; " + note};
  return v::ModsInstancePath{.path = text_of(entry), .details = cause.message() + "; " + note};
}

// True when the instance already has this mod by alias, by hash, or by the same source and project
// id. Another version of the same project counts too, so an undo does not put it beside its
// replacement. A row without a source or project id can match by hash only.
bool already_installed(const InstalledMod& row, const std::vector<InstalledMod>& installed,
                       const AliasMap& aliases) {
  if (row.source && row.project_id && aliases.contains({*row.source, *row.project_id})) return true;
  for (const auto& other : installed) {
    if (util::ascii_iequals(other.sha1, row.sha1)) return true;
    if (other.source && other.project_id && row.source && row.project_id &&
        *other.source == *row.source && *other.project_id == *row.project_id)
      return true;
  }
  return false;
}

}  // namespace

// Undoes one uninstall, item by item. An error before the walk is returned as such, while one
// during it stops the walk and is placed in `out.error` beside the rows already restored, so the
// caller can still announce them. Skipped items go into the report and do not stop the walk.
Result<Restored> restore_from_trash(const fs::path& instance, std::string_view token) {
  std::lock_guard gate(trash_gate());
  // The token comes from the caller and is joined to the trash path below, so anything that is not
  // a stamp id is refused first.
  if (!parse_stamp_id(token))
    return error::fail(
        v::ModsInstancePath{.path = std::string(token), .details = "not an uninstall token"});
  const fs::path entry = trash_dir(instance) / std::string(token);
  const fs::path record_file = entry / "record.json";
  Restored out;
  std::string text;
  if (const auto read = util::read_file_bytes(record_file, text)) {
    // No record at this path means the entry is gone, which is an ordinary outcome. Any other read
    // error may leave jars behind, so the entry is marked before the error is returned.
    if (read == std::errc::no_such_file_or_directory || read == std::errc::not_a_directory) {
      out.report.expired = true;
      return out;
    }
    (void)mark_kept_for_undo(entry);
    return error::fail(instance_path_error(record_file, read));
  }
  auto record = ipc::read_record<Record>(text, "trash record.json");
  if (!record) {
    (void)mark_kept_for_undo(entry);
    const auto* io = record.error().get<v::Io>();
    std::string details = io ? io->details : record.error().message();
    // The prefix has seven characters: `parse: bad value` becomes `bad value`.
    if (details.starts_with("parse: ")) details.erase(0, 7);
    return error::fail(
        v::ModsDecode{.platform = "trash record.json", .details = std::move(details)});
  }
  auto installed = list_installed(instance);
  if (!installed) return error::fail(keep_for_undo(entry, std::move(installed.error())));
  // `installed` and `aliases` show the instance before the walk and are not updated during it, so
  // items of one entry are not compared with each other.
  const AliasMap aliases = load_aliases(instance, *installed);
  const fs::path mods = mods_dir(instance);
  std::error_code ec;
  fs::create_directories(mods, ec);
  if (ec) return error::fail(keep_for_undo(entry, instance_path_error(mods, ec)));

  // Counts the skipped items that are to stay in the entry, which is deleted only when this is 0.
  // Items skipped as missing are not counted.
  std::size_t kept = 0;
  for (const auto& item : record->items) {
    const InstalledMod& row = item.row;
    const auto skip = [&](RestoreSkipReason reason) {
      out.report.skipped.push_back({row.name, reason});
      if (reason == RestoreSkipReason::Missing) return;
      // A jar an undo tried before already put back is no longer in the entry.
      if (reason == RestoreSkipReason::AlreadyInstalled && plain_name(item.file_name_on_disk)) {
        // Only a definite answer that the jar is gone leaves it uncounted. When the check itself
        // fails, the jar counts as kept and the entry is not deleted.
        if (auto there = platform::entry_exists(entry / item.file_name_on_disk); there && !*there) return;
      }
      ++kept;
    };
    // Tested before the entry is searched for the jar, so that a second try of a half-done undo
    // reports the mods already back as installed and not as missing.
    if (already_installed(row, *installed, aliases)) {
      skip(RestoreSkipReason::AlreadyInstalled);
      continue;
    }
    // Both names come from a file on disk; only one plain name may be joined to a folder.
    if (!plain_name(item.file_name_on_disk) || !plain_name(row.filename)) {
      skip(RestoreSkipReason::Missing);
      continue;
    }
    const fs::path jar = entry / item.file_name_on_disk;
    auto present = platform::entry_exists(jar);
    if (!present) {
      out.error = instance_path_error(jar, present.error());
      break;
    }
    if (!*present) {
      skip(RestoreSkipReason::Missing);
      continue;
    }
    // `row.filename` has no `.disabled` suffix, so both flavours are looked for: an enabled
    // `a.jar` also keeps a disabled one from returning beside it.
    auto taken = find_jar_flavour(mods, row.filename);
    if (!taken) {
      out.error = std::move(taken.error());
      break;
    }
    if (*taken) {
      skip(RestoreSkipReason::NameTaken);
      continue;
    }
    const fs::path dest = mods / item.file_name_on_disk;
    if (auto failed = move_no_replace(jar, dest)) {
      out.error = instance_path_error(jar, failed);
      break;
    }
    // The row is saved after the jar has arrived, so the registry does not list a file that is
    // still in the trash. If saving fails, the jar goes back to the entry for the next try; if
    // that move fails as well, the error says the jar is in the mods folder without a record.
    if (auto recorded = upsert_installed(instance, row); !recorded) {
      if (auto back = move_no_replace(dest, jar)) {
        out.error = v::ModsInstancePath{
            .path = text_of(dest),
            .details = fmt::format("{}; the jar stayed in the mods folder without its record: {}",
                                   recorded.error().message(), back.message())};
      } else {
        out.error = std::move(recorded.error());
      }
      break;
    }
    // Reached only with both jar and row in place, so the report and the announcements name just
    // the mods that are fully back.
    out.report.restored.push_back(row.name);
    out.rows.push_back(row);
  }
  // Three endings: after an error the entry is marked for another try, with nothing kept it is
  // deleted, and with skipped jars it stays but loses its marker. A failed cleanup is only logged,
  // since the mods are already back.
  if (out.error) {
    out.error = keep_for_undo(entry, std::move(*out.error));
  } else if (kept == 0) {
    fs::remove_all(entry, ec);
    if (ec)
      diag::write(fmt::format("mods trash: could not remove {}: {}", text_of(entry), ec.message()));
  } else {
    // What stayed was skipped for a reason of its own: back in the purge's cycle.
    fs::remove(entry / kUndoFailedMarker, ec);
  }
  return out;
}

// For an undo turned away before restore_from_trash could run, so the token is checked here as
// well. Holding the gate keeps a purge from removing the entry between the check for its record
// and the mark.
void keep_refused_undo(const fs::path& instance, std::string_view token) {
  std::lock_guard gate(trash_gate());
  if (!parse_stamp_id(token)) return;
  const fs::path entry = trash_dir(instance) / std::string(token);
  // An entry already purged has nothing to keep.
  if (auto kept = platform::entry_exists(entry / "record.json"); kept && *kept) (void)mark_kept_for_undo(entry);
}

}  // namespace quarnel::mods::trash
