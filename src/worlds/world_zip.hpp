#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "platform/tree_walk.hpp"
#include "util/memory_zip.hpp"
#include "util/safe_id.hpp"
#include "util/zip_writer.hpp"

// World folders into ZIP archives and archives back into folders, for backups, restores and
// imports of worlds and dedicated servers. All of these block: run them off the event loop.
namespace quarnel::worlds {

using util::kNoZipCap;

// The archive of `source` under one root folder named `root_name`, written to `destination`
// (created or truncated). Links in the tree are left out, never followed. A failure leaves a
// partial file for the caller to remove.
Result<void> write_world_zip(const std::filesystem::path& source, const std::filesystem::path& destination,
                             std::string_view root_name);

// Adds the folder entry `prefix`/ and everything below `folder`, depth first in listing order.
Result<void> zip_dir_recursive(util::ZipWriter& zip, const std::filesystem::path& folder,
                               std::string_view prefix);

// Entry names past these are refused while the archive's directory is read, before any folder is
// made: no longer path opens on this system, and each level of a folder chain costs a path of its
// own, so a deeper chain would cost memory with the square of its depth.
inline constexpr std::size_t kMaxEntryNameBytes = 4095;
inline constexpr std::size_t kMaxEntryDepth = platform::kMaxTreeDepth;

// Why `name` is refused by the limits above ("name of 5000 bytes, more than 4095"), or none.
std::optional<std::string> entry_name_problem(std::string_view name);

// What an extraction wrote: every file, and every folder with the destination itself.
struct ExtractedTree {
  std::vector<std::filesystem::path> files;
  std::vector<std::filesystem::path> folders;
};

// Unpacks `archive` into the existing folder `destination`, on up to `workers` threads. Names
// that could leave it are refused; what comes out is plain files and folders, never links, with
// no modes from the archive. `entry_cap` and `total_cap` bound the decompressed bytes, whatever
// sizes the archive declares. Content problems are BackupCorrupt; what was written before one
// stays. With `tree`, what was written is listed there and each file's writeback is started.
Result<void> extract_zip_checked(const std::filesystem::path& archive, const std::filesystem::path& destination,
                                 std::uint64_t entry_cap, std::uint64_t total_cap, unsigned workers = 1,
                                 ExtractedTree* tree = nullptr);

// What a restore may unpack when the destination's volume has `free_bytes` free: all but 256 MiB,
// so a backup larger than the disk fails before it fills it.
inline std::uint64_t restore_unpack_cap(std::uint64_t free_bytes) {
  constexpr std::uint64_t kHeadroom = 256ull << 20;
  return free_bytes > kHeadroom ? free_bytes - kHeadroom : 0;
}

// The errors a prescan answers with: the archive's problem, or a declared size over a cap.
struct PrescanErrors {
  Error (*invalid)(std::string details);
  Error (*too_large)(double size, double cap);
  // Entries stored as symbolic links refused too ("entry {i}: symbolic link").
  bool refuse_links = false;
};

// Checks an archive's directory and local headers without decompressing anything: readable,
// unencrypted, stored or deflated, declared sizes within the caps. A file that cannot be opened
// is Io.
Result<void> prescan_archive(const std::filesystem::path& archive, std::uint64_t entry_cap,
                             std::uint64_t total_cap, const PrescanErrors& errors);

// Checks a server archive's directory and local headers without decompressing anything:
// readable, unencrypted, stored or deflated, no symbolic links, declared sizes within the caps.
Result<void> prescan_server_archive(const std::filesystem::path& archive, std::uint64_t entry_cap,
                                    std::uint64_t total_cap);

// Reads every entry of `archive` to its end without writing it: the names, the CRCs and the caps
// of extract_zip_checked, with its errors.
Result<void> test_zip_checked(const std::filesystem::path& archive, std::uint64_t entry_cap,
                              std::uint64_t total_cap);

// What a restore runs besides unpacking: `alongside` on its own thread while the backup is
// unpacked, `before_swap` once both have succeeded. A failure of either is the restore's, and the
// runtime stays as it was.
struct RestoreSteps {
  std::function<Result<void>()> alongside;
  std::function<Result<void>()> before_swap;
};

// Puts servers/<id>/runtime back to the backup file `backup_name`. The backup is unpacked beside
// the runtime folder (".runtime-restore-<token>"), every entry's CRC checked as it comes out,
// under the caps and what the volume has free; it is flushed to disk and swapped in, so a failure
// leaves the runtime as it was. The old runtime is renamed aside (".runtime-old-<token>") and
// deleted on a background thread, as is a staging folder a failure leaves.
Result<void> restore_server_backup_files(const std::filesystem::path& data_root, const util::SafeName& server_id,
                                         std::string_view backup_name, std::uint64_t entry_cap,
                                         std::uint64_t total_cap, const RestoreSteps& steps = {});

// What an exit or a crash left of restores in the server folder `server_dir`: a runtime renamed
// aside when the new one never took its place is renamed back, every other leftover deleted.
// The caller holds the server's maintenance claim; the deletion runs in the background.
void clean_restore_leftovers(const std::filesystem::path& server_dir);

}  // namespace quarnel::worlds
