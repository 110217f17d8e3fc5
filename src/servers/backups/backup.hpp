#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "util/safe_id.hpp"

// Snapshots of a server's runtime/ folder as ZIP files in its backups/ folder, the restore of
// one, and the automatic-backup policy. Everything here blocks: run it off the event loop.
namespace quarnel::servers {

struct BackupInfo {
  std::string file_name;
  double created_unix_ms = 0;
  double size_bytes = 0;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::servers_runtime::backup", "BackupInfo",
                                         " One snapshot file of a server's `backups/` folder."};
  static constexpr auto kFields = std::tuple(ipc::field("file_name", &BackupInfo::file_name),
                                             ipc::field("created_unix_ms", &BackupInfo::created_unix_ms),
                                             ipc::field("size_bytes", &BackupInfo::size_bytes));
};

struct BackupPolicy {
  bool enabled = false;
  std::uint32_t interval_minutes = 0;
  double last_run_unix_ms = 0;

  // A zero interval never snapshots, so it can never turn into a loop without pause.
  bool active() const { return enabled && interval_minutes != 0; }
  bool operator==(const BackupPolicy&) const = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::servers_runtime::backup", "BackupPolicy",
                                         " A server's automatic-backup policy."};
  static constexpr auto kFields =
      std::tuple(ipc::field("enabled", &BackupPolicy::enabled).defaulted(),
                 ipc::field("interval_minutes", &BackupPolicy::interval_minutes).defaulted(),
                 ipc::field("last_run_unix_ms", &BackupPolicy::last_run_unix_ms).defaulted());
};

// A server keeps this many snapshots; the oldest beyond it go after each new one.
inline constexpr std::size_t kKeptBackups = 10;
// What a restore unpacks at most: per entry and in all, counted in bytes written.
inline constexpr std::uint64_t kRestoreEntryCap = 4ull << 30;
inline constexpr std::uint64_t kRestoreTotalCap = 20ull << 30;

// Writes backups/backup-<label>.zip (backup-<label>.2.zip and on when taken, so two snapshots in
// one second both stay) from runtime/: every regular file but "logs" folders, ".lock",
// "session.lock", "installer.jar", links, and the top-level "server.pid" and "last-exit", which
// belong to the process, not the server. The archive is written as a ".part" file and renamed,
// so no partial archive ever counts as a backup. Then keeps the 10 newest, never `keep`.
Result<BackupInfo> create_server_snapshot(const std::filesystem::path& app_dir, const util::SafeName& id,
                                          std::string_view label, std::optional<std::string_view> keep);

// The backups, newest first; none when the folder is missing.
Result<std::vector<BackupInfo>> list_server_backups(const std::filesystem::path& app_dir,
                                                    const util::SafeName& id);

// Deletes one backup by its plain name, never what a link points at; a missing one is deleted.
Result<void> delete_server_backup(const std::filesystem::path& app_dir, const util::SafeName& id,
                                  std::string_view file_name);

// Puts runtime/ back to the backup `file_name`. The name is checked first; then the archive is
// unpacked under the caps beside runtime/, every entry's CRC checked as it comes out, while the
// safety snapshot "prerestore-<stamp>" is written (quickly compressed); the snapshot is named a
// backup only once the unpack succeeded, then the new tree is swapped in. A refusal or a damaged
// archive leaves runtime/ as it was and takes no snapshot.
Result<void> restore_server_snapshot(const std::filesystem::path& app_dir, const util::SafeName& id,
                                     std::string_view file_name, std::chrono::system_clock::time_point now);

// At start-up: for every server not under maintenance, what an exit or a crash left of a restore
// (a runtime set aside, a staging folder) is put back or deleted in the background.
void clean_restore_leftovers(const std::filesystem::path& app_dir);

// backup-policy.json: the default (disabled) policy when there is none; a damaged file is
// logged and reads as the default too, so the policy can be set again.
BackupPolicy load_backup_policy(const std::filesystem::path& app_dir, const util::SafeName& id);
Result<void> save_backup_policy(const std::filesystem::path& app_dir, const util::SafeName& id,
                                const BackupPolicy& policy);

// The automatic snapshot when the policy, read fresh, says one is due at `now_ms`; then the
// policy's last run is `now_ms`. None when nothing was due.
Result<std::optional<BackupInfo>> snapshot_if_due(const std::filesystem::path& app_dir, const util::SafeName& id,
                                                  std::string_view label, double now_ms);

}  // namespace quarnel::servers
