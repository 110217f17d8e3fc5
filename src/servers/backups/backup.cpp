/*
 * Makes, lists, deletes and restores zip snapshots of a server's runtime folder, clears what
 * interrupted restores left, and keeps the policy for automatic snapshots. A snapshot has two
 * halves: one writes a temporary part in backups/, the other gives it a backup name and prunes
 * older ones. An ordinary snapshot runs them back to back. A restore runs the first while the
 * archive is unpacked and the second just before the folders are swapped, so the part in between
 * belongs to the restore and must be placed or removed.
 */
#include "servers/backups/backup.hpp"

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
#include "mods/store.hpp"
#include "platform/fs_entry.hpp"
#include "servers/records/server_names.hpp"
#include "servers/running/runtime.hpp"
#include "servers_runtime/server_registry.hpp"
#include "util/ascii.hpp"
#include "util/lossy_utf8.hpp"
#include "util/record_writer.hpp"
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

// The suffix decides in either case of letters. A part file ends in ".part", so it stays out of
// lists and pruning until it is renamed.
bool counts_as_backup(std::string_view name) { return util::ascii_lower(name).ends_with(".zip"); }

// The files a snapshot holds, depth first in listing order.
tl::expected<void, instances::TreeError> collect_snapshot_files(const fs::path& folder, const std::string& prefix,
                                                                std::vector<instances::ExportEntry>& out) {
  auto listing = instances::read_dir_entries(folder, false, false);
  if (!listing) return tl::unexpected(std::move(listing.error()));
  for (auto& entry : *listing) {
    switch (entry.kind) {
      // Links are not followed into the snapshot. Skipping them silently differs from a folder
      // that cannot be read, which fails the whole collection.
      case instances::DirEntryKind::Link: break;
      case instances::DirEntryKind::Dir:
        if (entry.name == "logs") break;
        if (auto done = collect_snapshot_files(folder / entry.name, prefix + entry.name + "/", out); !done)
          return done;
        break;
      case instances::DirEntryKind::File:
        if (entry.name == ".lock" || entry.name == "session.lock" || entry.name == "installer.jar") break;
        // The empty prefix means the top of runtime/. Deeper down, as in "world/last-exit", the
        // same names are ordinary files and are kept.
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
    // Listing accepts names with replaced bytes for display. Pruning needs the exact name to
    // delete a file, so it passes false and skips those.
    if (!util::valid_utf8(e.name) && !lossy_names) continue;
    std::string name = util::lossy_utf8(e.name);
    if (!counts_as_backup(name)) continue;
    const bool timed = e.kind == instances::DirEntryKind::File;
    out.push_back({.name = std::move(name), .modified_ms = e.modified_ms, .size = e.size, .has_time = timed});
  }
  std::stable_sort(out.begin(), out.end(), [](const Counted& a, const Counted& b) {
    // Entries that are not regular files go last whatever their dates, so they take no place from
    // real backups when pruning cuts the tail.
    if (a.has_time != b.has_time) return a.has_time;
    return a.modified_ms > b.modified_ms;
  });
  return out;
}

void prune_backups(const fs::path& backups, std::optional<std::string_view> keep) {
  auto all = counted_backups(backups, false);
  if (!all) return;
  for (std::size_t i = kKeptBackups; i < all->size(); ++i) {
    const std::string& name = (*all)[i].name;
    // The kept name is passed over, not swapped for another, so one backup more than kKeptBackups
    // may remain.
    if (keep && name == *keep) continue;
    // remove() takes a link itself away, never what it points at.
    std::error_code ignored;
    fs::remove(backups / name, ignored);
  }
}

double unix_ms_of(const struct stat& st) {
  // The integer division drops the part below a millisecond before it becomes a double.
  const double ms = static_cast<double>(st.st_mtim.tv_sec) * 1000.0 + static_cast<double>(st.st_mtim.tv_nsec / 1000000);
  return std::max(0.0, ms);
}

}  // namespace

namespace {

// A snapshot written under a temporary name in backups/, not yet a backup.
struct SnapshotPart {
  fs::path backups;
  fs::path part;
  std::string stem;
};

// Writes the archive and stops short of naming it. On success the caller owns the part file and
// has to hand it to place_snapshot or delete it. The level trades size for speed: ordinary
// snapshots use Default, the one made during a restore uses Fast.
Result<SnapshotPart> write_snapshot_part(const fs::path& app_dir, const util::SafeName& id, std::string_view label,
                                         util::ZipWriter::Level level) {
  const data_root::ServerPaths paths = data_root::server_paths(app_dir, id);
  const fs::path backups = paths.dir / "backups";
  std::error_code ec;
  fs::create_directories(backups, ec);
  if (ec) return error::fail(error::io_error(backups.string(), ec));

  // A server never started has no runtime/ yet: its snapshot is empty. Anything missing below
  // it fails the snapshot rather than leave it short.
  std::vector<instances::ExportEntry> entries;
  if (fs::exists(fs::symlink_status(paths.runtime, ec))) {
    if (auto listed = collect_snapshot_files(paths.runtime, "", entries); !listed)
      return error::fail(io_at(paths.runtime, listed.error().message));
  }
  std::string stem = fmt::format("backup-{}", label);
  const fs::path part = backups / fmt::format(".{}.{}.part", stem, util::random_uuid_v4());
  if (auto written = instances::write_archive_file(part, entries, level); !written) {
    const instances::ArchiveFailure& f = written.error();
    using Kind = instances::ArchiveFailure::Kind;
    // The error names what failed: the file being read, the part that could not be created, or the
    // entry being written. Without an entry it names the zip the player would have got.
    if (f.kind == Kind::Source) return error::fail(io_at(f.source, platform::os_error_text(f.error)));
    if (f.kind == Kind::Create) return error::fail(io_at(part, f.text));
    return error::fail(v::Io{.path = f.entry.empty() ? stem + ".zip" : f.entry, .details = "zip write: " + f.text});
  }
  return SnapshotPart{.backups = backups, .part = part, .stem = std::move(stem)};
}

// Names the part as a backup, keeps the 10 newest (never `keep`) and describes it.
Result<BackupInfo> place_snapshot(const SnapshotPart& snapshot, std::optional<std::string_view> keep) {
  // The name is taken by the rename itself, so a second snapshot in the same second gets the next.
  std::error_code rename_error, ec;
  auto placed = worlds::unique_backup_zip_path(snapshot.backups, snapshot.stem, [&](const fs::path& candidate) {
    // The rename refuses to replace a file, so checking and taking the name are one step. Only
    // "file exists" moves on to the next candidate.
    rename_error = platform::rename_no_replace(snapshot.part, candidate);
    return rename_error != std::errc::file_exists;
  });
  if (!placed || rename_error) {
    // After a failure the part is removed here, so the caller has nothing left to clean up.
    fs::remove(snapshot.part, ec);
    if (!placed) return error::fail(std::move(placed.error()));
    return error::fail(io_at(*placed, platform::os_error_text(rename_error)));
  }
  prune_backups(snapshot.backups, keep);
  struct stat st {};
  if (::stat(placed->c_str(), &st) != 0)
    return error::fail(io_at(*placed, platform::os_error_text(std::error_code(errno, std::generic_category()))));
  return BackupInfo{.file_name = placed->filename().string(),
                    .created_unix_ms = unix_ms_of(st),
                    .size_bytes = static_cast<double>(st.st_size)};
}

}  // namespace

Result<BackupInfo> create_server_snapshot(const fs::path& app_dir, const util::SafeName& id, std::string_view label,
                                          std::optional<std::string_view> keep) {
  auto part = write_snapshot_part(app_dir, id, label, util::ZipWriter::Level::Default);
  if (!part) return error::fail(std::move(part.error()));
  return place_snapshot(*part, keep);
}

Result<std::vector<BackupInfo>> list_server_backups(const fs::path& app_dir, const util::SafeName& id) {
  const fs::path backups = data_root::server_paths(app_dir, id).dir / "backups";
  auto all = counted_backups(backups, true);
  if (!all) {
    // The folder is first made by a snapshot, so its absence just means there are no backups yet.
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
  // Judged without following links: a link in backups/ is not accepted as a backup, even if it
  // leads to a zip.
  if (!fs::is_regular_file(fs::symlink_status(backup, ec))) return error::fail(io_at(backup, "backup not found"));
  // The safety snapshot is written while the backup is unpacked beside runtime/, and becomes a
  // backup only once every entry came out with its CRC right: a damaged archive leaves neither
  // a snapshot nor any change. It is on disk before the old runtime goes.
  std::optional<SnapshotPart> safety;
  worlds::RestoreSteps steps;
  steps.alongside = [&]() -> Result<void> {
    auto part = write_snapshot_part(app_dir, id, "prerestore-" + utc_stamp(now), util::ZipWriter::Level::Fast);
    if (!part) return error::fail(std::move(part.error()));
    // Recorded before the flush, so that if the flush fails the part is still known and removed at
    // the end.
    safety = std::move(*part);
    return mods::flush_to_disk({safety->part}, {});
  };
  steps.before_swap = [&]() -> Result<void> {
    // Reads the optional that `alongside` filled, so it may run only after that step succeeded.
    // The backup being restored is passed as the one to keep, or pruning could delete it in the
    // middle of its own restore.
    auto placed = place_snapshot(*safety, file_name);
    // Cleared on both outcomes: the part has either become a backup or been removed by
    // place_snapshot, so the clean-up below must not act on it.
    safety.reset();
    if (!placed) return error::fail(std::move(placed.error()));
    // The part's content was flushed earlier, but its new name is a change to the folder, which
    // needs a sync of its own to survive a crash.
    if (auto err = util::sync_folder(data_root::server_paths(app_dir, id).dir / "backups"))
      return error::fail(error::io_error((data_root::server_paths(app_dir, id).dir / "backups").string(), err));
    return {};
  };
  auto restored = worlds::restore_server_backup_files(app_dir, id, file_name, kRestoreEntryCap, kRestoreTotalCap, steps);
  // Still set only if the restore ended before the part was placed, for example on a damaged entry
  // found while unpacking.
  if (safety) fs::remove(safety->part, ec);
  return restored;
}

void clean_restore_leftovers(const fs::path& app_dir) {
  std::error_code ec;
  // The error-code forms do not throw. A missing servers folder sets ec at once and the loop does
  // not run, and a failure while moving on ends it early.
  for (auto it = fs::directory_iterator(app_dir / "servers", ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    auto id = util::SafeName::from(it->path().filename().string());
    // A clean-up deletes nothing through a link, even one to a player's server elsewhere.
    std::error_code kind;
    if (!id || !it->is_directory(kind) || it->is_symlink(kind)) continue;
    // A restore under way holds the claim; its folders are its own.
    auto claim = servers_runtime::server_claims().claim_maintenance(id->str());
    if (!claim) continue;
    // The claim is held during this call and released at the end of the loop's turn, so a restore
    // cannot start on this server halfway through the clean-up.
    worlds::clean_restore_leftovers(data_root::server_paths(app_dir, *id).dir);
  }
}

BackupPolicy load_backup_policy(const fs::path& app_dir, const util::SafeName& id) {
  const fs::path file = data_root::server_paths(app_dir, id).dir / "backup-policy.json";
  std::string text;
  if (const auto ec = util::read_file_bytes(file, text)) {
    // Without a policy file the default is returned quietly. Other read errors are logged, as the
    // player's settings then go unused.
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
  // An interval of 60 minutes is 3600000 ms, and a call exactly that long after the last run is
  // already due. An inactive policy returns no backup, which is not an error.
  if (!policy.active() || now_ms - policy.last_run_unix_ms < static_cast<double>(policy.interval_minutes) * 60000.0)
    return std::optional<BackupInfo>{};
  auto made = create_server_snapshot(app_dir, id, label, std::nullopt);
  if (!made) return error::fail(std::move(made.error()));
  // Set after the snapshot exists, so a failure leaves the old time and the next call tries again.
  // The stored time is the caller's now_ms, not the moment the archive was finished.
  policy.last_run_unix_ms = now_ms;
  if (auto saved = save_backup_policy(app_dir, id, policy); !saved) return error::fail(std::move(saved.error()));
  return std::optional<BackupInfo>(std::move(*made));
}

}  // namespace quarnel::servers
