/*
 * Walks and writes folders through open descriptors instead of whole paths, so a folder already
 * entered cannot be swapped for a link behind the walk. open_real_folder steps down one name at a
 * time through enter, and replace_with_copy creates a file inside a folder reached that way.
 * Failures come back as error codes.
 */
#include "versions/real_folder.hpp"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quarnel::versions {

namespace fs = std::filesystem;

namespace {

// Another writer of the same tree (two installs sharing an index) may make or replace a name
// between two steps; each step looks again, a few times, before it gives up.
constexpr int kAttempts = 4;

std::error_code os_error(int code) { return {code, std::generic_category()}; }
std::error_code last_error() { return os_error(errno); }

// A missing folder takes two attempts, one to make it and one to open it. A link takes three: the
// first removes it, the second finds nothing and makes the folder, the third opens it. That leaves
// one spare for another writer's change.
tl::expected<FolderFd, std::error_code> enter(int dir, const char* name) {
  std::error_code failed = os_error(ELOOP);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return FolderFd(fd);
    const int code = errno;
    failed = os_error(code);
    if (code == ENOENT) {
      if (::mkdirat(dir, name, 0755) != 0 && errno != EEXIST) return tl::unexpected(last_error());
      continue;
    }
    // A link (or anything else) where the folder goes.
    if (code != ELOOP && code != ENOTDIR) return tl::unexpected(failed);
    struct stat st {};
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return tl::unexpected(last_error());
    }
    // A real folder has taken the name since the open failed, so it is opened again.
    if (S_ISDIR(st.st_mode)) continue;
    if (!S_ISLNK(st.st_mode)) return tl::unexpected(os_error(ENOTDIR));
    if (::unlinkat(dir, name, 0) != 0 && errno != ENOENT) return tl::unexpected(last_error());
  }
  return tl::unexpected(failed);
}

// The explicit offset starts at 0 and leaves the source's own file position alone, so one open
// file can be copied several times.
std::error_code copy_bytes(int from, int to) {
  off_t offset = 0;
  while (true) {
    const ssize_t n = ::sendfile(to, from, &offset, 1u << 30);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (n == 0) return {};
  }
}

}  // namespace

FolderFd& FolderFd::operator=(FolderFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FolderFd::~FolderFd() {
  if (fd_ >= 0) ::close(fd_);
}

tl::expected<FolderFd, std::error_code> open_real_folder(int dir, const fs::path& below) {
  // A duplicate, so closing folders on the way down leaves the caller's descriptor open.
  FolderFd at(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
  if (at.get() < 0) return tl::unexpected(last_error());
  for (const fs::path& name : below) {
    // A trailing separator in `below` gives an empty last name.
    if (name.empty()) continue;
    auto next = enter(at.get(), name.c_str());
    if (!next) return tl::unexpected(next.error());
    // The assignment closes the parent, which is not needed once the child is open.
    at = std::move(*next);
  }
  return at;
}

tl::expected<FolderFd, std::error_code> open_real_folder(const fs::path& top,
                                                         const fs::path& below) {
  std::error_code ec;
  fs::create_directories(top, ec);
  if (ec) return tl::unexpected(ec);
  const FolderFd at(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (at.get() < 0) return tl::unexpected(last_error());
  return open_real_folder(at.get(), below);
}

std::error_code replace_with_copy(int dir, const char* name, int from) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    struct stat st {};
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
      if (::unlinkat(dir, name, 0) != 0 && errno != ENOENT) return last_error();
    } else if (errno != ENOENT) {
      return last_error();
    }
    // O_EXCL refuses any name already taken, a link included, so the bytes go only into a file
    // made here.
    const int out = ::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0) {
      if (errno == EEXIST) continue;  // another copier made it meanwhile
      return last_error();
    }
    std::error_code ec = copy_bytes(from, out);
    // Closing may report a late write error; it counts unless the copy failed first. A failed copy
    // is removed, not left half written.
    if (::close(out) != 0 && !ec) ec = last_error();
    if (ec) ::unlinkat(dir, name, 0);
    return ec;
  }
  return os_error(EEXIST);
}

}  // namespace quarnel::versions
