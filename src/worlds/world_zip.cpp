#include "worlds/world_zip.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "data_root/data_root.hpp"
#include "data_root/folders/folder_actions.hpp"
#include "diag/diag.hpp"
#include "instances/paths/tree_listing.hpp"
#include "mods/store.hpp"
#include "platform/background_removal.hpp"
#include "platform/fs_entry.hpp"
#include "util/libzip_open.hpp"
#include "util/lossy_utf8.hpp"
#include "util/record_writer.hpp"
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
// Threads a restore unpacks with, each on its own handle of the archive.
constexpr unsigned kRestoreWorkers = 4;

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

std::optional<std::string> entry_name_problem(std::string_view name) {
  if (name.size() > kMaxEntryNameBytes)
    return fmt::format("name of {} bytes, more than {}", name.size(), kMaxEntryNameBytes);
  std::size_t depth = 0;
  bool in_part = false;
  for (const char c : name) {
    const bool separator = c == '/' || c == '\\';
    if (!separator && !in_part) ++depth;
    in_part = !separator;
  }
  if (depth > kMaxEntryDepth) return fmt::format("name {} levels deep, more than {}", depth, kMaxEntryDepth);
  return std::nullopt;
}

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

// A file entry to read, with where it goes.
struct FileEntry {
  zip_uint64_t index = 0;
  std::string name;
  std::vector<std::string> parts;  // the folders, then the leaf
  std::uint64_t declared = 0;
};

// What the readers share: the caps as bytes come out, the first failure, the stop.
struct ReadState {
  std::uint64_t entry_cap = 0;
  std::uint64_t total_cap = 0;
  std::atomic<std::uint64_t> total{0};
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::optional<Error> failure;
  std::size_t failed_at = SIZE_MAX;  // the order index of the failure kept
  // Keeps the failure of the earliest entry, so what is reported does not hang on thread timing.
  void fail(std::size_t order, Error e) {
    std::lock_guard lock(mutex);
    if (!failure || order < failed_at) {
      failure = std::move(e);
      failed_at = order;
    }
    stop = true;
  }
};

// Reads the entries `order[i]` that `next` hands out through its own handle on the archive,
// writing each into `dest` when `dest_fd` is open; files written are added to `written`.
void read_entries(const fs::path& archive, const std::vector<FileEntry>& entries, const std::vector<std::size_t>& order,
                  std::atomic<std::size_t>& next, int dest_fd, const fs::path& dest, ReadState& state,
                  const std::function<Error(std::string)>& corrupt, std::vector<fs::path>* written) {
  ZipReader reader;
  if (auto opened = open_reader(archive, reader); !opened) {
    if (auto* e = std::get_if<Error>(&opened.error())) state.fail(0, std::move(*e));
    else state.fail(0, corrupt("open: " + std::get<std::string>(opened.error())));
    return;
  }
  FolderCache folders(dest_fd, dest);
  std::vector<char> chunk(65536);
  while (!state.stop.load(std::memory_order_relaxed)) {
    const std::size_t at = next.fetch_add(1);
    if (at >= order.size()) return;
    const FileEntry& e = entries[order[at]];
    const auto fail = [&](Error err) { state.fail(order[at], std::move(err)); };
    auto entry = open_entry(reader.archive, e.index);
    if (!entry) return fail(corrupt(std::move(entry.error())));
    const auto target = [&] { return dest / e.name; };
    int out = -1;
    if (dest_fd >= 0) {
      auto parent = folders.open(std::vector<std::string>(e.parts.begin(), e.parts.end() - 1));
      if (!parent) return fail(std::move(parent.error()));
      out = ::openat(*parent, e.parts.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (out < 0) return fail(io_at(target(), errno_text(errno)));
    }
    struct CloseOut {
      int fd;
      ~CloseOut() {
        if (fd >= 0) ::close(fd);
      }
    } close_out{out};
    zip_file_t* file = entry->file.get();
    std::uint64_t written_bytes = 0;
    while (true) {
      if (state.stop.load(std::memory_order_relaxed)) return;
      const zip_int64_t n = zip_fread(file, chunk.data(), chunk.size());
      if (n < 0) return fail(corrupt(fmt::format("read {}: {}", e.name, zip_file_strerror(file))));
      if (n == 0) break;
      // The declared size may lie: the caps hold for what really comes out, before it is written.
      const auto got = static_cast<std::uint64_t>(n);
      written_bytes = add_saturating(written_bytes, got);
      const std::uint64_t total = add_saturating(state.total.fetch_add(got), got);
      if (written_bytes > state.entry_cap)
        return fail(corrupt(fmt::format("entry {} exceeds per-file cap ({} bytes)", e.name, state.entry_cap)));
      if (total > state.total_cap)
        return fail(corrupt(fmt::format("archive exceeds aggregate cap ({} bytes)", state.total_cap)));
      if (out >= 0 && !util::write_all(out, std::string_view(chunk.data(), static_cast<std::size_t>(n))))
        return fail(io_at(target(), errno_text(errno)));
    }
    // The disk starts on it now, so a flush at the end has little left to wait for.
    if (out >= 0 && written) ::sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE);
    close_out.fd = -1;
    if (out >= 0 && ::close(out) != 0) return fail(io_at(target(), errno_text(errno)));
    if (written) written->push_back(target());
  }
}

// Every entry of `archive` read to its end, so its CRC is checked, under the caps; written into
// `destination` when it is given. The directory is checked first (names, methods, declared
// sizes), folders made in archive order, then the files read on `workers` threads, the biggest
// first; two entries of one name are read in archive order, on one thread.
Result<void> read_zip_checked(const fs::path& archive, const fs::path* destination, std::uint64_t entry_cap,
                              std::uint64_t total_cap, unsigned workers, ExtractedTree* tree) {
  const std::string filename = archive_filename(archive);
  const auto corrupt_error = [&](std::string details) -> Error {
    return v::BackupCorrupt{.filename = filename, .details = std::move(details)};
  };
  const auto corrupt = [&](std::string details) { return error::fail(corrupt_error(std::move(details))); };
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

  const zip_int64_t count = zip_get_num_entries(reader.archive, 0);
  // Every name is held to the limits before the first folder is made.
  for (zip_int64_t signed_i = 0; signed_i < count; ++signed_i) {
    const char* raw_name = zip_get_name(reader.archive, static_cast<zip_uint64_t>(signed_i), ZIP_FL_ENC_RAW);
    if (!raw_name) continue;  // the walk below reports it
    if (auto problem = entry_name_problem(util::zip_name_text(raw_name)))
      return corrupt(fmt::format("entry {}: {}", signed_i, *problem));
  }
  std::vector<FileEntry> files;
  std::set<std::string> folder_names;
  bool repeated = false;
  {
    FolderCache folders(dest_fd, dest);
    std::set<std::string> file_names;
    std::uint64_t declared_total = 0;
    for (zip_int64_t signed_i = 0; signed_i < count; ++signed_i) {
      const auto i = static_cast<zip_uint64_t>(signed_i);
      auto entry = open_entry(reader.archive, i);
      if (!entry) return corrupt(std::move(entry.error()));
      const char* raw_name = zip_get_name(reader.archive, i, ZIP_FL_ENC_RAW);
      if (!raw_name) return corrupt(fmt::format("entry {}: {}", i, zip_strerror(reader.archive)));
      std::string name = util::zip_name_text(raw_name);
      if (unsafe_name(name)) return corrupt("unsafe path: " + name);
      const bool folder = name.empty() || name.ends_with('/') || name.ends_with('\\');
      auto parts = name_parts(name);
      const auto note_folders = [&](std::size_t depth) {
        std::string at;
        for (std::size_t k = 0; k < depth; ++k) {
          at += (k ? "/" : "") + parts[k];
          folder_names.insert(at);
        }
      };
      if (folder || parts.empty()) {
        note_folders(parts.size());
        if (!destination) continue;
        if (auto fd = folders.open(std::move(parts)); !fd) return error::fail(std::move(fd.error()));
        continue;
      }
      if (entry->declared() > entry_cap)
        return corrupt(fmt::format("entry {} exceeds per-file cap ({} bytes)", name, entry_cap));
      declared_total = add_saturating(declared_total, entry->declared());
      if (declared_total > total_cap) return corrupt(fmt::format("archive exceeds aggregate cap ({} bytes)", total_cap));
      note_folders(parts.size() - 1);
      std::string joined;
      for (const auto& part : parts) joined += "/" + part;
      if (!file_names.insert(std::move(joined)).second) repeated = true;
      files.push_back({.index = i, .name = std::move(name), .parts = std::move(parts), .declared = entry->declared()});
    }
  }

  // Big entries first, so no thread is left with one at the end; the rest in archive order, so
  // the entries of one folder mostly go through one open folder.
  constexpr std::uint64_t kBig = 4ull << 20;
  std::vector<std::size_t> order(files.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_partition(order.begin(), order.end(), [&](std::size_t k) { return files[k].declared >= kBig; });
  const auto big_end = std::find_if(order.begin(), order.end(), [&](std::size_t k) { return files[k].declared < kBig; });
  std::stable_sort(order.begin(), big_end, [&](std::size_t a, std::size_t b) { return files[a].declared > files[b].declared; });

  ReadState state;
  state.entry_cap = entry_cap;
  state.total_cap = total_cap;
  std::atomic<std::size_t> next{0};
  const std::size_t threads = repeated ? 1 : std::clamp<std::size_t>(workers, 1, std::max<std::size_t>(files.size(), 1));
  std::vector<std::vector<fs::path>> written(threads);
  {
    std::vector<std::jthread> running;
    for (std::size_t t = 1; t < threads; ++t)
      running.emplace_back([&, t] {
        read_entries(archive, files, order, next, dest_fd, dest, state, corrupt_error, tree ? &written[t] : nullptr);
      });
    read_entries(archive, files, order, next, dest_fd, dest, state, corrupt_error, tree ? &written[0] : nullptr);
  }
  if (state.failure) return error::fail(std::move(*state.failure));
  if (tree) {
    for (auto& w : written) tree->files.insert(tree->files.end(), w.begin(), w.end());
    tree->folders.push_back(dest);
    for (const auto& f : folder_names) tree->folders.push_back(dest / f);
  }
  return {};
}

}  // namespace

Result<void> extract_zip_checked(const fs::path& archive, const fs::path& destination, std::uint64_t entry_cap,
                                 std::uint64_t total_cap, unsigned workers, ExtractedTree* tree) {
  return read_zip_checked(archive, &destination, entry_cap, total_cap, workers, tree);
}

Result<void> test_zip_checked(const fs::path& archive, std::uint64_t entry_cap, std::uint64_t total_cap) {
  return read_zip_checked(archive, nullptr, entry_cap, total_cap, 1, nullptr);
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
    if (const char* raw_name = zip_get_name(reader.archive, static_cast<zip_uint64_t>(signed_i), ZIP_FL_ENC_RAW)) {
      if (auto problem = entry_name_problem(util::zip_name_text(raw_name)))
        return invalid(fmt::format("entry {}: {}", signed_i, *problem));
    }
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

namespace {

constexpr std::string_view kStagePrefix = ".runtime-restore-";
constexpr std::string_view kParkedPrefix = ".runtime-old-";

void remove_in_background(fs::path folder) { platform::remove_in_background(std::move(folder), "server restore"); }

}  // namespace


void clean_restore_leftovers(const fs::path& server_dir) {
  std::error_code ec;
  std::vector<fs::path> stages, parked;
  for (auto it = fs::directory_iterator(server_dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(kStagePrefix)) stages.push_back(it->path());
    if (name.starts_with(kParkedPrefix)) parked.push_back(it->path());
  }
  const fs::path runtime = server_dir / "runtime";
  // Cut off between the two renames of a swap: the old runtime, aside, is still the runtime.
  if (fs::symlink_status(runtime, ec).type() == fs::file_type::not_found && parked.size() == 1 &&
      fs::symlink_status(parked.front(), ec).type() == fs::file_type::directory) {
    if (auto err = platform::rename_no_replace(parked.front(), runtime)) {
      diag::write(fmt::format("server restore: could not put {} back: {}", parked.front().string(), err.message()));
      return;
    }
    (void)util::sync_folder(server_dir);
    diag::write(fmt::format("server restore: {} put back as the runtime after an unfinished restore",
                            parked.front().filename().string()));
    parked.clear();
  }
  // With no runtime and several set aside, which was the runtime is not known: all stay.
  if (fs::symlink_status(runtime, ec).type() == fs::file_type::not_found && !parked.empty()) {
    diag::write(fmt::format("server restore: {}: no runtime and {} folders set aside, left for the player",
                            server_dir.string(), parked.size()));
    parked.clear();
  }
  for (auto& folder : stages) remove_in_background(std::move(folder));
  for (auto& folder : parked) remove_in_background(std::move(folder));
}

Result<void> restore_server_backup_files(const fs::path& data_root, const util::SafeName& server_id,
                                         std::string_view backup_name, std::uint64_t entry_cap,
                                         std::uint64_t total_cap, const RestoreSteps& steps) {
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
  const fs::path stage = paths.dir / (std::string(kStagePrefix) + token);
  const fs::path parked = paths.dir / (std::string(kParkedPrefix) + token);
  if (!fs::create_directory(stage, ec) || ec) return error::fail(io_at(stage, platform::os_error_text(ec)));

  Result<void> beside;
  std::optional<std::jthread> alongside;
  if (steps.alongside) alongside.emplace([&] { beside = steps.alongside(); });
  ExtractedTree tree;
  Result<void> done = extract_zip_checked(backup, stage, entry_cap, cap, kRestoreWorkers, &tree);
  // On disk before it can become the runtime, so a crash after the swap never finds it torn.
  if (done) done = mods::flush_to_disk(tree.files, tree.folders);
  alongside.reset();  // joins
  if (done && !beside) done = std::move(beside);
  if (done && steps.before_swap) done = steps.before_swap();
  if (!done) {
    remove_in_background(stage);
    if (const auto* c = done.error().get<v::BackupCorrupt>())
      return error::fail(v::Io{.path = "<backup>", .details = "corrupt: " + c->details});
    return done;
  }
  const bool had_runtime = fs::symlink_status(paths.runtime, ec).type() != fs::file_type::not_found;
  if (had_runtime) {
    if (auto err = platform::rename_no_replace(paths.runtime, parked)) {
      remove_in_background(stage);
      return error::fail(io_at(paths.runtime, platform::os_error_text(err)));
    }
  }
  if (auto err = platform::rename_no_replace(stage, paths.runtime)) {
    if (had_runtime) (void)platform::rename_no_replace(parked, paths.runtime);
    remove_in_background(stage);
    return error::fail(io_at(paths.runtime, platform::os_error_text(err)));
  }
  (void)util::sync_folder(paths.dir);
  // Deleting a big tree takes long (and longer on a volume that discards freed blocks): the
  // player does not wait for it.
  if (had_runtime) remove_in_background(parked);
  return {};
}

}  // namespace quarnel::worlds
