/*
 * Whole files are put in place by filling or hard-linking a temporary sibling and renaming it over
 * the destination, as write_atomic and materialize do; materialize_new instead refuses to replace
 * an existing name. The begin, publish and drop functions work relative to an open folder, with an
 * UnpublishedFile carrying the descriptor and temporary name between them. publish_file does not
 * sync, so durability there needs a separate flush. Process-wide state is the temporary-name
 * counter, the unnamed-file switch and the fault hook behind its mutex.
 */
#include "mods/store.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include "diag/diag.hpp"
#include "network/digest.hpp"
#include "platform/fs_entry.hpp"
#include "util/parallel_for.hpp"
#include "util/write_all.hpp"
#include "util/uuid.hpp"

namespace quarnel::mods {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

StoreIoError fail_at(const fs::path& dest, std::error_code ec, std::string text = {}) {
  return StoreIoError{dest, ec, std::move(text)};
}

// Copies and syncs; the temporary file is created fresh (no other writer shares its name).
std::error_code copy_synced(const fs::path& source, const fs::path& temp) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return last_error();
  const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    const auto ec = last_error();
    ::close(in);
    return ec;
  }
  std::error_code ec;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ec = last_error();
      break;
    }
    if (n == 0) break;
    if (!util::write_all(out, {buffer.data(), static_cast<std::size_t>(n)})) {
      ec = last_error();
      break;
    }
  }
  // Syncing before the close means a successful copy is already on disk when the caller renames
  // it; the first error wins over later ones.
  if (!ec && ::fsync(out) != 0) ec = last_error();
  if (::close(out) != 0 && !ec) ec = last_error();
  ::close(in);
  return ec;
}

}  // namespace

namespace {

// The process id keeps running processes apart and the counter keeps threads apart: for a.jar in
// process 4242 the first two calls give a.jar.quarnel-tmp.4242.0 and a.jar.quarnel-tmp.4242.1.
std::string temp_sibling_name(std::string_view name) {
  static std::atomic<std::uint64_t> counter{0};
  return fmt::format("{}.quarnel-tmp.{}.{}", name, ::getpid(), counter.fetch_add(1));
}

}  // namespace

// The sibling shares the destination's folder because a rename cannot cross file systems. A path
// such as mods/ has an empty file name and is refused.
StoreResult<fs::path> temp_sibling(const fs::path& dest) {
  const fs::path name = dest.filename();
  if (name.empty() || name == "." || name == "..") {
    return tl::unexpected(fail_at(dest, std::make_error_code(std::errc::invalid_argument),
                                  "destination has no file name"));
  }
  return dest.parent_path() / temp_sibling_name(name.string());
}

namespace {

// Off once an unnamed file could not be linked by either way (no /proc, no capability).
std::atomic<bool> g_unnamed_files{true};

// Gives the unnamed file `fd` the name `name`: by the descriptor itself where the kernel lets
// this process, else through /proc.
int link_unnamed(int fd, int dir_fd, const std::string& name) {
  // Linking by bare descriptor can need a capability the process lacks, so any failure but a taken
  // name moves on to the second way.
  if (::linkat(fd, "", dir_fd, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (errno == EEXIST) return EEXIST;
  const std::string proc = fmt::format("/proc/self/fd/{}", fd);
  if (::linkat(AT_FDCWD, proc.c_str(), dir_fd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  return errno;
}

// The unnamed file's bytes into a named temporary, for when it cannot be linked.
int copy_unnamed(int fd, int dir_fd, const std::string& temp) {
  const int out = ::openat(dir_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (out < 0) return errno;
  std::vector<char> buffer(1 << 16);
  int err = 0;
  for (off_t at = 0;;) {
    // Reading at an explicit offset ignores the descriptor's own position, which a writer normally
    // leaves at the end of the data, where a plain read would return nothing.
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) err = errno;
      break;
    }
    if (!util::write_all(out, {buffer.data(), static_cast<std::size_t>(n)})) {
      err = errno;
      break;
    }
    at += n;
  }
  if (::close(out) != 0 && err == 0) err = errno;
  if (err != 0) ::unlinkat(dir_fd, temp.c_str(), 0);
  return err;
}

}  // namespace

// On success the caller owns the descriptor and must end with publish_file or
// drop_unpublished_file.
std::error_code begin_unpublished_file(int dir_fd, std::string_view name, UnpublishedFile& out) {
  out = {};
  if (g_unnamed_files.load(std::memory_order_relaxed)) {
    // Read access is needed because copy_unnamed may have to read the bytes back through this same
    // descriptor.
    out.fd = ::openat(dir_fd, ".", O_RDWR | O_TMPFILE | O_CLOEXEC, 0644);
    if (out.fd >= 0) return {};
    // Only a file system without unnamed files falls through to a named temporary.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return last_error();
  }
  out.temp_name = temp_sibling_name(name);
  out.fd = ::openat(dir_fd, out.temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (out.fd < 0) return last_error();
  return {};
}

// A link never replaces an entry, so an unnamed file is linked straight to its final name and,
// only if that is taken, linked under a temporary name and renamed over it. A file begun with a
// temporary name goes straight to the close and rename.
std::error_code publish_file(int dir_fd, std::string_view name, UnpublishedFile& file) {
  const std::string target(name);
  int err = 0;
  if (file.temp_name.empty()) {
    err = link_unnamed(file.fd, dir_fd, target);
    if (err == EEXIST) {
      file.temp_name = temp_sibling_name(name);
      err = link_unnamed(file.fd, dir_fd, file.temp_name);
    }
    // No /proc and no capability to link by descriptor: named temporaries from now on.
    if (err == ENOENT || err == EPERM) {
      g_unnamed_files = false;
      if (file.temp_name.empty()) file.temp_name = temp_sibling_name(name);
      err = copy_unnamed(file.fd, dir_fd, file.temp_name);
    }
    // Neither a failed link nor a failed copy leaves a name to remove; clearing it stops the drop
    // below from unlinking an entry this call did not make.
    if (err != 0) file.temp_name.clear();
  }
  if (::close(file.fd) != 0 && err == 0) err = errno;
  file.fd = -1;
  if (err == 0 && !file.temp_name.empty() && ::renameat(dir_fd, file.temp_name.c_str(), dir_fd, target.c_str()) != 0)
    err = errno;
  if (err != 0) drop_unpublished_file(dir_fd, file);
  return {err, std::generic_category()};
}

// Resetting both fields makes a second call do nothing, so dropping again after a failed
// publish_file has no effect.
void drop_unpublished_file(int dir_fd, UnpublishedFile& file) {
  if (file.fd >= 0) ::close(file.fd);
  file.fd = -1;
  if (!file.temp_name.empty()) ::unlinkat(dir_fd, file.temp_name.c_str(), 0);
  file.temp_name.clear();
}

void remove_if_present(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    diag::write(fmt::format("store: could not remove temp {}: {}", path.string(), ec.message()));
  }
}

namespace {

// Flushes one file or folder to disk.
std::optional<Error> flush_path(const fs::path& path, bool folder) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
  if (fd < 0) return error::io_failure(path.string(), platform::os_error_text(std::error_code(errno, std::generic_category())));
  // Syncing a folder stores its entries, while for contents fdatasync is enough, as it skips
  // metadata not needed to read the data back.
  const int synced = folder ? ::fsync(fd) : ::fdatasync(fd);
  const int err = errno;
  ::close(fd);
  if (synced != 0) return error::io_failure(path.string(), platform::os_error_text(std::error_code(err, std::generic_category())));
  return std::nullopt;
}

}  // namespace

Result<void> flush_to_disk(const std::vector<fs::path>& files, const std::vector<fs::path>& folders) {
  // Flushes wait on the disk, not the processor; many at once share the file system's journal
  // commits instead of paying one each.
  const unsigned workers = 128;
  std::mutex failure_mutex;
  std::optional<Error> failure;
  const auto keep = [&](std::optional<Error> e) {
    if (!e) return true;
    std::lock_guard lock(failure_mutex);
    if (!failure) failure = std::move(e);
    return false;
  };
  util::parallel_for(files.size(), workers, [&](std::size_t i) { return keep(flush_path(files[i], false)); });
  // Folders wait until the files are done and are skipped after a failure. The unlocked read of
  // failure relies on parallel_for returning only when its workers have finished.
  if (!failure) util::parallel_for(folders.size(), workers, [&](std::size_t i) { return keep(flush_path(folders[i], true)); });
  if (failure) return error::fail(std::move(*failure));
  return {};
}

StoreResult<void> rename_into_place(const fs::path& temp, const fs::path& dest) {
  if (::rename(temp.c_str(), dest.c_str()) != 0) {
    const auto ec = last_error();
    remove_if_present(temp);
    return tl::unexpected(fail_at(dest, ec));
  }
  return {};
}

StoreResult<void> copy_to_temp(const fs::path& source, const fs::path& temp, const fs::path& dest) {
  if (const auto ec = copy_synced(source, temp)) {
    remove_if_present(temp);
    return tl::unexpected(fail_at(dest, ec));
  }
  return {};
}

StoreResult<void> write_atomic(const fs::path& dest, std::string_view bytes) {
  auto temp = temp_sibling(dest);
  if (!temp) return tl::unexpected(std::move(temp.error()));
  const int fd = ::open(temp->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return tl::unexpected(fail_at(dest, last_error()));
  std::error_code ec;
  if (!util::write_all(fd, bytes) || ::fsync(fd) != 0) ec = last_error();
  if (::close(fd) != 0 && !ec) ec = last_error();
  if (ec) {
    remove_if_present(*temp);
    return tl::unexpected(fail_at(dest, ec));
  }
  return rename_into_place(*temp, dest);
}

namespace {

// A hard link `target` to `source`: none when made, else why not (errno kept for the caller).
std::optional<std::string> try_link(const fs::path& source, const fs::path& target) {
  const char* seam = std::getenv("QUARNEL_TEST_FORCE_LINK_FAILURE");
  if (seam && std::string_view(seam) == "1") {
    errno = EPERM;
    return "forced link failure (test seam)";
  }
  if (::link(source.c_str(), target.c_str()) == 0) return std::nullopt;
  // Building the message may change errno, and materialize_new tests errno after this returns.
  const int err = errno;
  std::string failure = last_error().message();
  errno = err;
  return failure;
}

void log_copy_fallback(const fs::path& source, const fs::path& target, const std::string& failure) {
  diag::write(fmt::format("store: hardlink {} -> {} failed ({}); falling back to a copy", source.string(),
                          target.string(), failure));
}

}  // namespace

// A linked dest shares its data with source, so writing to it in place would change both; a copied
// one has its own bytes. If source lies on another file system, the link fails and the copy is
// used. A failed rename after a good link is returned without trying a copy.
StoreResult<Placement> materialize(const fs::path& source, const fs::path& dest, bool copy_only) {
  auto temp = temp_sibling(dest);
  if (!temp) return tl::unexpected(std::move(temp.error()));
  if (!copy_only) {
    const auto failure = try_link(source, *temp);
    if (!failure) {
      if (auto moved = rename_into_place(*temp, dest); !moved) return tl::unexpected(moved.error());
      return Placement::Linked;
    }
    log_copy_fallback(source, *temp, *failure);
  }
  if (auto copied = copy_to_temp(source, *temp, dest); !copied) return tl::unexpected(copied.error());
  if (auto moved = rename_into_place(*temp, dest); !moved) return tl::unexpected(moved.error());
  return Placement::Copied;
}

StoreResult<std::optional<Placement>> materialize_new(const fs::path& source, const fs::path& dest) {
  // A link is whole the moment it has its name, so it needs no temporary sibling.
  const auto failure = try_link(source, dest);
  if (!failure) return std::optional<Placement>(Placement::Linked);
  // A taken name is an answer for the caller, not a reason to copy, so it is sorted out before the
  // fallback starts.
  if (errno == EEXIST) return std::optional<Placement>();
  log_copy_fallback(source, dest, *failure);
  auto temp = temp_sibling(dest);
  if (!temp) return tl::unexpected(std::move(temp.error()));
  if (auto copied = copy_to_temp(source, *temp, dest); !copied) return tl::unexpected(copied.error());
  // dest may have appeared while the bytes were being copied, so this rename must refuse to
  // replace it too.
  if (const auto ec = platform::rename_no_replace(*temp, dest)) {
    remove_if_present(*temp);
    if (ec == std::errc::file_exists) return std::optional<Placement>();
    return tl::unexpected(fail_at(dest, ec));
  }
  return std::optional<Placement>(Placement::Copied);
}

std::uint64_t unix_millis(std::chrono::system_clock::time_point at) {
  const auto since = at.time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// The digits help tell apart ids made in the same millisecond. At 1500 ms with a UUID starting
// 3f2a9c1e the id is 1500-3f2a9c1e.
std::string new_stamp_id(std::chrono::system_clock::time_point at) {
  std::string hex;
  for (char c : util::random_uuid_v4()) {
    if (c != '-') hex.push_back(c);
    if (hex.size() == 8) break;
  }
  return fmt::format("{}-{}", unix_millis(at), hex);
}

// Returns the milliseconds; the hex part is checked but not returned. 1500-3f2a9c1e splits at
// index 4 and the number builds up as 1, 15, 150, 1500. Upper-case hex is refused, as is a second
// dash, which would land in the hex part.
std::optional<std::uint64_t> parse_stamp_id(std::string_view text) {
  const auto dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto number = text.substr(0, dash);
  const auto hex = text.substr(dash + 1);
  if (hex.size() != 8) return std::nullopt;
  for (char c : hex) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  // Nineteen digits give at most 9999999999999999999, below the 64-bit limit of
  // 18446744073709551615, so the sum below cannot overflow.
  if (number.empty() || number.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : number) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// There are three outcomes: a digest, an empty optional as success when nothing exists at the
// path, and an error when opening or reading fails otherwise.
tl::expected<std::optional<std::string>, std::error_code> sha1_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return tl::unexpected(last_error());
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  network::Hasher hasher(network::DigestKind::Sha1);
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      const auto ec = last_error();
      ::close(fd);
      return tl::unexpected(ec);
    }
    if (n == 0) break;
    hasher.update({buffer.data(), static_cast<std::size_t>(n)});
  }
  ::close(fd);
  return std::optional<std::string>(hasher.finish_hex());
}

namespace {
// Function-local statics are built on first use, so the mutex and the hook are ready even if
// called during another file's static initialisation.
std::mutex& fault_mutex() {
  static std::mutex m;
  return m;
}
FileFaultHook& fault_hook() {
  static FileFaultHook hook;
  return hook;
}
}  // namespace

void set_file_fault_hook(FileFaultHook hook) {
  std::lock_guard lock(fault_mutex());
  fault_hook() = std::move(hook);
}

// The hook runs while the mutex is held, so it must not call set_file_fault_hook or injected_fault
// itself. With no hook set, the empty error code means go on.
std::error_code injected_fault(std::string_view op, const fs::path& path) {
  std::lock_guard lock(fault_mutex());
  return fault_hook() ? fault_hook()(op, path) : std::error_code();
}

}  // namespace quarnel::mods
