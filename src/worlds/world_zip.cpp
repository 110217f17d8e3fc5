#include "worlds/world_zip.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "data_root/data_root.hpp"
#include "data_root/folder_actions.hpp"
#include "diag/diag.hpp"
#include "instances/paths/tree_listing.hpp"
#include "platform/fs_entry.hpp"
#include "util/libzip_open.hpp"
#include "util/lossy_utf8.hpp"
#include "util/utf8.hpp"
#include "util/uuid.hpp"
#include "util/write_all.hpp"
#include "worlds/world_list.hpp"

namespace quarnel::worlds {
namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

constexpr std::string_view kEncrypted = "unsupported Zip archive: Password required to decrypt file";
constexpr std::string_view kMethod = "unsupported Zip archive: Compression method not supported";

Error io_at(const fs::path& path, std::string details) {
  return v::Io{.path = path.string(), .details = std::move(details)};
}

std::string slashes(std::string_view name) {
  std::string out(name);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// An archive opened for reading; the descriptor is ours so an unreadable file is an Io error.
struct ZipReader {
  zip_t* archive = nullptr;
  ~ZipReader() {
    if (archive) zip_discard(archive);
  }
};

// Opens `path`: Io when the file cannot be opened, else the reader's text when it is no archive.
tl::expected<void, std::variant<Error, std::string>> open_reader(const fs::path& path, ZipReader& out,
                                                                 int flags = 0) {
  auto opened = util::open_zip_file(path, flags);
  if (!opened) {
    if (opened.error().os) return tl::unexpected(io_at(path, platform::os_error_text(opened.error().os)));
    return tl::unexpected(std::move(opened.error().text));
  }
  out.archive = *opened;
  return {};
}

struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// One entry opened for reading, with what its directory declares.
struct OpenEntry {
  zip_stat_t st;
  std::unique_ptr<zip_file_t, ZipFileCloser> file;
  std::uint64_t declared() const { return (st.valid & ZIP_STAT_SIZE) ? st.size : 0; }
};

// The check every entry passes before anything is done with it: its directory record reads, it
// is neither encrypted nor of another method than stored and deflate, and its local header
// opens. Failure: "entry {i}: {the reader's text}".
tl::expected<OpenEntry, std::string> open_entry(zip_t* archive, zip_uint64_t i) {
  OpenEntry entry;
  zip_stat_init(&entry.st);
  const auto failed = [&](std::string_view text) { return tl::unexpected(fmt::format("entry {}: {}", i, text)); };
  if (zip_stat_index(archive, i, 0, &entry.st) != 0) return failed(zip_strerror(archive));
  const zip_stat_t& st = entry.st;
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) return failed(kEncrypted);
  if ((st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE)
    return failed(kMethod);
  entry.file.reset(zip_fopen_index(archive, i, 0));
  if (!entry.file) return failed(zip_strerror(archive));
  return entry;
}

bool unsafe_name(std::string_view name) {
  if (name.starts_with('/') || name.starts_with('\\') || name.find(':') != std::string_view::npos) return true;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = name.find_first_of("/\\", start);
    const std::string_view part = name.substr(start, end == std::string_view::npos ? end : end - start);
    if (part == "..") return true;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

// The folder fd of `dest`/`parts...`, each made when missing and opened without following a link.
tl::expected<int, Error> open_dirs(int dest_fd, const fs::path& dest, const std::vector<std::string>& parts) {
  int fd = ::dup(dest_fd);
  if (fd < 0) return tl::unexpected(io_at(dest, errno_text(errno)));
  fs::path at = dest;
  for (const auto& part : parts) {
    at /= part;
    if (::mkdirat(fd, part.c_str(), 0755) != 0 && errno != EEXIST) {
      const int err = errno;
      ::close(fd);
      return tl::unexpected(io_at(at, errno_text(err)));
    }
    const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int err = errno;
    ::close(fd);
    if (next < 0) return tl::unexpected(io_at(at, errno_text(err)));
    fd = next;
  }
  return fd;
}

// The last folder an entry went into, kept open: entries of one folder follow one another, so
// most need no walk from the destination.
class FolderCache {
 public:
  FolderCache(int dest_fd, const fs::path& dest) : dest_fd_(dest_fd), dest_(dest) {}
  ~FolderCache() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderCache(const FolderCache&) = delete;
  FolderCache& operator=(const FolderCache&) = delete;

  tl::expected<int, Error> open(std::vector<std::string> parts) {
    if (fd_ >= 0 && parts == parts_) return fd_;
    auto fd = open_dirs(dest_fd_, dest_, parts);
    if (!fd) return fd;
    if (fd_ >= 0) ::close(fd_);
    fd_ = *fd;
    parts_ = std::move(parts);
    return fd_;
  }

 private:
  int dest_fd_;
  const fs::path& dest_;
  int fd_ = -1;
  std::vector<std::string> parts_;
};

// The "/"-separated parts of a name, empty and "." parts dropped. A "\" stays part of a name.
std::vector<std::string> name_parts(std::string_view name) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = name.find('/', start);
    const std::string_view part = name.substr(start, end == std::string_view::npos ? end : end - start);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

std::string archive_filename(const fs::path& archive) {
  const std::string name = archive.filename().string();
  return name.empty() || !util::valid_utf8(name) ? "?" : name;
}

}  // namespace

Result<void> zip_dir_recursive(util::ZipWriter& zip, const fs::path& folder, std::string_view prefix) {
  const std::string dir_name = slashes(prefix) + "/";
  if (auto added = zip.add_dir(dir_name); !added) return error::fail(io_at(folder, "zip dir: " + added.error()));
  auto listing = instances::read_dir_entries(folder, false, false);
  if (!listing) return error::fail(io_at(folder, platform::os_error_text(listing.error().code)));
  for (const auto& entry : *listing) {
    const std::string rel = std::string(prefix) + "/" + util::lossy_utf8(entry.name);
    const fs::path path = folder / entry.name;
    switch (entry.kind) {
      case instances::DirEntryKind::Link: break;
      case instances::DirEntryKind::Dir:
        if (auto done = zip_dir_recursive(zip, path, rel); !done) return done;
        break;
      case instances::DirEntryKind::File:
        if (auto added = zip.add_file(slashes(rel), path); !added)
          return error::fail(io_at(path, "zip start: " + added.error()));
        break;
    }
  }
  return {};
}

Result<void> write_world_zip(const fs::path& source, const fs::path& destination, std::string_view root_name) {
  auto zip = util::ZipWriter::create(destination, false);
  if (!zip) return error::fail(io_at(destination, zip.error()));
  if (auto done = zip_dir_recursive(*zip, source, root_name); !done) return done;
  if (auto done = zip->finish(); !done) {
    // Files are opened while the archive is written: one that cannot be read is named itself.
    if (!done.error().source.empty())
      return error::fail(io_at(done.error().source, platform::os_error_text(done.error().error)));
    return error::fail(io_at(destination, "zip finish: " + done.error().text));
  }
  return {};
}

namespace {

// Every entry of `archive` read to its end, so its CRC is checked, under the caps; written into
// `destination` when it is given.
Result<void> read_zip_checked(const fs::path& archive, const fs::path* destination, std::uint64_t entry_cap,
                              std::uint64_t total_cap) {
  const std::string filename = archive_filename(archive);
  const auto corrupt = [&](std::string details) {
    return error::fail(v::BackupCorrupt{.filename = filename, .details = std::move(details)});
  };
  ZipReader reader;
  if (auto opened = open_reader(archive, reader); !opened) {
    if (auto* e = std::get_if<Error>(&opened.error())) return error::fail(std::move(*e));
    return corrupt("open: " + std::get<std::string>(opened.error()));
  }
  const fs::path none;
  const fs::path& dest = destination ? *destination : none;
  const int dest_fd = destination ? ::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -2;
  if (dest_fd == -1) return error::fail(io_at(dest, errno_text(errno)));
  struct CloseDest {
    int fd;
    ~CloseDest() {
      if (fd >= 0) ::close(fd);
    }
  } close_dest{dest_fd};
  FolderCache folders(dest_fd, dest);

  const zip_int64_t count = zip_get_num_entries(reader.archive, 0);
  std::uint64_t total = 0;
  std::vector<char> chunk(65536);
  for (zip_int64_t signed_i = 0; signed_i < count; ++signed_i) {
    const auto i = static_cast<zip_uint64_t>(signed_i);
    auto entry = open_entry(reader.archive, i);
    if (!entry) return corrupt(std::move(entry.error()));
    const char* raw_name = zip_get_name(reader.archive, i, ZIP_FL_ENC_RAW);
    if (!raw_name) return corrupt(fmt::format("entry {}: {}", i, zip_strerror(reader.archive)));
    const std::string name = util::zip_name_text(raw_name);
    if (unsafe_name(name)) return corrupt("unsafe path: " + name);
    const auto target = [&] { return dest / name; };
    const bool folder = name.empty() || name.ends_with('/') || name.ends_with('\\');
    auto parts = name_parts(name);
    if (folder || parts.empty()) {
      // Kept open: the folder's own entries usually come next.
      if (!destination) continue;
      if (auto fd = folders.open(std::move(parts)); !fd) return error::fail(std::move(fd.error()));
      continue;
    }
    if (entry->declared() > entry_cap)
      return corrupt(fmt::format("entry {} exceeds per-file cap ({} bytes)", name, entry_cap));
    if (add_saturating(total, entry->declared()) > total_cap)
      return corrupt(fmt::format("archive exceeds aggregate cap ({} bytes)", total_cap));
    int out = -1;
    if (destination) {
      const std::string leaf = parts.back();
      parts.pop_back();
      auto parent = folders.open(std::move(parts));
      if (!parent) return error::fail(std::move(parent.error()));
      out = ::openat(*parent, leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (out < 0) return error::fail(io_at(target(), errno_text(errno)));
    }
    struct CloseOut {
      int fd;
      ~CloseOut() {
        if (fd >= 0) ::close(fd);
      }
    } close_out{out};
    zip_file_t* file = entry->file.get();
    std::uint64_t written = 0;
    while (true) {
      const zip_int64_t n = zip_fread(file, chunk.data(), chunk.size());
      if (n < 0) return corrupt(fmt::format("read {}: {}", name, zip_file_strerror(file)));
      if (n == 0) break;
      // The declared size may lie: the caps hold for what really comes out, before it is written.
      written = add_saturating(written, static_cast<std::uint64_t>(n));
      total = add_saturating(total, static_cast<std::uint64_t>(n));
      if (written > entry_cap) return corrupt(fmt::format("entry {} exceeds per-file cap ({} bytes)", name, entry_cap));
      if (total > total_cap) return corrupt(fmt::format("archive exceeds aggregate cap ({} bytes)", total_cap));
      if (out >= 0 && !util::write_all(out, std::string_view(chunk.data(), static_cast<std::size_t>(n))))
        return error::fail(io_at(target(), errno_text(errno)));
    }
    close_out.fd = -1;
    if (out >= 0 && ::close(out) != 0) return error::fail(io_at(target(), errno_text(errno)));
  }
  return {};
}

}  // namespace

Result<void> extract_zip_checked(const fs::path& archive, const fs::path& destination, std::uint64_t entry_cap,
                                 std::uint64_t total_cap) {
  return read_zip_checked(archive, &destination, entry_cap, total_cap);
}

Result<void> test_zip_checked(const fs::path& archive, std::uint64_t entry_cap, std::uint64_t total_cap) {
  return read_zip_checked(archive, nullptr, entry_cap, total_cap);
}

Result<void> prescan_archive(const fs::path& archive, std::uint64_t entry_cap, std::uint64_t total_cap,
                             const PrescanErrors& errors) {
  const auto invalid = [&](std::string details) { return error::fail(errors.invalid(std::move(details))); };
  ZipReader reader;
  // The consistency check compares every local header with the directory without inflating.
  if (auto opened = open_reader(archive, reader, ZIP_CHECKCONS); !opened) {
    if (auto* e = std::get_if<Error>(&opened.error())) return error::fail(std::move(*e));
    return invalid("open: " + std::get<std::string>(opened.error()));
  }
  const zip_int64_t count = zip_get_num_entries(reader.archive, 0);
  std::uint64_t total = 0;
  for (zip_int64_t signed_i = 0; signed_i < count; ++signed_i) {
    auto entry = open_entry(reader.archive, static_cast<zip_uint64_t>(signed_i));
    if (!entry) return invalid(std::move(entry.error()));
    if (errors.refuse_links) {
      zip_uint8_t opsys = 0;
      zip_uint32_t attributes = 0;
      if (zip_file_get_external_attributes(reader.archive, static_cast<zip_uint64_t>(signed_i), 0, &opsys,
                                           &attributes) == 0 &&
          opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK)
        return invalid(fmt::format("entry {}: symbolic link", signed_i));
    }
    const std::uint64_t declared = entry->declared();
    if (declared > entry_cap)
      return error::fail(errors.too_large(static_cast<double>(declared), static_cast<double>(entry_cap)));
    total = add_saturating(total, declared);
    if (total > total_cap)
      return error::fail(errors.too_large(static_cast<double>(total), static_cast<double>(total_cap)));
  }
  return {};
}

Result<void> prescan_server_archive(const fs::path& archive, std::uint64_t entry_cap, std::uint64_t total_cap) {
  static constexpr PrescanErrors kServer{
      .invalid = [](std::string details) -> Error { return v::ServerImportInvalidArchive{.details = std::move(details)}; },
      .too_large = [](double size, double cap) -> Error { return v::ServerImportTooLarge{.size = size, .cap = cap}; },
      .refuse_links = true};
  return prescan_archive(archive, entry_cap, total_cap, kServer);
}

Result<void> restore_server_backup_files(const fs::path& data_root, const util::SafeName& server_id,
                                         std::string_view backup_name, std::uint64_t entry_cap,
                                         std::uint64_t total_cap) {
  if (backup_name.empty() || backup_name == "." || backup_name == ".." ||
      backup_name.find_first_of("/\\:") != std::string_view::npos) {
    return error::fail(v::Io{.path = "<backup>", .details = "invalid filename"});
  }
  const data_root::ServerPaths paths = data_root::server_paths(data_root, server_id);
  const fs::path backup = paths.dir / "backups" / std::string(backup_name);
  std::error_code ec;
  // A link is no backup: what it points at may lie anywhere.
  if (!fs::is_regular_file(fs::symlink_status(backup, ec))) return error::fail(io_at(backup, "backup not found"));

  // Unpacked beside runtime/ and swapped in, so the live folder is never emptied before the
  // backup has come out whole; bounded by what the volume has free.
  auto free_bytes = data_root::data_folder_free_bytes(data_root);
  if (!free_bytes) return error::fail(std::move(free_bytes.error()));
  const std::uint64_t cap = std::min(total_cap, restore_unpack_cap(*free_bytes));
  const std::string token = util::random_uuid_v4();
  const fs::path stage = paths.dir / (".runtime-restore-" + token);
  const fs::path parked = paths.dir / (".runtime-old-" + token);
  if (!fs::create_directory(stage, ec) || ec) return error::fail(io_at(stage, platform::os_error_text(ec)));
  const auto drop_stage = [&] {
    std::error_code ignored;
    fs::remove_all(stage, ignored);
  };
  if (auto done = extract_zip_checked(backup, stage, entry_cap, cap); !done) {
    drop_stage();
    if (const auto* c = done.error().get<v::BackupCorrupt>())
      return error::fail(v::Io{.path = "<backup>", .details = "corrupt: " + c->details});
    return done;
  }
  const bool had_runtime = fs::symlink_status(paths.runtime, ec).type() != fs::file_type::not_found;
  if (had_runtime) {
    if (auto err = platform::rename_no_replace(paths.runtime, parked)) {
      drop_stage();
      return error::fail(io_at(paths.runtime, platform::os_error_text(err)));
    }
  }
  if (auto err = platform::rename_no_replace(stage, paths.runtime)) {
    if (had_runtime) (void)platform::rename_no_replace(parked, paths.runtime);
    drop_stage();
    return error::fail(io_at(paths.runtime, platform::os_error_text(err)));
  }
  if (had_runtime) {
    fs::remove_all(parked, ec);
    if (ec) diag::write(fmt::format("server restore: could not remove the old runtime {}: {}", parked.string(), ec.message()));
  }
  return {};
}

}  // namespace quarnel::worlds
