/*
 * Puts pack files into a private per-user folder and clears them out again. Writing and
 * downloading both start in `prepare`, which opens the folder level by level, sweeps it and picks
 * a random name; only then do bytes arrive. The sweep and the guard delete through
 * `remove_staged_file`, whose result tells a removal from a file already gone and from a failure.
 * All state lives in the file system and no lock is taken, so concurrent calls rely on fresh
 * names, exclusive creation and tolerating files that vanish.
 */
#include "mods/modpack/source/stage.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "diag/diag.hpp"
#include "util/lossy_utf8.hpp"
#include "util/utf8.hpp"
#include "util/uuid.hpp"

namespace quarnel::mods::modpack {

namespace fs = std::filesystem;

namespace {

// Reads errno, so it must run before any other call can change it; paths that close a descriptor
// first save the result beforehand.
std::error_code last_error() { return {errno, std::generic_category()}; }

Error dir_refused(const fs::path& dir, std::string details) {
  return error::variants::Io{.path = dir.string(), .details = std::move(details)};
}

// One level of the staging folder, opened without following a link and made owner-only. `at`
// is the folder it lies in (or AT_FDCWD for an absolute path); errors name `folder`.
Result<int> open_private_level(int at, const fs::path& folder, const char* name, bool create) {
  // EEXIST is no failure: an earlier run or another thread may have made the folder, and the
  // checks below decide whether it is accepted.
  if (create && ::mkdirat(at, name, 0700) != 0 && errno != EEXIST)
    return error::fail(error::io_error(folder.string(), last_error()));
  // O_NOFOLLOW guards only the last component of a path, which is why each private level is opened
  // in a step of its own.
  const int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // A link gives ELOOP, a file ENOTDIR: either way not our folder.
    return error::fail(error::io_error(folder.string(), last_error()));
  }
  // Owner and mode are read from the open descriptor, not from the path, so they belong to the
  // folder actually opened even if the name is replaced meanwhile.
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const auto ec = last_error();
    ::close(fd);
    return error::fail(error::io_error(folder.string(), ec));
  }
  // Checked before the chmod, because root could change the mode of a foreign folder and would
  // then go on to accept it.
  if (st.st_uid != ::geteuid()) {
    ::close(fd);
    return error::fail(dir_refused(folder, "the folder belongs to another user"));
  }
  // The mask takes in the setuid, setgid and sticky bits, so 01777 is reset to 0700 just as 0755
  // is.
  if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
    const auto ec = last_error();
    ::close(fd);
    return error::fail(error::io_error(folder.string(), ec));
  }
  return fd;
}

// The staging folder, private, as an open descriptor.
Result<int> open_staging_dir(const fs::path& dir, bool create) {
  const fs::path parent = dir.parent_path();
  // For /tmp/quarnel-1000/modpack this makes only /tmp when missing, with ordinary permissions;
  // the two levels below are left to `open_private_level`.
  if (create && !parent.parent_path().empty()) {
    std::error_code ec;
    fs::create_directories(parent.parent_path(), ec);
    if (ec) return error::fail(error::io_error(dir.string(), ec));
  }
  // The upper level has to pass the same checks, since whoever owns it could rename or replace the
  // folder inside it.
  auto top = open_private_level(AT_FDCWD, dir, parent.c_str(), create);
  if (!top) return error::fail(std::move(top.error()));
  // Looked up relative to the descriptor just checked, so swapping the parent's name in between
  // has no effect. `top` is needed only for this lookup.
  auto own = open_private_level(*top, dir, dir.filename().c_str(), create);
  ::close(*top);
  return own;
}

std::string shown(const fs::path& path) { return util::lossy_utf8(path.native()); }

void log_lines(const std::vector<std::string>& lines) {
  for (const auto& line : lines) diag::write(line);
}

// The folder ready and swept, and a fresh name in it.
Result<fs::path> prepare(const fs::path& dir, StagedFileKind kind) {
  const auto now = std::chrono::system_clock::now();
  auto fd = open_staging_dir(dir, true);
  if (!fd) return error::fail(std::move(fd.error()));
  ::close(*fd);
  // Sweep trouble is only logged; it doesn't stop the new file from being staged.
  log_lines(sweep_staging_dir(dir, now));
  // A random name spares concurrent stagings any coordination, and its form must satisfy
  // `is_staged_file_name`, or later sweeps would pass the file over.
  return dir / fmt::format("{}.{}", util::random_uuid_v4(), staged_extension(kind));
}

// A file that is already gone yields false, not a string, and so leaves no log line.
void remove_logged(const fs::path& path) {
  const auto outcome = remove_staged_file(path);
  if (const auto* line = std::get_if<std::string>(&outcome)) diag::write(*line);
}

}  // namespace

std::string_view staged_extension(StagedFileKind kind) {
  switch (kind) {
    case StagedFileKind::Mrpack:
      return "mrpack";
    case StagedFileKind::Zip:
      return "zip";
    case StagedFileKind::FtbSummary:
      return "ftbpack.json";
    case StagedFileKind::AtlSummary:
      return "atlpack.json";
  }
  // Reached only by a value outside the enumerators.
  return "bin";
}

Result<fs::path> modpack_staging_dir(const data_root::DataRoot&) {
  const char* tmp = std::getenv("TMPDIR");
  // A relative TMPDIR is ignored, since the folder would then move with the working directory.
  const fs::path base = tmp && *tmp == '/' ? fs::path(tmp) : fs::path("/tmp");
  // The same effective uid that `open_private_level` compares owners with; for uid 1000 the result
  // is /tmp/quarnel-1000/modpack.
  return base / fmt::format("quarnel-{}", ::geteuid()) / "modpack";
}

Result<void> ensure_private_staging_dir(const fs::path& dir) {
  auto fd = open_staging_dir(dir, true);
  if (!fd) return error::fail(std::move(fd.error()));
  ::close(*fd);
  return {};
}

Result<std::string> write_staged_file_in(const fs::path& dir, std::string_view bytes,
                                         StagedFileKind kind) {
  auto target = prepare(dir, kind);
  if (!target) return error::fail(std::move(target.error()));
  // Created here or not at all: never an existing file, never through a link.
  const int fd =
      ::open(target->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return error::fail(error::io_error(shown(*target), last_error()));
  std::error_code failed;
  // One write may take fewer bytes than offered: of 10 bytes, if 4 go out, the next turn offers
  // the other 6. With no bytes at all the loop is skipped and an empty file remains.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      // Interrupted before anything was written, so the same bytes are offered again.
      if (errno == EINTR) continue;
      failed = last_error();
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // close can report a write error that was delayed; an earlier error is kept, as it is nearer the
  // cause.
  if (::close(fd) != 0 && !failed) failed = last_error();
  if (failed) {
    // A partly written file must not stay behind under a valid staged name.
    remove_logged(*target);
    return error::fail(error::io_error(shown(*target), failed));
  }
  return shown(*target);
}

Result<std::string> write_staged_file(const data_root::DataRoot& root, std::string_view bytes,
                                      StagedFileKind kind) {
  auto dir = modpack_staging_dir(root);
  if (!dir) return error::fail(std::move(dir.error()));
  return write_staged_file_in(*dir, bytes, kind);
}

Result<std::string> download_staged_file_in(const fs::path& dir, std::string_view url,
                                            const network::ExpectedDigest& expected,
                                            StagedFileKind kind) {
  auto target = prepare(dir, kind);
  if (!target) return error::fail(std::move(target.error()));
  auto placed = network::download_to_new_file(url, *target, expected, "modpacks");
  if (!placed) return error::fail(std::move(placed.error()));
  return shown(*target);
}

Result<std::string> download_staged_file(const data_root::DataRoot& root, std::string_view url,
                                         const network::ExpectedDigest& expected,
                                         StagedFileKind kind) {
  auto dir = modpack_staging_dir(root);
  if (!dir) return error::fail(std::move(dir.error()));
  return download_staged_file_in(*dir, url, expected, kind);
}

std::vector<std::string> sweep_staging_dir(const fs::path& dir,
                                           std::chrono::system_clock::time_point now) {
  std::vector<std::string> lines;
  // Opened without creating, so a sweep never makes the folder it is meant to clear.
  auto fd = open_staging_dir(dir, false);
  if (!fd) {
    // The reason is asked afresh from access(), as the error is only matched by kind and its
    // details are text.
    const auto* io = fd.error().get<error::variants::Io>();
    // Nothing staged yet: nothing to say.
    if (io && ::access(dir.c_str(), F_OK) != 0 && errno == ENOENT) return lines;
    lines.push_back(fmt::format("modpack staging: cannot list {} to clear old files: {}",
                                shown(dir), io ? io->details : fd.error().message()));
    return lines;
  }
  // On success the listing owns the descriptor and closedir closes it; only the failure branch
  // closes it by hand.
  DIR* listing = ::fdopendir(*fd);
  if (!listing) {
    lines.push_back(fmt::format("modpack staging: cannot list {} to clear old files: {}",
                                shown(dir), last_error().message()));
    ::close(*fd);
    return lines;
  }
  const auto now_s = std::chrono::time_point_cast<std::chrono::nanoseconds>(now);
  std::size_t removed = 0;
  while (true) {
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // is cleared before each call.
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (!entry) {
      if (errno != 0)
        lines.push_back(
            fmt::format("modpack staging: cannot read {}: {}", shown(dir), last_error().message()));
      break;
    }
    const std::string_view name = entry->d_name;
    if (!util::valid_utf8(name) || !is_staged_file_name(name)) continue;
    struct stat st {};
    // A link is examined itself, not its target, and then fails the regular-file test below.
    if (::fstatat(::dirfd(listing), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // Gone between listing and looking: another sweep or its consumer took it.
      if (errno != ENOENT)
        lines.push_back(
            fmt::format("modpack staging: cannot read {}: {}", shown(dir), last_error().message()));
      continue;
    }
    if (!S_ISREG(st.st_mode)) continue;
    const auto written = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) +
            std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    // A time ahead of `now`, as after the clock was set back, gives no usable age, so the file
    // stays.
    if (written > now_s) continue;
    // The cast drops the fraction: an age of 86,399.999999999 s counts as 86,399 and stays, while
    // exactly 86,400 s goes.
    if (std::chrono::duration_cast<std::chrono::seconds>(now_s - written) < kStagedFileMaxAge)
      continue;
    // Of several sweeps racing for one file, only the one whose unlink succeeds gets true, so the
    // file is counted once.
    const auto outcome = remove_staged_file(dir / std::string(name));
    if (const auto* line = std::get_if<std::string>(&outcome)) {
      lines.push_back(*line);
    } else if (std::get<bool>(outcome)) {
      ++removed;
    }
  }
  ::closedir(listing);
  if (removed > 0)
    lines.push_back(
        fmt::format("modpack staging: removed {} staged file(s) older than a day from {}", removed,
                    shown(dir)));
  return lines;
}

std::variant<bool, std::string> remove_staged_file(const fs::path& path) {
  // unlink takes away a link itself, never its target, and does not remove a folder.
  if (::unlink(path.c_str()) == 0) return true;
  if (errno == ENOENT) return false;
  return fmt::format("modpack staging: could not remove {}: {}", shown(path),
                     last_error().message());
}

bool is_staged_file_name(std::string_view name) {
  const auto dot = name.find('.');
  // A canonical UUID is 32 hex digits and 4 hyphens, so the first dot must sit at index 36. A name
  // with no dot gives npos and fails here too, which keeps the indexing below within bounds.
  if (dot != 36 || dot + 1 >= name.size()) return false;
  for (std::size_t i = 0; i < 36; ++i) {
    const char c = name[i];
    // The hyphens that split the digits into groups of 8, 4, 4, 4 and 12.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

std::optional<fs::path> is_inside_modpack_stage(const data_root::DataRoot& root,
                                                const fs::path& path) {
  auto dir = modpack_staging_dir(root);
  if (!dir) {
    diag::write(fmt::format("modpack staging: {} is kept, the staging folder is unknown: {}",
                            shown(path), dir.error().message()));
    return std::nullopt;
  }
  // The parent must equal the folder component by component, so a subfolder or a detour through
  // ".." does not count as inside. Passing the resulting nullopt to `StagedFileGuard` leaves the
  // file alone.
  if (!path.has_parent_path() || path.parent_path() != *dir) return std::nullopt;
  const std::string name = path.filename().string();
  if (!util::valid_utf8(name) || !is_staged_file_name(name)) return std::nullopt;
  return path;
}

StagedFileGuard::~StagedFileGuard() {
  if (path_) remove_logged(*path_);
}

void start_staging_sweep(const data_root::DataRoot& root) {
  auto dir = modpack_staging_dir(root);
  if (!dir) {
    diag::write(fmt::format("[setup] modpack staging sweep skipped: {}", dir.error().message()));
    return;
  }
  // The thread owns its copy of the path and holds no reference to `root`, so the caller may
  // return at once. If the process ends first, whatever is left waits for a later sweep.
  std::thread([dir = std::move(*dir)] {
    log_lines(sweep_staging_dir(dir, std::chrono::system_clock::now()));
  }).detach();
}

}  // namespace quarnel::mods::modpack
