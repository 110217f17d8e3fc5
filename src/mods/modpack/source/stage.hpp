#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "data_root/data_root.hpp"
#include "error/error.hpp"
#include "network/download.hpp"

// Staged pack files: a catalogue pack version pulled to one file, handed to the front end by
// path, consumed once by an import or update and otherwise swept after a day. The folder is
// "quarnel-<uid>/modpack" in the temporary folder, owner-only, because the temporary folder is
// open to every local user.
namespace quarnel::mods::modpack {

enum class StagedFileKind { Mrpack, Zip, FtbSummary, AtlSummary };
std::string_view staged_extension(StagedFileKind kind);

// Files this old or older are swept.
inline constexpr std::chrono::seconds kStagedFileMaxAge{86'400};

// $TMPDIR (when absolute, else /tmp) / "quarnel-<uid>" / "modpack". Creates nothing; the
// Result is for callers to pass on, it does not fail.
Result<std::filesystem::path> modpack_staging_dir(const data_root::DataRoot& root);

// Makes the folder and its parent when missing, both mode 0700, and refuses (Io naming the
// folder) either when it is not a folder, is a link, or belongs to another user.
Result<void> ensure_private_staging_dir(const std::filesystem::path& dir);

// `bytes` as a new staged file in `dir` (made private first, then swept); the file's full path.
Result<std::string> write_staged_file_in(const std::filesystem::path& dir, std::string_view bytes,
                                         StagedFileKind kind);
Result<std::string> write_staged_file(const data_root::DataRoot& root, std::string_view bytes,
                                      StagedFileKind kind);

// `url` streamed into a new staged file, checked against `expected` when it names a digest;
// a failed or mismatching download leaves nothing.
Result<std::string> download_staged_file_in(const std::filesystem::path& dir, std::string_view url,
                                            const network::ExpectedDigest& expected,
                                            StagedFileKind kind);
Result<std::string> download_staged_file(const data_root::DataRoot& root, std::string_view url,
                                         const network::ExpectedDigest& expected,
                                         StagedFileKind kind);

// Removes staged files (names only, regular files only) whose last write is at least a day
// before `now`; never fails. The launcher-log lines of what went wrong and of what was removed.
std::vector<std::string> sweep_staging_dir(const std::filesystem::path& dir,
                                           std::chrono::system_clock::time_point now);

// True when removed, false when it was already gone, else the log line of the failure.
std::variant<bool, std::string> remove_staged_file(const std::filesystem::path& path);

// "<canonical lower-case UUID>.<at least one character>".
bool is_staged_file_name(std::string_view name);

// The path when it names a staged file directly in the staging folder (compared as written,
// links not resolved), else none.
std::optional<std::filesystem::path> is_inside_modpack_stage(const data_root::DataRoot& root,
                                                             const std::filesystem::path& path);

// Removes the staged file it holds when it goes, whatever way the consumer returns.
class StagedFileGuard {
 public:
  explicit StagedFileGuard(std::optional<std::filesystem::path> path) : path_(std::move(path)) {}
  ~StagedFileGuard();
  StagedFileGuard(const StagedFileGuard&) = delete;
  StagedFileGuard& operator=(const StagedFileGuard&) = delete;

 private:
  std::optional<std::filesystem::path> path_;
};

// The start-up sweep on a thread of its own, not waited for.
void start_staging_sweep(const data_root::DataRoot& root);

}  // namespace quarnel::mods::modpack
