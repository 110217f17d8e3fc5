#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "servers/backups/backup.hpp"

// The console handshake around a running server's snapshot, and the automatic-backup loops of
// the backup policies, which live only while the program runs.
namespace quarnel::servers {

// How long one policy minute and the wait for the save confirmation last. Tests shorten them.
struct BackupTiming {
  std::chrono::milliseconds minute{60000};
  std::chrono::milliseconds save_wait{10000};
};
BackupTiming& backup_timing();

// Whether a console line confirms that the world was saved.
bool is_save_confirmation(std::string_view line);

// "save-off", then "save-all flush" and the wait for its confirmation: with saving off first, no
// autosave can begin writing while the archive is read. Never fails; what goes wrong is logged.
void backup_running_server(std::string_view id);
// "save-on" after the snapshot; never fails.
void resume_server_autosave(std::string_view id);

// Bumps the server's generation, which ends every earlier loop of it, and starts a loop for an
// active policy. Answers the new generation.
std::uint64_t arm_backup_schedule(const std::filesystem::path& app_dir, const util::SafeName& id,
                                  const BackupPolicy& policy);
// At start-up: arms every server whose stored policy is active.
void rearm_backup_schedulers(const std::filesystem::path& app_dir);

// Loops that have not ended yet, of every server.
std::size_t live_backup_loops();

}  // namespace quarnel::servers
