/*
 * Finds the transactions an earlier run left in an instance and settles each one. Under the
 * transaction lock, recover_txn lists the folder and sorts the entries: old temporaries are
 * deleted, closed transactions give up their kept files and are removed, and open ones are rolled
 * back last. A folder whose state or record cannot be read is renamed aside instead of being
 * undone. Whatever is worth telling comes back as a RecoveredTxn, which recovery_entry_line turns
 * into a line of text.
 */
#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>

#include "diag/diag.hpp"
#include "mods/txn/txn.hpp"
#include "platform/fs_entry.hpp"
#include "util/record_reader.hpp"

namespace quarnel::mods::txn {

namespace fs = std::filesystem;

namespace {

using Op = RecoveredTxn::Operation;
using Outcome = RecoveredTxn::Outcome;

// Returns where the folder is afterwards: "<name>-kept" beside the original, or the original path
// if the rename failed. An existing "-kept" entry is not replaced; the rename fails instead.
fs::path set_aside_folder(const fs::path& folder) {
  const fs::path aside = folder.parent_path() / (folder.filename().string() + "-kept");
  if (auto failed = platform::rename_no_replace(folder, aside)) {
    diag::write(fmt::format("content txn: could not set {} aside: {}", folder.string(),
                            platform::os_error_text(failed)));
    return folder;
  }
  return aside;
}

// The path is taken from the rename's result, so the log and the entry name the folder's real
// place even when it could not be moved.
RecoveredTxn set_aside_with_reason(const fs::path& folder, const std::string& reason) {
  const fs::path where = set_aside_folder(folder);
  diag::write(fmt::format("content txn: set {} aside: {}", where.string(), reason));
  return RecoveredTxn{Op::Unknown, "", Outcome::Incomplete, where.string(), reason};
}

// The kept files must leave before the folder is removed, or they would be deleted with it; when
// the move fails, the folder therefore stays. Returns nullopt when nothing was kept, as there is
// then nothing to report.
std::optional<RecoveredTxn> handle_closed(const fs::path& folder, const fs::path& instance) {
  KeptMove moved = move_kept_files(folder, instance);
  if (moved.failure) {
    const std::string details = "its kept files could not be moved out: " + *moved.failure;
    diag::write(fmt::format("content txn: {}: {}", folder.string(), details));
    const fs::path where = set_aside_folder(folder);
    return RecoveredTxn{Op::Unknown, "", Outcome::KeptInPlace, where.string(), details};
  }
  remove_txn_dir(folder, "(a closed update)");
  if (!moved.moved_to) return std::nullopt;
  diag::write(fmt::format("content txn: moved the kept files of {} to {}", folder.string(),
                          moved.moved_to->string()));
  return RecoveredTxn{Op::Unknown, "", Outcome::KeptAside, moved.moved_to->string(), ""};
}

RecoveredTxn undo_open(const fs::path& folder, const fs::path& instance) {
  std::string bytes;
  if (auto ec = util::read_file_bytes(folder / "record.json", bytes)) {
    return set_aside_with_reason(folder, "its record could not be read: " + platform::os_error_text(ec));
  }
  auto record = record_from_json(bytes);
  if (!record) return set_aside_with_reason(folder, "its record could not be read: " + record.error());
  // record_from_json accepts any version, so this is the check that stops a rollback from acting
  // on a plan whose fields may mean something else.
  if (record->version != 1) {
    return set_aside_with_reason(folder, fmt::format("unknown record version {}", record->version));
  }
  RecoveredTxn entry;
  // Pack and mod updates are both reported as Update; only a data copy carries a source name.
  if (const auto* copy = std::get_if<TxnKind::DataCopy>(&record->plan.kind.value)) {
    entry.operation = Op::DataCopy;
    entry.source = copy->source;
  } else {
    entry.operation = Op::Update;
  }
  // The open record is undone the same way the running transaction would have been.
  ContentTxn txn{.plan = record->plan,
                 .registry_order = record->registry_order,
                 .id = folder.filename().string(),
                 .folder = folder,
                 .instance = instance,
                 .guard = {},
                 .listing_pause = ListingPause(instance)};
  // The transaction is moved into the rollback, so everything reported from here on comes from
  // `result` or from what `entry` already holds.
  Rollback result = rollback_txn(std::move(txn));
  if (result.clean) {
    entry.outcome = Outcome::Restored;
    return entry;
  }
  std::string joined;
  for (const auto& s : result.stuck) joined += (joined.empty() ? "" : ", ") + s;
  entry.outcome = Outcome::Incomplete;
  entry.folder = result.folder.string();
  entry.details = joined;
  return entry;
}

}  // namespace

std::vector<RecoveredTxn> recover_txn(const fs::path& instance, std::uint64_t cutoff_ms,
                                      bool undo, Leftovers leftovers) {
  // Held until the function returns, so the listing, the removals and the rollbacks all happen
  // under one lock.
  TxnLock lock = lock_txn_dir(instance);
  const fs::path root = txn_root(instance);
  // Names are collected before any is handled, because the handling renames and removes entries of
  // the directory being listed.
  std::vector<std::string> names;
  {
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      names.push_back(it->path().filename().string());
    }
    // A missing root only means there is nothing to recover and is not logged. Any other error is
    // logged, and the names gathered so far are dropped rather than handled as a partial list.
    if (ec) {
      if (ec != std::errc::no_such_file_or_directory) {
        diag::write(fmt::format("content txn: cannot list {}: {}", root.string(),
                                platform::os_error_text(ec)));
      }
      return {};
    }
  }
  std::sort(names.begin(), names.end());
  std::vector<RecoveredTxn> out;
  std::vector<std::pair<std::uint64_t, std::string>> open;
  for (const auto& name : names) {
    const fs::path folder = root / name;
    if (name.ends_with(".tmp")) {
      if (leftovers == Leftovers::Kept) continue;
      // The last four characters are ".tmp"; what precedes them must parse as a stamp id. Only a
      // stamp below the cutoff is removed, so a transaction being prepared at or after that time
      // keeps its folder.
      if (auto ms = parse_stamp_id(std::string_view(name).substr(0, name.size() - 4)); ms && *ms < cutoff_ms) {
        remove_txn_dir(folder, "(an update that never began)");
      }
      continue;
    }
    const auto ms = parse_stamp_id(name);
    // A name that is not a stamp id is left untouched.
    if (!ms) continue;
    auto closed = platform::entry_exists(folder / "closed");
    if (!closed) {
      out.push_back(set_aside_with_reason(
          folder, "could not tell whether it finished: " + platform::os_error_text(closed.error())));
      continue;
    }
    bool is_closed = *closed;
    if (!is_closed) {
      auto record = platform::entry_exists(folder / "record.json");
      if (!record) {
        out.push_back(set_aside_with_reason(
            folder, "could not tell whether it finished: " + platform::os_error_text(record.error())));
        continue;
      }
      // Without a "closed" marker, the record decides: if present, the transaction is open; if
      // absent, there is no plan to undo, so the folder is handled as closed.
      is_closed = !*record;
    }
    if (is_closed) {
      if (auto entry = handle_closed(folder, instance)) out.push_back(std::move(*entry));
    } else {
      open.emplace_back(*ms, name);
    }
  }
  // Without `undo`, open transactions stay in place and are not reported, though the closed ones
  // were already settled above.
  if (undo) {
    // Newest first, since a later change was made on top of an earlier one's files: stamps 100 and
    // 200 are undone as 200, then 100. Equal stamps keep their name order.
    std::stable_sort(open.begin(), open.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [ms, name] : open) out.push_back(undo_open(root / name, instance));
  }
  return out;
}

// Only Restored words its line by operation; the other outcomes tell where the files are. Each
// case returns, so the empty string at the end is reached only by a value outside the enumerators.
std::string recovery_entry_line(std::string_view name, std::string_view id, const RecoveredTxn& e) {
  switch (e.outcome) {
    case Outcome::Restored:
      if (e.operation == Op::Update) {
        return fmt::format("[update-recovery] «{}» ({}): undid an update that was cut off", name, id);
      }
      if (e.operation == Op::DataCopy) {
        return fmt::format("[update-recovery] «{}» ({}): undid a copy of data from «{}» that was cut off",
                           name, id, e.source);
      }
      return fmt::format("[update-recovery] «{}» ({}): undid a change that was cut off", name, id);
    case Outcome::Incomplete:
      return fmt::format("[update-recovery] «{}» ({}): left in {}, not fully put back: {}", name, id,
                         e.folder, e.details);
    case Outcome::KeptAside:
      return fmt::format("[update-recovery] «{}» ({}): moved files an earlier copy replaced to {}",
                         name, id, e.folder);
    case Outcome::KeptInPlace:
      return fmt::format("[update-recovery] «{}» ({}): files an earlier copy replaced stay in {}: {}",
                         name, id, e.folder, e.details);
  }
  return {};
}

}  // namespace quarnel::mods::txn
