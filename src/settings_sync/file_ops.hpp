#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "error/error.hpp"
#include "model/settings_sync_failure.hpp"

// The file steps every settings-sync operation rests on, each failure one SettingsSyncFile error
// with its log line. Other code that replaces a game file on the same terms uses them too.
namespace quarnel::settings_sync {

// The game file of a kind, directly in `.minecraft`.
std::string_view game_file_name(Kind kind);

FileReason classify_io_error(const std::error_code& ec);

// Logs "settings sync: <role> file <path> (<reason>): <details>" and returns the error.
Error sync_file_error(SyncFile role, std::optional<Kind> kind, const std::filesystem::path& path,
                      FileReason reason, std::string details);
Error sync_io_error(SyncFile role, std::optional<Kind> kind, const std::filesystem::path& path,
                    const std::error_code& ec);

// Never fails: a missing file is fine, another failure is logged.
void remove_temp_file(const std::filesystem::path& path);

// Whole-file replacement through ".<name>.<uuid>.tmp" beside it, synced before the rename; a
// failed write leaves the target as it was.
Result<void> write_file_atomic(SyncFile role, std::optional<Kind> kind,
                               const std::filesystem::path& path, std::string_view bytes);
// None when the file is not there.
Result<std::optional<std::string>> read_file_if_exists(SyncFile role, std::optional<Kind> kind,
                                                       const std::filesystem::path& path);
// A file that is already gone counts as removed.
Result<void> remove_file_if_exists(SyncFile role, std::optional<Kind> kind,
                                   const std::filesystem::path& path);

// Tests only: answers the error a file step on `path` meets (reads, writes, removals), or none to
// go on; no_access is reached this way where permissions cannot refuse root.
using FileFault = std::function<std::optional<std::error_code>(const std::filesystem::path& path)>;
void set_file_fault_for_tests(FileFault fault);

// What is done with a set-aside copy once it is safe beside the file (its path given).
using CopyStep = std::function<std::error_code(const std::filesystem::path& copy)>;

// When `file` exists: its bytes are written whole to `copy_name` beside it, then `step` runs on
// the copy; a failing step removes the copy again and is the error. No file: nothing happens.
Result<void> with_set_aside_copy(Kind kind, const std::filesystem::path& file,
                                 std::string_view copy_name, const CopyStep& step);

}  // namespace quarnel::settings_sync
