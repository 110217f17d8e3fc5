/*
 * Turns a release archive held in memory into an installed version and manages the versions beside
 * it. unpack_release_archive fills a new folder, install_into_prefix copies such a folder under
 * versions/ and calls switch_current, and remove_older_versions clears what lies behind the kept
 * pair. New content is built under a temporary name and renamed into place, so that whoever reads
 * `current`, the bin link or the desktop entry finds the old state or the new one. Unpacking works
 * through folder descriptors instead of full paths and hands back its reason for stopping as an
 * optional string, where none means success.
 */
#include "update/prefix.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include <fmt/format.h>

#include "data_root/location/install_prefix.hpp"
#include "platform/shared_library.hpp"
#include "update/check.hpp"
#include "util/uuid.hpp"

namespace quarnel::update {

namespace fs = std::filesystem;

namespace {

Error unpack_failed(std::string details) {
  return error::variants::UpdateInstallFailed{.details = std::move(details)};
}

// Closes its descriptor at the end of the scope, also on the early returns below. A negative value
// stands for a failed open, which callers test. Copying is deleted because two owners would close
// the same number twice, by then perhaps another file's.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// The parts of an archive name after its top-level folder; empty parts and "." dropped.
// None when the name is absolute or holds "..".
std::optional<std::vector<std::string>> parts_of(std::string_view name) {
  if (name.starts_with('/')) return std::nullopt;
  std::vector<std::string> parts;
  while (!name.empty()) {
    const auto slash = name.find('/');
    const std::string_view part = name.substr(0, slash);
    // Without a slash the rest was the last part, and emptying `name` ends the loop.
    // "rel/./bin//quarnel" gives rel, bin, quarnel; "rel/../x" gives none.
    name = slash == std::string_view::npos ? std::string_view{} : name.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::nullopt;
    parts.emplace_back(part);
  }
  return parts;
}

// A link target stays inside when, read from the link's folder, it never climbs above the top.
bool target_stays_inside(std::size_t depth, std::string_view target) {
  if (target.empty() || target.starts_with('/')) return false;
  // `depth` counts the folders between the top and the link. For a link at lib/a.so it is 1:
  // "../bin/x" goes 1, 0, 1, 2 and passes, "../../x" reaches -1 and is refused.
  long level = static_cast<long>(depth);
  while (!target.empty()) {
    const auto slash = target.find('/');
    const std::string_view part = target.substr(0, slash);
    target = slash == std::string_view::npos ? std::string_view{} : target.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    level += part == ".." ? -1 : 1;
    // Tested after every part and not once at the end: "../../a/b/c" from depth 1 ends at 2
    // although it left the top on the way.
    if (level < 0) return false;
  }
  return true;
}

// The folder of `parts` (all but the last) under `top`, made as needed, every step opened with
// O_NOFOLLOW so that no link is ever gone through.
int open_parent(int top, const std::vector<std::string>& parts, std::vector<int>& made) {
  // Working on a copy of `top` lets the loop close the folder it leaves without closing the
  // caller's descriptor. With a single part the copy itself is returned; either way the caller
  // owns the result.
  int dir = ::dup(top);
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    // EEXIST is accepted because several entries share a folder. Whether the existing name really
    // is a folder is settled by openat below, which fails on a link or a file.
    if (::mkdirat(dir, parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
      ::close(dir);
      return -1;
    }
    const int next = ::openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(dir);
    if (next < 0) return -1;
    // The list gets a descriptor of its own, since `dir` is closed in the next round or by the
    // caller.
    made.push_back(::dup(next));
    dir = next;
  }
  return dir;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

// libarchive and what it links (libxml2, ICU, lz4, acl) are opened by the first update that
// unpacks, not by every start of the program. The header gives the types; only these are looked up.
#define QUARNEL_ARCHIVE_FUNCTIONS(X)      \
  X(archive_, read_new)                   \
  X(archive_, read_free)                  \
  X(archive_, read_support_filter_gzip)   \
  X(archive_, read_support_format_tar)    \
  X(archive_, read_support_format_gnutar) \
  X(archive_, read_open_memory)           \
  X(archive_, read_next_header)           \
  X(archive_, read_data_block)            \
  X(archive_, error_string)               \
  X(archive_, entry_pathname)             \
  X(archive_, entry_filetype)             \
  X(archive_, entry_hardlink)             \
  X(archive_, entry_symlink)              \
  X(archive_, entry_perm)

// One function pointer for each name in the list above. `problem` has to be looked at before a
// call through any of them.
struct Libarchive {
  QUARNEL_ARCHIVE_FUNCTIONS(QUARNEL_LIBRARY_SLOT)
  std::string problem;  // why it could not be opened; empty once it is
};

// Opened once and kept for the life of the process.
const Libarchive& libarchive() {
  // The initialiser runs once, on the first call, so a failed opening is remembered as well and
  // not tried again.
  static const Libarchive lib = [] {
    platform::SharedLibrary library("libarchive.so.13");
    Libarchive functions;
    QUARNEL_ARCHIVE_FUNCTIONS(QUARNEL_LIBRARY_FIND)
    if (!library.usable()) functions.problem = "archive library unavailable: " + library.problem();
    return functions;
  }();
  return lib;
}

// libarchive leaves the message null for some damage; a bad archive still gets a reason.
std::string archive_problem(const Libarchive& la, archive* a) {
  const char* why = la.error_string(a);
  return std::string("archive: ") + (why && *why ? why : "damaged or unreadable archive");
}

struct ArchiveFree {
  void operator()(archive* a) const { libarchive().read_free(a); }
};

// Creates the entries below `top` in archive order. On failure, what was already written stays,
// and unpack_release_archive removes the folder. `bytes` has to outlive the reader, which reads
// straight from that memory.
std::optional<std::string> unpack(std::string_view bytes, int top) {
  const Libarchive& la = libarchive();
  if (!la.problem.empty()) return la.problem;
  std::unique_ptr<archive, ArchiveFree> a(la.read_new());
  la.read_support_filter_gzip(a.get());
  la.read_support_format_tar(a.get());
  la.read_support_format_gnutar(a.get());
  if (la.read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return archive_problem(la, a.get());
  }
  std::optional<std::string> root_folder;
  std::vector<int> dirs;  // every folder touched, flushed at the end
  // Declared after `dirs`, so it is destroyed first and still finds the vector, on early returns
  // as well.
  struct DirsClose {
    std::vector<int>& d;
    ~DirsClose() {
      for (int fd : d) ::close(fd);
    }
  } closer{dirs};
  archive_entry* entry = nullptr;
  while (true) {
    const int r = la.read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    // A mere warning from the reader ends the unpacking just as an error does.
    if (r != ARCHIVE_OK) return archive_problem(la, a.get());
    const char* raw_name = la.entry_pathname(entry);
    const std::string name = raw_name ? raw_name : "";
    auto parts = parts_of(name);
    if (!parts || parts->empty()) return fmt::format("unsafe archive entry: {}", name);
    // The first entry fixes the top-level folder. After "rel/bin/x", an entry "rel/lib/y" becomes
    // lib/y under `top`, while "other/z" is refused.
    if (!root_folder) root_folder = parts->front();
    if (parts->front() != *root_folder) {
      return fmt::format("archive has more than one top-level folder: {}", name);
    }
    parts->erase(parts->begin());
    const mode_t type = la.entry_filetype(entry);
    // A hard link is told by its target name and not by the file type, so it needs a test ahead of
    // the type branches.
    if (la.entry_hardlink(entry)) return fmt::format("unsafe archive entry: {}", name);
    // No parts are left for the top-level folder's own entry. It stands for `top`, which exists
    // already.
    if (parts->empty()) {
      if (type != AE_IFDIR) return fmt::format("unsafe archive entry: {}", name);
      continue;
    }
    const int parent = open_parent(top, *parts, dirs);
    if (parent < 0) return fmt::format("unsafe archive entry: {}", name);
    Fd parent_fd(parent);
    const char* leaf = parts->back().c_str();
    if (type == AE_IFDIR) {
      if (::mkdirat(parent, leaf, 0755) != 0 && errno != EEXIST) {
        return fmt::format("create {}: {}", joined(*parts), std::strerror(errno));
      }
      const int d = ::openat(parent, leaf, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (d < 0) return fmt::format("unsafe archive entry: {}", name);
      dirs.push_back(d);
    } else if (type == AE_IFLNK) {
      const char* target = la.entry_symlink(entry);
      // The link's own name is not a folder to climb out of, hence the minus one.
      if (!target || !target_stays_inside(parts->size() - 1, target)) {
        return fmt::format("unsafe archive entry: {}", name);
      }
      if (::symlinkat(target, parent, leaf) != 0) {
        return fmt::format("create {}: {}", joined(*parts), std::strerror(errno));
      }
    } else if (type == AE_IFREG) {
      // Write access for group and others and the setuid and setgid bits fall away: 0775 and 04755
      // both become 0755.
      const mode_t mode = la.entry_perm(entry) & 0755;
      // O_EXCL makes a file name that appears twice fail, and it also refuses a link standing at
      // that name.
      Fd out(::openat(parent, leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      mode | 0600));
      if (out.fd < 0) return fmt::format("create {}: {}", joined(*parts), std::strerror(errno));
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      la_int64_t written = 0;
      while (true) {
        const int got = la.read_data_block(a.get(), &block, &size, &offset);
        if (got == ARCHIVE_EOF) break;
        if (got != ARCHIVE_OK) return archive_problem(la, a.get());
        // Blocks have to follow each other without a gap: after a first block of 4096 bytes the
        // next must start at 4096.
        if (offset != written) return fmt::format("sparse archive entry: {}", name);
        const char* p = static_cast<const char*>(block);
        std::size_t left = size;
        while (left > 0) {
          // write may take less than it was given, so the loop moves on by what was taken.
          const ssize_t n = ::write(out.fd, p, left);
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) return fmt::format("write {}: {}", joined(*parts), std::strerror(errno));
          p += n;
          left -= static_cast<std::size_t>(n);
        }
        written += static_cast<la_int64_t>(size);
      }
      // Sets the exact mode, since 0600 was added at creation and the umask may have cut bits. It
      // comes before fsync so that the flush covers the mode too.
      if (::fchmod(out.fd, mode) != 0 || ::fsync(out.fd) != 0) {
        return fmt::format("flush {}: {}", joined(*parts), std::strerror(errno));
      }
    } else {
      return fmt::format("unsafe archive entry: {}", name);
    }
  }
  if (!root_folder) return std::string("archive is empty");
  // The files were flushed one by one above; flushing the folders makes their names last as well,
  // and this has to wait until no more entries are added.
  for (int fd : dirs) ::fsync(fd);
  ::fsync(top);
  return std::nullopt;
}

void fsync_folder(const fs::path& folder) {
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.fd >= 0) ::fsync(fd.fd);
}

}  // namespace

std::optional<RunningPrefix> prefix_of_executable(const fs::path& exe) {
  auto root = data_root::install_prefix_of(exe);
  if (!root) return std::nullopt;
  // The version is the name two folders above the program: /opt/q/versions/1.4.0/bin/quarnel gives
  // 1.4.0. `current` is not asked, as it may name another version by now.
  return RunningPrefix{.root = std::move(*root),
                       .version = exe.parent_path().parent_path().filename().string()};
}

std::optional<std::string> current_version(const fs::path& prefix) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(prefix / "current", ec);
  if (ec) return std::nullopt;
  // A relative target of the form versions/<name> is required; an absolute one, or
  // versions/1.4.0/bin, gives none.
  if (target.parent_path() != "versions") return std::nullopt;
  return target.filename().string();
}

Result<void> switch_current(const fs::path& prefix, std::string_view version) {
  const fs::path fresh = prefix / (".current-" + util::random_uuid_v4());
  std::error_code ec;
  // The target is relative, so the link still holds when the whole prefix is moved. The version's
  // folder should be in place before the call, as creating a link does not look at its target.
  fs::create_symlink(fs::path("versions") / std::string(version), fresh, ec);
  if (ec) return error::fail(error::io_error(fresh.string(), ec));
  // rename replaces an existing link in one step; removing and making it anew would leave a moment
  // without `current`.
  fs::rename(fresh, prefix / "current", ec);
  if (ec) {
    fs::remove(fresh);
    return error::fail(error::io_error((prefix / "current").string(), ec));
  }
  fsync_folder(prefix);
  return {};
}

Result<void> unpack_release_archive(std::string_view archive, const fs::path& destination) {
  // mkdir fails when the destination exists, and this return comes before the clean-up, so a
  // folder made by someone else is left alone. Mode 0700 keeps other users out until the unpacking
  // is done and fchmod opens it.
  if (::mkdir(destination.c_str(), 0700) != 0) {
    return error::fail(
        error::io_error(destination.string(), std::error_code(errno, std::generic_category())));
  }
  std::optional<std::string> failure;
  {
    Fd top(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    failure =
        top.fd < 0 ? std::optional<std::string>(std::strerror(errno)) : unpack(archive, top.fd);
    if (!failure && ::fchmod(top.fd, 0755) != 0) failure = std::strerror(errno);
  }
  if (failure) {
    std::error_code ignored;
    fs::remove_all(destination, ignored);
    return error::fail(unpack_failed(std::move(*failure)));
  }
  return {};
}

Result<void> install_into_prefix(const fs::path& from, const fs::path& prefix,
                                 std::string_view version, const fs::path& home,
                                 const fs::path& data_home) {
  std::error_code ec;
  const fs::path versions = prefix / "versions";
  fs::create_directories(versions, ec);
  if (ec) return error::fail(error::io_error(versions.string(), ec));
  const fs::path target = versions / std::string(version);
  // A folder of this version that is not current may be left from an earlier attempt, so it is
  // dropped and copied again. The current one is kept, as it may be running, and the copy is
  // skipped.
  if (current_version(prefix) != version) fs::remove_all(target, ec);
  if (!fs::exists(target)) {
    const fs::path incoming = versions / (".incoming-" + util::random_uuid_v4());
    // The temporary name lies beside the target, so the rename stays on one file system and
    // versions/<version> appears with its copy complete.
    fs::copy(from, incoming, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
      fs::remove_all(incoming);
      return error::fail(error::io_error(incoming.string(), ec));
    }
    fs::rename(incoming, target, ec);
    if (ec) return error::fail(error::io_error(target.string(), ec));
  }
  if (auto switched = switch_current(prefix, version); !switched) return switched;

  const fs::path bin = home / ".local" / "bin";
  fs::create_directories(bin, ec);
  const fs::path link_tmp = bin / (".quarnel-" + util::random_uuid_v4());
  // The link goes through `current`, so a later switch changes what it starts without touching it.
  // If `bin` could not be made, the failure shows here.
  fs::create_symlink(prefix / "current" / "bin" / "quarnel", link_tmp, ec);
  if (!ec) fs::rename(link_tmp, bin / "quarnel", ec);
  if (ec) return error::fail(error::io_error((bin / "quarnel").string(), ec));

  const fs::path apps = data_home / "applications";
  fs::create_directories(apps, ec);
  const std::string entry = fmt::format(
      "[Desktop Entry]\nType=Application\nName=Quarnel\nExec={} %U\nTerminal=false\n"
      "Categories=Game;\n",
      (prefix / "current" / "bin" / "quarnel").string());
  const fs::path desktop_tmp = apps / (".quarnel-" + util::random_uuid_v4());
  {
    Fd out(::open(desktop_tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (out.fd < 0 ||
        ::write(out.fd, entry.data(), entry.size()) != static_cast<ssize_t>(entry.size())) {
      return error::fail(
          error::io_error(desktop_tmp.string(), std::error_code(errno, std::generic_category())));
    }
  }
  fs::rename(desktop_tmp, apps / "quarnel.desktop", ec);
  if (ec) return error::fail(error::io_error((apps / "quarnel.desktop").string(), ec));
  return {};
}

void remove_older_versions(const fs::path& prefix, std::string_view keep_current,
                           std::string_view keep_previous) {
  const auto previous = parse_release_version(keep_previous);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(prefix / "versions", ec)) {
    const std::string name = entry.path().filename().string();
    if (name == keep_current || name == keep_previous) continue;
    const auto version = parse_release_version(name);
    // Only release folders older than the kept previous one go; anything else is left alone.
    if (!version || !previous || !(*version < *previous)) continue;
    std::error_code ignored;
    fs::remove_all(entry.path(), ignored);
  }
}

}  // namespace quarnel::update
