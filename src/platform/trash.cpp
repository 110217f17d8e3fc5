/*
 * Moves items into a Trash folder by rename, each with a .trashinfo record. recycle_path finds the
 * home Trash and passes it to recycle_path_into, which compares device numbers and picks either
 * that Trash or one on the item's own volume; move_to_trash does the move in both cases. These
 * three return an error text, so an empty optional means success, while in home_trash_dir and
 * mount_top it means that nothing was found.
 */
#include "platform/trash.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace quarnel::platform {
namespace {

namespace fs = std::filesystem;

// The Path key of a .trashinfo record: the absolute path, percent-encoded except the unreserved
// characters and '/'.
std::string encode_path(const std::string& path) {
  std::string out;
  // Unsigned, because isalnum is undefined for negative values and the hex form needs 0 to 255: a
  // space becomes %20.
  for (unsigned char c : path) {
    if (std::isalnum(c) || std::strchr("-._~/", c) != nullptr) {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

std::string now_local() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&t, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
  return buf;
}

}  // namespace

std::optional<fs::path> home_trash_dir() {
  // A relative or empty value is ignored and HOME is tried instead.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') {
    return fs::path(data) / "Trash";
  }
  const char* home = std::getenv("HOME");
  if (!home || *home != '/') return std::nullopt;
  return fs::path(home) / ".local" / "share" / "Trash";
}

std::optional<std::string> move_to_trash(const fs::path& path, const fs::path& trash) {
  std::error_code ec;
  // Links are not resolved, so a link is itself moved and its target stays. The record needs the
  // full path for a later restore.
  const fs::path absolute = fs::absolute(path, ec).lexically_normal();
  if (ec) return ec.message();
  // symlink_status also finds a link whose target is gone, which can still be trashed.
  if (!fs::exists(fs::symlink_status(absolute, ec))) return "no such file or directory";
  fs::create_directories(trash / "files", ec);
  if (!ec) fs::create_directories(trash / "info", ec);
  if (ec) return fmt::format("{}: {}", trash.string(), ec.message());

  // The info file is made first and exclusively: it reserves the name in files/.
  const std::string base = absolute.filename().string();
  std::string name;
  int fd = -1;
  // The names tried are "mod.jar", "mod.jar 2", "mod.jar 3" and so on, up to 9999.
  for (int n = 1; n < 10000 && fd < 0; ++n) {
    name = n == 1 ? base : fmt::format("{} {}", base, n);
    const fs::path info = trash / "info" / (name + ".trashinfo");
    fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Only EEXIST means that the name is taken; another error, such as a folder without write
    // permission, would just repeat for the next names.
    if (fd < 0 && errno != EEXIST)
      return fmt::format("{}: {}", info.string(), std::strerror(errno));
    if (fd >= 0 && fs::exists(fs::symlink_status(trash / "files" / name, ec))) {
      ::close(fd);  // a file without its record: keep both and try the next name
      fd = -1;
    }
  }
  if (fd < 0) return "no free name in the Trash";
  const fs::path info = trash / "info" / (name + ".trashinfo");
  const std::string record = fmt::format("[Trash Info]\nPath={}\nDeletionDate={}\n",
                                         encode_path(absolute.string()), now_local());
  // A short write counts as a failure too, as half a record could not be used to restore the item.
  const bool written =
      ::write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
  ::close(fd);
  if (!written) {
    fs::remove(info, ec);
    return fmt::format("{}: cannot be written", info.string());
  }
  // The rename comes last: until it succeeds the item is still in its old place, and undoing takes
  // only the removal of the record.
  fs::rename(absolute, trash / "files" / name, ec);
  if (ec) {
    // Taken first, because the removal below overwrites ec.
    const std::string why = ec.message();
    fs::remove(info, ec);
    return why;
  }
  return std::nullopt;
}

std::optional<fs::path> mount_top(const fs::path& path) {
  std::error_code ec;
  fs::path at = fs::absolute(path, ec).lexically_normal();
  if (ec) return std::nullopt;
  struct stat st {};
  if (::lstat(at.c_str(), &st) != 0) return std::nullopt;
  const dev_t device = st.st_dev;
  // Climbs while the parent is on the same device. With /dev/shm as its own mount, /dev/shm/x/y
  // goes up to /dev/shm and stops there, since /dev is on another device. The root has no relative
  // part and ends the loop.
  while (at.has_relative_path()) {
    const fs::path up = at.parent_path();
    if (::stat(up.c_str(), &st) != 0 || st.st_dev != device) break;
    at = up;
  }
  return at;
}

std::optional<std::string> recycle_path_into(
    const fs::path& path, const fs::path& home_trash,
    const std::function<std::optional<fs::path>(const fs::path&)>& volume_top) {
  struct stat item {};
  if (::lstat(path.c_str(), &item) != 0) return std::string(std::strerror(errno));
  // The home Trash may not exist yet; the nearest folder that does tells its device.
  fs::path probe = home_trash;
  struct stat home {};
  // With no .local in /home/u yet, the probe for /home/u/.local/share/Trash climbs to /home/u.
  while (::stat(probe.c_str(), &home) != 0 && probe.has_relative_path())
    probe = probe.parent_path();
  if (item.st_dev == home.st_dev) return move_to_trash(path, home_trash);

  const auto top = volume_top(path);
  if (!top) return fmt::format("{}: no volume Trash for it", path.string());
  const fs::path trash = *top / fmt::format(".Trash-{}", ::getuid());
  // EEXIST says only that something has this name. The lstat below then requires a real folder of
  // this user; a link fails S_ISDIR because lstat does not follow it.
  if (::mkdir(trash.c_str(), 0700) != 0 && errno != EEXIST) {
    return fmt::format("{}: {}", trash.string(), std::strerror(errno));
  }
  struct stat own {};
  if (::lstat(trash.c_str(), &own) != 0 || !S_ISDIR(own.st_mode) || own.st_uid != ::getuid()) {
    return fmt::format("{}: not a Trash folder of this user", trash.string());
  }
  return move_to_trash(path, trash);
}

std::optional<std::string> recycle_path(const fs::path& path) {
  const auto trash = home_trash_dir();
  if (!trash) return "no home folder for the Trash";
  return recycle_path_into(path, *trash);
}

}  // namespace quarnel::platform
