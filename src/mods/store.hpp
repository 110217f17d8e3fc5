#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <tl/expected.hpp>
#include <vector>

#include "error/error.hpp"
#include "model/placement.hpp"

// The store's file primitives: whole-file replacement through a temporary sibling, placing a
// jar-cache file by hard link or copy, stamp ids, and streaming file digests.
namespace quarnel::mods {

// A failed store step: the destination the caller asked for (never the temporary name) and the
// operating system's error, with a text of ours where the step made its own.
struct StoreIoError {
  std::filesystem::path path;
  std::error_code code;
  std::string text;  // empty: code.message()

  std::string details() const { return text.empty() ? code.message() : text; }
};

template <class T>
using StoreResult = tl::expected<T, StoreIoError>;

// `<name>.quarnel-tmp.<pid>.<n>` beside `dest`, n from one process-wide counter.
StoreResult<std::filesystem::path> temp_sibling(const std::filesystem::path& dest);
// The bytes reach stable storage before the rename, so a crash leaves old or new, never a hole.
StoreResult<void> write_atomic(const std::filesystem::path& dest, std::string_view bytes);
StoreResult<void> copy_to_temp(const std::filesystem::path& source, const std::filesystem::path& temp,
                               const std::filesystem::path& dest);
StoreResult<void> rename_into_place(const std::filesystem::path& temp,
                                    const std::filesystem::path& dest);
// Flushes the files, then the folders, to disk, many at once so they share the file system's
// journal commits; the first failure as Io. Only what a copy wrote need be named, not the whole
// disk.
Result<void> flush_to_disk(const std::vector<std::filesystem::path>& files,
                           const std::vector<std::filesystem::path>& folders);

// A file written into an open folder and named only once complete, so nothing half-written is
// ever seen under its name: begun unnamed (O_TMPFILE) where the file system has unnamed files,
// else under a temporary sibling's name.
struct UnpublishedFile {
  int fd = -1;
  std::string temp_name;  // empty while the file has no name
};
// `name` is the file's final name; the temporary one, when needed, is made from it.
std::error_code begin_unpublished_file(int dir_fd, std::string_view name, UnpublishedFile& out);
// Closes the file and gives it `name`, replacing an entry already there through a temporary
// sibling and a rename.
std::error_code publish_file(int dir_fd, std::string_view name, UnpublishedFile& file);
// Closes the file and removes what it left.
void drop_unpublished_file(int dir_fd, UnpublishedFile& file);

// Quiet: a missing file is fine, another failure is one log line.
void remove_if_present(const std::filesystem::path& path);

// A hard link to `source` where allowed and possible (any link failure falls back to a copy,
// logged), then a rename over `dest`. QUARNEL_TEST_FORCE_LINK_FAILURE=1 refuses the link.
StoreResult<Placement> materialize(const std::filesystem::path& source,
                                   const std::filesystem::path& dest, bool copy_only);

// materialize for a name that should be free: the link, or the copy's rename, never replaces.
// None when `dest` is taken, which the caller settles; nothing of this call is left then.
StoreResult<std::optional<Placement>> materialize_new(const std::filesystem::path& source,
                                                      const std::filesystem::path& dest);

std::uint64_t unix_millis(std::chrono::system_clock::time_point at);
// "<ms>-<8 hex>", the hex from a random version-4 UUID.
std::string new_stamp_id(std::chrono::system_clock::time_point at);
std::optional<std::uint64_t> parse_stamp_id(std::string_view text);

// 40 lower-case hex digits read through one 64 KiB buffer; none when the file does not exist.
tl::expected<std::optional<std::string>, std::error_code> sha1_file(const std::filesystem::path& path);

// Tests stand in for files another program holds locked: the hook answers an error for an
// operation ("rename", "remove") on a path, or none to let it run. Unset in the program.
using FileFaultHook = std::function<std::error_code(std::string_view op, const std::filesystem::path&)>;
void set_file_fault_hook(FileFaultHook hook);
std::error_code injected_fault(std::string_view op, const std::filesystem::path& path);

}  // namespace quarnel::mods
