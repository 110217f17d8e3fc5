/*
 * Keeps a JSON list of rows beside a content folder and brings it in line with the jars on disk.
 * Loading and saving need a Guard, which holds the folder's key in a process-wide table, so that a
 * read, a change and a write are one step for other threads. The SHA-1 in either letter case
 * identifies a row, and the filename only follows it. The row operations and the reconcile take
 * the guard themselves, so a caller must not already hold one for the same folder.
 */
#include "servers/content/content_sidecar.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>

#include "instances/paths/tree_listing.hpp"
#include "ipc/record.hpp"
#include "mods/installed/installed_hashes.hpp"
#include "util/ascii.hpp"
#include "util/lossy_utf8.hpp"
#include "util/record_reader.hpp"

namespace quarnel::servers::sidecar {

namespace fs = std::filesystem;

namespace {

// The mutex covers only the set and not the file work, so threads on different folders do not wait
// for each other's reads and writes.
struct LockTable {
  std::mutex mutex;
  std::condition_variable released;
  std::set<std::string> held;
};

// Never destroyed: a guard may be released while the program exits.
LockTable& locks() {
  static auto* table = new LockTable;
  return *table;
}

fs::path sidecar_file(const fs::path& folder) { return folder / std::string(kSidecarName); }

bool same_sha1(std::string_view a, std::string_view b) { return util::ascii_iequals(a, b); }

template <class Change>
Result<void> change_rows(const fs::path& folder, Change change) {
  const Guard guard(folder);
  auto rows = load(guard);
  if (!rows) return error::fail(std::move(rows.error()));
  change(*rows);
  return save(guard, *rows);
}

}  // namespace

// The key is built from the sidecar's path, not the folder's, so a trailing slash makes no
// difference: "mods" and "mods/" both give "mods/" plus the file name. Normalising works on the
// text alone, so the folder need not exist yet.
Guard::Guard(const fs::path& folder) : folder_(folder), key_(sidecar_file(folder).lexically_normal().string()) {
  auto& table = locks();
  std::unique_lock lock(table.mutex);
  table.released.wait(lock, [&] { return !table.held.contains(key_); });
  table.held.insert(key_);
}

Guard::~Guard() {
  auto& table = locks();
  {
    std::lock_guard lock(table.mutex);
    table.held.erase(key_);
  }
  // All waiters share one condition variable whatever their folder; waking a single one could pick
  // a thread that waits for another key and leave the right one asleep.
  table.released.notify_all();
}

Result<std::vector<ServerInstalledRecord>> load(const Guard& guard) {
  const fs::path file = sidecar_file(guard.folder());
  std::string text;
  if (const auto ec = util::read_file_bytes(file, text)) {
    if (ec == std::errc::no_such_file_or_directory) return std::vector<ServerInstalledRecord>{};
    return error::fail(error::io_error(file.string(), ec));
  }
  auto parsed = ipc::read_record<Sidecar>(text, file.string());
  if (!parsed) return std::vector<ServerInstalledRecord>{};
  return std::move(parsed->records);
}

Result<void> save(const Guard& guard, const std::vector<ServerInstalledRecord>& rows) {
  std::error_code ec;
  fs::create_directories(guard.folder(), ec);
  if (ec) return error::fail(error::io_error(guard.folder().string(), ec));
  const fs::path file = sidecar_file(guard.folder());
  return ipc::write_record(file, Sidecar{.version = 1, .records = rows}, file.string());
}

Result<void> append_rows(const fs::path& folder, const std::vector<ServerInstalledRecord>& added) {
  return change_rows(folder, [&](std::vector<ServerInstalledRecord>& rows) {
    // Old rows go before the new ones are appended, so a replaced row moves to the end: rows aa,
    // dd with a new AA become dd, AA.
    std::erase_if(rows, [&](const ServerInstalledRecord& r) {
      return std::any_of(added.begin(), added.end(), [&](const auto& a) { return same_sha1(a.sha1, r.sha1); });
    });
    rows.insert(rows.end(), added.begin(), added.end());
  });
}

Result<void> upsert_row(const fs::path& folder, const ServerInstalledRecord& row) { return append_rows(folder, {row}); }

Result<void> replace_row(const fs::path& folder, std::string_view old_sha1, const ServerInstalledRecord& row) {
  return change_rows(folder, [&](std::vector<ServerInstalledRecord>& rows) {
    // Both hashes go: if the new file already had a row, dropping only the old one would leave two
    // rows for it.
    std::erase_if(rows, [&](const ServerInstalledRecord& r) {
      return same_sha1(r.sha1, old_sha1) || same_sha1(r.sha1, row.sha1);
    });
    rows.push_back(row);
  });
}

Result<std::vector<ReconciledJar>> reconcile_on_list(const fs::path& folder) {
  // Taken before the folder is listed: were it taken later, a jar and its row added in between
  // would be missing from the listing, and the row would be erased as gone.
  const Guard guard(folder);
  struct Taken {
    std::string base;
    std::string sha1;  // lower case
    bool enabled = true;
  };
  std::vector<Taken> taken;
  auto listing = instances::read_dir_entries(folder, false, false);
  if (!listing && listing.error().code != std::errc::no_such_file_or_directory)
    return error::fail(error::variants::Io{.path = folder.string(), .details = listing.error().message});
  if (listing) {
    for (const auto& entry : *listing) {
      if (entry.kind != instances::DirEntryKind::File) continue;
      const std::string name = util::lossy_utf8(entry.name);
      // Suffixes in any case, as the plain listing and the local install take them: a Tool.JAR
      // the install accepted is never missing from this list.
      const std::string lower = util::ascii_lower(name);
      Taken t;
      if (lower.ends_with(".disabled")) {
        t.base = name.substr(0, name.size() - 9);
        // ".disabled" has nine characters and ".jar" four, hence 13; "x.disabled" leaves "x" and
        // is skipped.
        if (!lower.substr(0, lower.size() - 9).ends_with(".jar") || name.size() < 13) continue;
        t.enabled = false;
      } else if (lower.ends_with(".jar")) {
        t.base = name;
      } else {
        continue;
      }
      const fs::path path = folder / entry.name;
      const auto stamp = mods::regular_file_stamp(path, false);
      if (!stamp) continue;  // gone or replaced since the listing
      auto sha1 = mods::memoized_jar_sha1(path, *stamp, {}, name);
      if (!sha1) return error::fail(error::variants::Io{.path = path.string(), .details = sha1.error().message()});
      t.sha1 = util::ascii_lower(*sha1);
      taken.push_back(std::move(t));
    }
  }
  auto loaded = load(guard);
  if (!loaded) return error::fail(std::move(loaded.error()));
  std::vector<ServerInstalledRecord> rows = std::move(*loaded);
  bool changed = false;
  const auto file_of = [&](std::string_view sha1) {
    return std::find_if(taken.begin(), taken.end(), [&](const Taken& t) { return same_sha1(t.sha1, sha1); });
  };
  for (auto& row : rows) {
    // Matching by hash is what lets a row follow a rename. Among twins, the first one listed gives
    // the row its name.
    if (auto it = file_of(row.sha1); it != taken.end() && it->base != row.filename) {
      row.filename = it->base;
      changed = true;
    }
  }
  // With |= the erase runs even if a rename has already set the flag; a short-circuiting || would
  // skip it.
  changed |= std::erase_if(rows, [&](const ServerInstalledRecord& r) { return file_of(r.sha1) == taken.end(); }) > 0;
  for (const auto& t : taken) {
    // The search sees rows added earlier in this loop, so the twin of a new jar finds that row and
    // adds none.
    if (std::none_of(rows.begin(), rows.end(), [&](const auto& r) { return same_sha1(r.sha1, t.sha1); })) {
      rows.push_back({.filename = t.base,
                      .sha1 = t.sha1,
                      .source = std::nullopt,
                      .project_id = std::nullopt,
                      .version_id = std::nullopt,
                      .name = std::nullopt,
                      .version_number = std::nullopt,
                      .enrich_attempted = false});
      changed = true;
    }
  }
  // When nothing changed the file is not rewritten, and a missing folder without rows is not
  // created by save.
  if (changed) {
    if (auto saved = save(guard, rows); !saved) return error::fail(std::move(saved.error()));
  }
  std::vector<ReconciledJar> out;
  for (const auto& t : taken) {
    // A row is sure to be found, since the loop above added one for each hash that lacked it.
    // Searching from the back prefers the latest of duplicate rows.
    const auto row = std::find_if(rows.rbegin(), rows.rend(), [&](const auto& r) { return same_sha1(r.sha1, t.sha1); });
    ReconciledJar jar{.record = *row, .enabled = t.enabled};
    // Byte-identical jars share the row; each answers under its own name on disk.
    jar.record.filename = t.base;
    out.push_back(std::move(jar));
  }
  return out;
}

// The pointer leads into `jars` and lasts only as long as that vector is kept unchanged.
const ReconciledJar* find_by_sha1(const std::vector<ReconciledJar>& jars, std::string_view sha1) {
  for (const auto& jar : jars)
    if (same_sha1(jar.record.sha1, sha1)) return &jar;
  return nullptr;
}

}  // namespace quarnel::servers::sidecar
