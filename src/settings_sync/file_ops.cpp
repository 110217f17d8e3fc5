/*
 * Reads, replaces and removes the small files of a settings sync and turns each failure into one
 * logged error. A system error code passes through classify_io_error to a reason, and
 * sync_file_error writes the log line and builds the error. Reads, writes and removals first ask a
 * process-wide test hook, kept under a mutex, whether to fail. with_set_aside_copy is built from
 * those three steps and adds no file access of its own besides the caller's step.
 */
#include "settings_sync/file_ops.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "diag/diag.hpp"
#include "util/file_read.hpp"
#include "util/record_reader.hpp"
#include "util/uuid.hpp"
#include "util/write_all.hpp"

namespace quarnel::settings_sync {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

// The value's name, as the log writes it.
template <class E>
std::string_view log_word(E value) {
  for (const auto& n : enum_names(value))
    if (n.value == value) return n.name;
  // Reached for a value that enum_names does not list, so the log line still gets a word.
  return "Other";
}

// not_a_directory belongs here because a path that runs through a plain file cannot lead to an
// existing one.
bool not_found(const std::error_code& ec) {
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

// Reads errno, so it has to be called right after the failing call, before another one can
// overwrite the value.
std::error_code last_error() { return {errno, std::generic_category()}; }

// Creates, fills, syncs and closes `temp`; the first failure.
std::error_code write_synced(const fs::path& temp, std::string_view bytes) {
  // O_EXCL makes the open fail if the name is already taken, so an existing file is never written
  // over. O_CLOEXEC keeps the descriptor out of programs started meanwhile.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return last_error();
  std::error_code ec;
  // A failed write skips the fsync, so errno still belongs to the step that failed.
  if (!util::write_all(fd, bytes) || ::fsync(fd) != 0) ec = last_error();
  // The file is closed in either case, but a close error counts only when nothing failed before
  // it; the first cause is the one reported.
  if (::close(fd) != 0 && !ec) ec = last_error();
  return ec;
}

std::mutex fault_mutex;
FileFault fault_hook;

std::optional<std::error_code> fault_at(const fs::path& path) {
  std::lock_guard lock(fault_mutex);
  // The hook runs with the mutex held. It must not call set_file_fault_for_tests or one of the
  // file steps here, which would lock the same mutex again.
  return fault_hook ? fault_hook(path) : std::nullopt;
}

}  // namespace

void set_file_fault_for_tests(FileFault fault) {
  std::lock_guard lock(fault_mutex);
  fault_hook = std::move(fault);
}

std::string_view game_file_name(Kind kind) {
  switch (kind) {
    case Kind::Servers:
      return "servers.dat";
    case Kind::History:
      return "command_history.txt";
    case Kind::Hotbars:
      return "hotbar.nbt";
    case Kind::Options:
      return "options.txt";
  }
  // The switch handles each named kind; this return serves a value outside them.
  return "options.txt";
}

FileReason classify_io_error(const std::error_code& ec) {
  if (not_found(ec)) return FileReason::NotFound;
  if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted)
    return FileReason::NoAccess;
  if (ec == std::errc::illegal_byte_sequence || ec == std::errc::bad_message)
    return FileReason::Damaged;
  // What Linux answers for a file another program holds.
  if (ec == std::errc::device_or_resource_busy || ec == std::errc::text_file_busy)
    return FileReason::NoAccess;
  return FileReason::Other;
}

Error sync_file_error(SyncFile role, std::optional<Kind> kind, const fs::path& path,
                      FileReason reason, std::string details) {
  // The log line comes first because details is moved into the error below.
  diag::write(fmt::format("settings sync: {} file {} ({}): {}", log_word(role), path.string(),
                          log_word(reason), details));
  return v::SettingsSyncFile{.file = role,
                             .file_kind = kind,
                             .reason = reason,
                             .path = path.string(),
                             .details = std::move(details)};
}

Error sync_io_error(SyncFile role, std::optional<Kind> kind, const fs::path& path,
                    const std::error_code& ec) {
  return sync_file_error(role, kind, path, classify_io_error(ec), ec.message());
}

void remove_temp_file(const fs::path& path) {
  std::error_code ec;
  // The overload with an error_code does not throw, which lets this run during the cleanup of
  // another failure.
  fs::remove(path, ec);
  if (ec && !not_found(ec))
    diag::write(fmt::format("settings sync: could not remove the temp file {} ({})", path.string(),
                            ec.message()));
}

Result<void> write_file_atomic(SyncFile role, std::optional<Kind> kind, const fs::path& path,
                               std::string_view bytes) {
  const fs::path parent = path.parent_path();
  // A bare file name has an empty parent path and is refused before anything is created.
  if (parent.empty())
    return error::fail(sync_file_error(role, kind, path, FileReason::Other, "no parent folder"));
  // Asked with the target path and before the folders are made, so an injected failure leaves
  // neither a folder nor a temp file behind.
  if (const auto injected = fault_at(path)) return error::fail(sync_io_error(role, kind, path, *injected));
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return error::fail(sync_io_error(role, kind, parent, ec));
  // The temp file sits in the target's own folder because a rename cannot cross file systems. For
  // options.txt the name is ".options.txt.<uuid>.tmp"; the uuid keeps two writers of one target
  // apart.
  const fs::path temp =
      parent / ("." + path.filename().string() + "." + util::random_uuid_v4() + ".tmp");
  if (const auto failed = write_synced(temp, bytes)) {
    // This also runs when the temp file could not be opened at all; a missing file is fine here.
    remove_temp_file(temp);
    return error::fail(sync_io_error(role, kind, temp, failed));
  }
  // The rename swaps the target in one step, so a reader sees either the old bytes or the new
  // ones, never a part.
  fs::rename(temp, path, ec);
  if (ec) {
    remove_temp_file(temp);
    return error::fail(sync_io_error(role, kind, path, ec));
  }
  return {};
}

// The game's small files (options, hotbars, servers, history) and our own records: far below this.
constexpr std::uint64_t kSyncFileCap = 64ull << 20;

Result<std::optional<std::string>> read_file_if_exists(SyncFile role, std::optional<Kind> kind,
                                                       const fs::path& path) {
  if (const auto injected = fault_at(path)) return error::fail(sync_io_error(role, kind, path, *injected));
  std::string bytes;
  // The cap is 64 << 20 = 67108864 bytes, and it is passed on again below for the wording of the
  // error.
  if (const auto failed = util::read_file_bytes(path, bytes, kSyncFileCap)) {
    // An absent file gives an empty optional, an empty file an optional holding "". Callers rely
    // on the difference.
    if (not_found(failed)) return std::optional<std::string>();
    return error::fail(sync_file_error(role, kind, path, classify_io_error(failed),
                                       util::file_read_text(failed, kSyncFileCap)));
  }
  return std::optional<std::string>(std::move(bytes));
}

Result<void> remove_file_if_exists(SyncFile role, std::optional<Kind> kind, const fs::path& path) {
  if (const auto injected = fault_at(path)) return error::fail(sync_io_error(role, kind, path, *injected));
  if (::unlink(path.c_str()) != 0) {
    // Fetched at once, while errno still comes from unlink.
    const auto ec = last_error();
    if (!not_found(ec)) return error::fail(sync_io_error(role, kind, path, ec));
  }
  return {};
}

Result<void> with_set_aside_copy(Kind kind, const fs::path& file, std::string_view copy_name,
                                 const CopyStep& step) {
  auto bytes = read_file_if_exists(SyncFile::Game, kind, file);
  if (!bytes) return error::fail(std::move(bytes.error()));
  // Without a file there is nothing to set aside: this is a success, and step is not called.
  if (!*bytes) return {};
  const fs::path copy = file.parent_path() / std::string(copy_name);
  // A copy of the same name left from before is replaced, since the write renames over its target.
  if (auto written = write_file_atomic(SyncFile::Game, kind, copy, **bytes); !written)
    return written;
  // An empty error_code means the step worked. Otherwise the copy is removed, and a failure of
  // that removal is only logged, so the caller gets the step's own error. The original file is
  // untouched in either case.
  if (const auto failed = step(copy)) {
    if (auto removed = remove_file_if_exists(SyncFile::Game, kind, copy); !removed) {
      diag::write(fmt::format("settings sync: could not remove the set-aside copy {} ({})",
                              copy.string(), removed.error().message()));
    }
    return error::fail(sync_io_error(SyncFile::Game, kind, copy, failed));
  }
  return {};
}

}  // namespace quarnel::settings_sync
