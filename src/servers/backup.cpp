/*
 * Makes, lists, deletes and restores zip snapshots of a server's runtime folder, and keeps the
 * policy that says when an automatic one is due. A snapshot is collected from runtime/, written to
 * a temporary file in backups/, renamed to a free backup name and followed by pruning of older
 * ones. Restoring first tests the archive, then takes a safety snapshot along that same path, and
 * only then replaces files. State lives on disk, so each call reads the folder or the policy
 * afresh.
 */
#include "servers/backup.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "data_root/data_root.hpp"
#include "diag/diag.hpp"
#include "instances/content/export_archive.hpp"
#include "instances/paths/tree_listing.hpp"
#include "ipc/record.hpp"
#include "platform/fs_entry.hpp"
#include "servers/records/server_names.hpp"
#include "servers/runtime.hpp"
#include "util/ascii.hpp"
#include "util/lossy_utf8.hpp"
#include "util/utf8.hpp"
#include "util/uuid.hpp"
#include "worlds/backup_names.hpp"
#include "worlds/world_zip.hpp"

namespace quarnel::servers {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

Error io_at(const fs::path& path, std::string details) {
  return v::Io{.path = path.string(), .details = std::move(details)};
}

Error invalid_filename() { return v::Io{.path = "<backup>", .details = "invalid filename"}; }

// "World.ZIP" counts, but a temporary file ending in ".part" does not, so an unfinished snapshot
// is neither listed nor pruned.
bool counts_as_backup(std::string_view name) { return util::ascii_lower(name).ends_with(".zip"); }

// The files a snapshot holds, depth first in listing order.
tl::expected<void, instances::TreeError> collect_snapshot_files(const fs::path& folder, const std::string& prefix,
                                                                std::vector<instances::ExportEntry>& out) {
  auto listing = instances::read_dir_entries(folder, false, false);
  if (!listing) return tl::unexpected(std::move(listing.error()));
  for (auto& entry : *listing) {
    switch (entry.kind) {
      // Links are left out, so nothing they point at gets into a snapshot. The break leaves the
      // switch, and the loop goes on with the next entry.
      case instances::DirEntryKind::Link: break;
      case instances::DirEntryKind::Dir:
        // A folder named logs is skipped at whatever depth it lies, as are the lock files and
        // installer.jar below.
        if (entry.name == "logs") break;
        if (auto done = collect_snapshot_files(folder / entry.name, prefix + entry.name + "/", out); !done)
          return done;
        break;
      case instances::DirEntryKind::File:
        if (entry.name == ".lock" || entry.name == "session.lock" || entry.name == "installer.jar") break;
        // These two names are special only at the top, where the prefix is still empty:
        // "server.pid" is skipped, "world/server.pid" is kept.
        if (prefix.empty() && (entry.name == "server.pid" || entry.name == "last-exit")) break;
        out.push_back({.name = prefix + entry.name, .source = folder / entry.name});
        break;
    }
  }
  return {};
}

struct Counted {
  std::string name;
  std::int64_t modified_ms = 0;
  std::uint64_t size = 0;
  bool has_time = false;
};

tl::expected<std::vector<Counted>, instances::TreeError> counted_backups(const fs::path& backups,
                                                                         bool lossy_names) {
  auto listing = instances::read_dir_entries(backups, false, false);
  if (!listing) return tl::unexpected(std::move(listing.error()));
  std::vector<Counted> out;
  for (auto& e : *listing) {
    // A name that is not UTF-8 can be shown with its bad bytes replaced, but that text no longer
    // names the file on disk. Pruning therefore passes false and leaves such files uncounted and
    // untouched.
    if (!util::valid_utf8(e.name) && !lossy_names) continue;
    std::string name = util::lossy_utf8(e.name);
    if (!counts_as_backup(name)) continue;
    const bool timed = e.kind == instances::DirEntryKind::File;
    out.push_back({.name = std::move(name), .modified_ms = e.modified_ms, .size = e.size, .has_time = timed});
  }
  // Newest first, with links and folders after the files whatever their dates. The stable sort
  // keeps listing order between equal times.
  std::stable_sort(out.begin(), out.end(), [](const Counted& a, const Counted& b) {
    if (a.has_time != b.has_time) return a.has_time;
    return a.modified_ms > b.modified_ms;
  });
  return out;
}

// Deletes what lies beyond the first kKeptBackups entries. `keep` is spared but earns no extra
// place for others: if it lies past the cut, one more than the limit remains. Failures are
// ignored, so pruning cannot fail a finished snapshot.
void prune_backups(const fs::path& backups, std::optional<std::string_view> keep) {
  auto all = counted_backups(backups, false);
  if (!all) return;
  for (std::size_t i = kKeptBackups; i < all->size(); ++i) {
    const std::string& name = (*all)[i].name;
    if (keep && name == *keep) continue;
    // remove() takes a link itself away, never what it points at.
    std::error_code ignored;
    fs::remove(backups / name, ignored);
  }
}

double unix_ms_of(const struct stat& st) {
  // Whole milliseconds: 1 s and 234567890 ns give 1234. Times before 1970 become 0.
  const double ms = static_cast<double>(st.st_mtim.tv_sec) * 1000.0 + static_cast<double>(st.st_mtim.tv_nsec / 1000000);
  return std::max(0.0, ms);
}

}  // namespace

Result<BackupInfo> create_server_snapshot(const fs::path& app_dir, const util::SafeName& id, std::string_view label,
                                          std::optional<std::string_view> keep) {
  const data_root::ServerPaths paths = data_root::server_paths(app_dir, id);
  const fs::path backups = paths.dir / "backups";
  std::error_code ec;
  fs::create_directories(backups, ec);
  if (ec) return error::fail(error::io_error(backups.string(), ec));

  // A server never started has no runtime/ yet: its snapshot is empty. Anything missing below
  // it fails the snapshot rather than leave it short.
  std::vector<instances::ExportEntry> entries;
  // symlink_status looks at the entry itself, so a dangling link named runtime counts as present
  // and is not taken for a server never started.
  if (fs::exists(fs::symlink_status(paths.runtime, ec))) {
    if (auto listed = collect_snapshot_files(paths.runtime, "", entries); !listed)
      return error::fail(io_at(paths.runtime, listed.error().message));
  }
  const std::string stem = fmt::format("backup-{}", label);
  // The random part keeps two snapshots with the same label from writing to one file, and staying
  // in backups/ lets the final step be a plain rename within one folder.
  const fs::path part = backups / fmt::format(".{}.{}.part", stem, util::random_uuid_v4());
  if (auto written = instances::write_archive_file(part, entries); !written) {
    const instances::ArchiveFailure& f = written.error();
    using Kind = instances::ArchiveFailure::Kind;
    if (f.kind == Kind::Source) return error::fail(io_at(f.source, platform::os_error_text(f.error)));
    if (f.kind == Kind::Create) return error::fail(io_at(part, f.text));
    return error::fail(v::Io{.path = f.entry.empty() ? stem + ".zip" : f.entry, .details = "zip write: " + f.text});
  }
  // The name is taken by the rename itself, so a second snapshot in the same second gets the next.
  std::error_code rename_error;
  auto placed = worlds::unique_backup_zip_path(backups, stem, [&](const fs::path& candidate) {
    // Returning true ends the search. Only "file exists" asks for another name, so a different
    // failure stops at once and stays in rename_error for the check below.
    rename_error = platform::rename_no_replace(part, candidate);
    return rename_error != std::errc::file_exists;
  });
  if (!placed || rename_error) {
    fs::remove(part, ec);
    if (!placed) return error::fail(std::move(placed.error()));
    return error::fail(io_at(*placed, platform::os_error_text(rename_error)));
  }
  // Pruning waits until the new backup has its name, so a snapshot that failed costs no older one.
  prune_backups(backups, keep);
  struct stat st {};
  if (::stat(placed->c_str(), &st) != 0)
    return error::fail(io_at(*placed, platform::os_error_text(std::error_code(errno, std::generic_category()))));
  return BackupInfo{.file_name = placed->filename().string(),
                    .created_unix_ms = unix_ms_of(st),
                    .size_bytes = static_cast<double>(st.st_size)};
}

Result<std::vector<BackupInfo>> list_server_backups(const fs::path& app_dir, const util::SafeName& id) {
  const fs::path backups = data_root::server_paths(app_dir, id).dir / "backups";
  auto all = counted_backups(backups, true);
  if (!all) {
    if (all.error().code == std::errc::no_such_file_or_directory) return std::vector<BackupInfo>{};
    return error::fail(io_at(backups, all.error().message));
  }
  std::vector<BackupInfo> out;
  for (const auto& c : *all) {
    out.push_back({.file_name = c.name,
                   .created_unix_ms = std::max<double>(0.0, static_cast<double>(c.modified_ms)),
                   .size_bytes = static_cast<double>(c.size)});
  }
  return out;
}

Result<void> delete_server_backup(const fs::path& app_dir, const util::SafeName& id, std::string_view file_name) {
  // The name is checked before it is joined to the folder, so the path stays inside backups/. A
  // backup that is already gone counts as deleted.
  if (!records::is_plain_file_name(file_name)) return error::fail(invalid_filename());
  const fs::path file = data_root::server_paths(app_dir, id).dir / "backups" / std::string(file_name);
  std::error_code ec;
  fs::remove(file, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return error::fail(error::io_error(file.string(), ec));
  return {};
}

Result<void> restore_server_snapshot(const fs::path& app_dir, const util::SafeName& id, std::string_view file_name,
                                     std::chrono::system_clock::time_point now) {
  if (!records::is_plain_file_name(file_name)) return error::fail(invalid_filename());
  const fs::path backup = data_root::server_paths(app_dir, id).dir / "backups" / std::string(file_name);
  std::error_code ec;
  // The entry's own type is checked, so a link to a zip is answered as not found.
  if (!fs::is_regular_file(fs::symlink_status(backup, ec))) return error::fail(io_at(backup, "backup not found"));
  // Every entry is read through once, so a damaged archive is refused before anything changes.
  if (auto tested = worlds::test_zip_checked(backup, kRestoreEntryCap, kRestoreTotalCap); !tested) {
    if (const auto* c = tested.error().get<v::BackupCorrupt>())
      return error::fail(v::Io{.path = "<backup>", .details = "corrupt: " + c->details});
    return tested;
  }
  // Making this snapshot prunes older ones, so the backup being restored is passed as the one to
  // keep. If it fails, the restore stops before runtime/ is touched.
  if (auto safety = create_server_snapshot(app_dir, id, "prerestore-" + utc_stamp(now), file_name); !safety)
    return error::fail(std::move(safety.error()));
  return worlds::restore_server_backup_files(app_dir, id, file_name, kRestoreEntryCap, kRestoreTotalCap);
}

BackupPolicy load_backup_policy(const fs::path& app_dir, const util::SafeName& id) {
  const fs::path file = data_root::server_paths(app_dir, id).dir / "backup-policy.json";
  std::string text;
  // Each failure ends in a default policy rather than an error. A missing file is the normal state
  // of a server without a policy and is not logged.
  if (const auto ec = util::read_file_bytes(file, text)) {
    if (ec != std::errc::no_such_file_or_directory)
      diag::write(fmt::format("server backup: {}: cannot read {}: {}", id.str(), file.string(), ec.message()));
    return {};
  }
  auto policy = ipc::read_record<BackupPolicy>(text, file.string());
  if (!policy) {
    diag::write(fmt::format("server backup: {}: automatic backups are off until the policy is set again: {}",
                            id.str(), policy.error().message()));
    return {};
  }
  return *policy;
}

Result<void> save_backup_policy(const fs::path& app_dir, const util::SafeName& id, const BackupPolicy& policy) {
  const fs::path dir = data_root::server_paths(app_dir, id).dir;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return error::fail(error::io_error(dir.string(), ec));
  const fs::path file = dir / "backup-policy.json";
  return ipc::write_record(file, policy, file.string());
}

Result<std::optional<BackupInfo>> snapshot_if_due(const fs::path& app_dir, const util::SafeName& id,
                                                  std::string_view label, double now_ms) {
  BackupPolicy policy = load_backup_policy(app_dir, id);
  // With a 30 minute interval the wait is 1800000 ms: after a run at 1000000, a call at 2799999
  // does nothing and one at 2800000 is due. A clock set back gives a negative difference and also
  // waits.
  if (!policy.active() || now_ms - policy.last_run_unix_ms < static_cast<double>(policy.interval_minutes) * 60000.0)
    return std::optional<BackupInfo>{};
  auto made = create_server_snapshot(app_dir, id, label, std::nullopt);
  if (!made) return error::fail(std::move(made.error()));
  // The time moves only after a snapshot succeeded, so a failed one is tried again at the next
  // call. If saving fails, the error is returned although the new backup stays.
  policy.last_run_unix_ms = now_ms;
  if (auto saved = save_backup_policy(app_dir, id, policy); !saved) return error::fail(std::move(saved.error()));
  return std::optional<BackupInfo>(std::move(*made));
}

}  // namespace quarnel::servers
