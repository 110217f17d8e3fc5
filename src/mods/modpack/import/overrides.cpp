#include "mods/modpack/import/overrides.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <limits>
#include <map>
#include <mutex>

#include "diag/diag.hpp"
#include "mods/modpack/catalogue_reads.hpp"
#include "mods/modpack/import/pack_read.hpp"
#include "mods/store.hpp"
#include "network/digest.hpp"
#include "util/ascii.hpp"
#include "util/parallel_for.hpp"
#include "util/write_all.hpp"

namespace quarnel::mods::modpack {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

constexpr std::string_view kClientPrefix = "client-overrides/";
constexpr std::string_view kCommonPrefix = "overrides/";
constexpr std::uint32_t kLinkType = 0120000;
constexpr std::uint32_t kTypeMask = 0170000;

std::error_code os_error_now() { return {errno, std::generic_category()}; }

// The parts a path reader sees: empty and "." parts dropped.
std::vector<std::string_view> path_parts(std::string_view path) {
  auto parts = split_at_slashes(path);
  std::erase_if(parts, [](std::string_view part) { return part.empty() || part == "."; });
  return parts;
}

bool lies_inside(const fs::path& root, const fs::path& path) {
  const auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return r == root.end();
}

Error override_escape(std::string_view rel) { return v::ModpackOverridesPathEscape{.entry = std::string(rel)}; }

// `rel_dir` under the canonical `root`, made part by part; a link on the way must stay inside.
// The answer is the folder's canonical path.
Result<fs::path> folder_inside(const fs::path& root, std::string_view rel_dir, std::string_view entry) {
  fs::path at = root;
  for (const auto part : path_parts(rel_dir)) {
    at /= std::string(part);
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) {
      if (errno != ENOENT) return error::fail(error::io_error(at.string(), os_error_now()));
      if (::mkdir(at.c_str(), 0755) != 0 && errno != EEXIST)
        return error::fail(error::io_error(at.string(), os_error_now()));
      if (::lstat(at.c_str(), &st) != 0) return error::fail(error::io_error(at.string(), os_error_now()));
    }
    if (S_ISLNK(st.st_mode)) {
      std::error_code ec;
      const fs::path real = fs::canonical(at, ec);
      if (ec) return error::fail(error::io_error(at.string(), ec));
      if (!lies_inside(root, real)) return error::fail(override_escape(entry));
      at = real;
      if (::stat(at.c_str(), &st) != 0) return error::fail(error::io_error(at.string(), os_error_now()));
    }
    if (!S_ISDIR(st.st_mode))
      return error::fail(error::io_error(at.string(), std::make_error_code(std::errc::not_a_directory)));
  }
  return at;
}

// The folders entries go to, each made and checked once to lie inside the game folder.
class Folders {
 public:
  explicit Folders(fs::path root) : root_(std::move(root)) {}
  Folders(const Folders&) = delete;
  Folders& operator=(const Folders&) = delete;

  Result<const fs::path*> check(const std::string& rel_dir, std::string_view entry) {
    auto known = checked_.find(rel_dir);
    if (known == checked_.end()) {
      auto made = folder_inside(root_, rel_dir, entry);
      if (!made) return error::fail(std::move(made.error()));
      known = checked_.emplace(rel_dir, std::move(*made)).first;
    }
    return &known->second;
  }

  // Every folder checked, with the folders above it up to the game folder: all may hold new
  // entries.
  std::vector<fs::path> to_flush() const {
    std::set<fs::path> out{root_};
    for (const auto& [rel, folder] : checked_)
      for (fs::path at = folder; at != root_ && lies_inside(root_, at); at = at.parent_path())
        if (!out.insert(at).second) break;
    return {out.begin(), out.end()};
  }

 private:
  fs::path root_;
  std::map<std::string, fs::path> checked_;
};

// A world folder with content, or one that is no plain folder, is kept as it is.
enum class WorldState { Absent, Empty, Taken, Unknown };
WorldState world_state(const fs::path& folder, std::string& failure) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) {
    if (errno == ENOENT) return WorldState::Absent;
    failure = os_error_now().message();
    return WorldState::Unknown;
  }
  if (!S_ISDIR(st.st_mode)) return WorldState::Taken;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) {
    failure = os_error_now().message();
    return WorldState::Unknown;
  }
  WorldState state = WorldState::Empty;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    state = WorldState::Taken;
    break;
  }
  if (state == WorldState::Empty && errno != 0) state = WorldState::Taken;
  ::closedir(dir);
  return state;
}

}  // namespace

std::vector<OverrideEntry> list_override_entries(const util::MemoryZip& zip) {
  std::vector<OverrideEntry> client, common;
  std::set<std::string> client_paths;
  const std::uint64_t count = zip.count();
  for (std::uint64_t i = 0; i < count; ++i) {
    auto name = zip.name_at(i);
    if (!name) continue;
    const std::string text = util::zip_name_text(*name);
    if (text.starts_with(kClientPrefix) && text.size() > kClientPrefix.size()) {
      client.push_back({i, text.substr(kClientPrefix.size())});
      client_paths.insert(client.back().rel_path);
    } else if (text.starts_with(kCommonPrefix) && text.size() > kCommonPrefix.size()) {
      common.push_back({i, text.substr(kCommonPrefix.size())});
    }
  }
  for (auto& entry : common)
    if (!client_paths.contains(entry.rel_path)) client.push_back(std::move(entry));
  return client;
}

std::optional<WorldKey> override_world_key(std::string_view rel_path) {
  const auto parts = path_parts(rel_path);
  if (parts.size() < 2 || parts[0] == ".." || parts[1] == "..") return std::nullopt;
  std::string_view first = parts[0];
  while (!first.empty() && (first.back() == '.' || first.back() == ' ')) first.remove_suffix(1);
  if (first.empty() || !util::ascii_iequals(first, "saves")) return std::nullopt;
  return WorldKey{std::string(parts[0]), std::string(parts[1])};
}

std::set<WorldKey> existing_override_worlds(const util::MemoryZip& zip, const fs::path& game_dir) {
  std::set<WorldKey> skip, seen;
  std::vector<std::string> existing;
  for (const auto& entry : list_override_entries(zip)) {
    const auto key = override_world_key(entry.rel_path);
    if (!key || !seen.insert(*key).second) continue;
    const fs::path folder = game_dir / key->first / key->second;
    std::string failure;
    switch (world_state(folder, failure)) {
      case WorldState::Absent:
      case WorldState::Empty: break;
      case WorldState::Unknown:
        diag::write(fmt::format("[modpack::overrides] could not check {} ({}); that world is left untouched",
                                folder.string(), failure));
        skip.insert(*key);
        break;
      case WorldState::Taken:
        skip.insert(*key);
        existing.push_back(key->first + "/" + key->second);
        break;
    }
  }
  if (!existing.empty()) {
    std::sort(existing.begin(), existing.end());
    diag::write(fmt::format("[modpack::overrides] these worlds already exist and are left as they are: {}",
                            fmt::join(existing, ", ")));
  }
  return skip;
}

bool is_pack_content_path(std::string_view rel) {
  if (rel.starts_with("mods/")) return rel.ends_with(".jar") || rel.ends_with(".jar.disabled");
  for (const std::string_view folder : {"resourcepacks/", "shaderpacks/"}) {
    if (!rel.starts_with(folder)) continue;
    const auto name = rel.substr(folder.size());
    return !name.empty() && name.find('/') == std::string_view::npos &&
           (name.ends_with(".zip") || name.ends_with(".zip.disabled"));
  }
  return false;
}

namespace {

// One file entry to write, in archive order.
struct FileJob {
  std::size_t position = 0;  // among the listed entries
  std::uint64_t index = 0;
  const fs::path* dir = nullptr;  // canonical, checked to lie inside the game folder
  std::string file_name;
  bool tracked = false;
};

// What became of a file job.
struct FileDone {
  bool published = false;
  std::optional<SkippedOverride> skipped;
  std::optional<OverrideContentRecord> record;
};

// Hands the jobs out in archive order under the total cap. A job may run beside those before it
// only when it could not push the total past the cap even if each of them yields the most a file
// may: then the first entry that goes over is the same one as when written one after another,
// and no later entry has been begun.
class Schedule {
 public:
  Schedule(std::size_t count, std::uint64_t per_file, std::uint64_t cap)
      : count_(count), bound_(std::min(per_file, cap)), cap_(cap) {}

  // The next job, or none once every job is handed out or the work stopped.
  std::optional<std::size_t> take() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (stopped_ || next_ >= count_) return std::nullopt;
      if (in_flight_ == 0 || fits(in_flight_ + 1)) break;
      changed_.wait(lock);
    }
    ++in_flight_;
    return next_++;
  }

  // A job done that wrote `bytes` (0 when it wrote nothing).
  void finish(std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    --in_flight_;
    done_ = bytes > std::numeric_limits<std::uint64_t>::max() - done_ ? std::numeric_limits<std::uint64_t>::max()
                                                                       : done_ + bytes;
    changed_.notify_all();
  }
  // Before a job's file is published: the total with it when that is past the cap. A job that
  // can go over runs alone, after every earlier one, so this is the exact sum up to it.
  std::optional<std::uint64_t> over_with(std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    if (bytes <= cap_ && done_ <= cap_ - bytes) return std::nullopt;
    return bytes > std::numeric_limits<std::uint64_t>::max() - done_ ? std::numeric_limits<std::uint64_t>::max()
                                                                      : done_ + bytes;
  }

  void stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }

 private:
  bool fits(std::size_t jobs) const {
    if (bound_ != 0 && jobs > (cap_ - std::min(done_, cap_)) / bound_) return false;
    return done_ <= cap_;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  const std::size_t count_;
  const std::uint64_t bound_;
  const std::uint64_t cap_;
  std::size_t next_ = 0;
  std::size_t in_flight_ = 0;
  std::uint64_t done_ = 0;
  bool stopped_ = false;
};

// The archive, read by one worker at a time: a small entry is read whole and written after the
// reader is let go, a larger one streams to its file with the reader held.
class SharedReader {
 public:
  explicit SharedReader(util::MemoryZip& zip) : zip_(zip) {}

  // Entry `index` handed to `sink`, at most `cap` bytes; `held` keeps what comes before the
  // sink is first called, up to kHeld bytes, and is handed over after the reader is let go.
  template <class Sink>
  tl::expected<std::uint64_t, util::MemoryZip::ReadFailure> stream(std::uint64_t index, std::uint64_t cap,
                                                                   std::string& held, const Sink& sink) {
    held.clear();
    bool streaming = false;
    tl::expected<std::uint64_t, util::MemoryZip::ReadFailure> read = 0;
    {
      std::lock_guard lock(mutex_);
      read = zip_.stream_index(index, cap, [&](std::string_view piece) {
        if (!streaming && held.size() + piece.size() <= kHeld) {
          held.append(piece);
          return true;
        }
        if (!streaming) {
          streaming = true;
          if (!held.empty() && !sink(std::string_view(held))) return false;
          held.clear();
        }
        return sink(piece);
      });
    }
    if (read && !held.empty() && !sink(std::string_view(held))) return tl::unexpected(
        util::MemoryZip::ReadFailure{util::MemoryZip::ReadFailure::Kind::Failed, "stopped"});
    return read;
  }

  static constexpr std::size_t kHeld = 256 * 1024;

 private:
  util::MemoryZip& zip_;
  std::mutex mutex_;
};

// One worker's folder it last wrote into, and its buffer.
class Writer {
 public:
  explicit Writer(SharedReader& reader) : reader_(reader) { held_.reserve(SharedReader::kHeld); }
  ~Writer() {
    if (dir_fd_ >= 0) ::close(dir_fd_);
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  Result<int> folder(const fs::path& dir) {
    if (dir_fd_ >= 0 && open_ == &dir) return dir_fd_;
    if (dir_fd_ >= 0) ::close(dir_fd_);
    open_ = nullptr;
    dir_fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir_fd_ < 0) return error::fail(error::io_error(dir.string(), os_error_now()));
    open_ = &dir;
    return dir_fd_;
  }
  template <class Sink>
  auto stream(std::uint64_t index, std::uint64_t cap, const Sink& sink) {
    return reader_.stream(index, cap, held_, sink);
  }

 private:
  SharedReader& reader_;
  std::string held_;
  const fs::path* open_ = nullptr;
  int dir_fd_ = -1;
};

// Write-back of a large file starts every so many bytes, so the final flush finds most of it
// on its way to disk already.
constexpr std::uint64_t kWritebackStep = 8u << 20;

Result<FileDone> write_job(Writer& writer, const FileJob& job, const std::string& rel, const OverrideCaps& caps,
                           Schedule& schedule, std::uint64_t& counted) {
  FileDone done;
  const fs::path dest = *job.dir / job.file_name;
  auto dir_fd = writer.folder(*job.dir);
  if (!dir_fd) return error::fail(std::move(dir_fd.error()));
  UnpublishedFile file;
  if (const auto failed = begin_unpublished_file(*dir_fd, job.file_name, file))
    return error::fail(error::io_error(dest.string(), failed));
  network::Hasher sha1(network::DigestKind::Sha1);
  std::error_code write_error;
  std::uint64_t written = 0, kicked = 0;
  auto read = writer.stream(job.index, caps.per_file, [&](std::string_view piece) {
    if (!util::write_all(file.fd, piece)) {
      write_error = os_error_now();
      return false;
    }
    if (job.tracked) sha1.update(piece);
    written += piece.size();
    if (written - kicked >= kWritebackStep) {
      ::sync_file_range(file.fd, static_cast<off_t>(kicked), static_cast<off_t>(written - kicked),
                        SYNC_FILE_RANGE_WRITE);
      kicked = written;
    }
    return true;
  });
  const auto over_total = read ? schedule.over_with(*read) : std::nullopt;
  if (write_error || !read || over_total) drop_unpublished_file(*dir_fd, file);
  if (write_error) return error::fail(error::io_error(dest.string(), write_error));
  if (!read && read.error().kind == util::MemoryZip::ReadFailure::Kind::OverCap) {
    done.skipped = SkippedOverride{rel, static_cast<double>(caps.per_file + 1), SkipReason::Size};
    return done;
  }
  if (!read) return error::fail(error::io_failure(rel, std::move(read.error().message)));
  counted = *read;
  if (over_total)
    return error::fail(v::ModpackOverridesTooLarge{
        .entry = "<aggregate>", .size = static_cast<double>(*over_total), .cap = static_cast<double>(caps.total)});
  if (written > kicked)
    ::sync_file_range(file.fd, static_cast<off_t>(kicked), static_cast<off_t>(written - kicked),
                      SYNC_FILE_RANGE_WRITE);
  if (const auto failed = publish_file(*dir_fd, job.file_name, file))
    return error::fail(error::io_error(dest.string(), failed));
  done.published = true;
  if (job.tracked) done.record = OverrideContentRecord{rel, job.file_name, sha1.finish_hex(), *read};
  return done;
}

// A pack with many small files is written by a few workers, each with its own reader.
constexpr unsigned kMaxWorkers = 8;
constexpr std::size_t kJobsPerWorker = 64;

}  // namespace

Result<ExtractedOverrides> extract_overrides(util::MemoryZip& zip, const fs::path& game_dir,
                                             const std::set<WorldKey>& skip_worlds,
                                             std::span<const std::string> shared_paths,
                                             const OverridesProgress& progress, OverrideCaps caps) {
  std::error_code ec;
  fs::create_directories(game_dir, ec);
  if (ec) return error::fail(error::io_error(game_dir.string(), ec));
  const fs::path root = fs::canonical(game_dir, ec);
  if (ec) return error::fail(error::io_error(game_dir.string(), ec));

  const auto entries = list_override_entries(zip);
  const auto total = static_cast<std::uint32_t>(std::min<std::size_t>(entries.size(), UINT32_MAX));
  if (progress) progress(0, total);
  std::mutex progress_mutex;
  std::uint32_t handled = 0;
  const auto tick = [&] {
    if (!progress) return;
    std::lock_guard lock(progress_mutex);
    progress(++handled, total);
  };

  // Every entry's path and folder is settled before any file is written, so an entry that
  // would leave the game folder fails the extraction with nothing written.
  Folders folders(root);
  std::vector<std::optional<SkippedOverride>> skipped(entries.size());
  std::vector<FileJob> jobs;
  std::size_t settled = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& entry = entries[i];
    const std::string& rel = entry.rel_path;
    auto job = [&]() -> Result<std::optional<FileJob>> {
      const auto stat = zip.stat_at(entry.index);
      if (!stat) return error::fail(v::ModpackInvalidArchive{.details = "entry " + rel + " cannot be read"});
      if (stat->unix_mode && (*stat->unix_mode & kTypeMask) == kLinkType) return error::fail(override_escape(rel));
      if (is_unsafe_install_path(rel)) return error::fail(override_escape(rel));
      if (const auto key = override_world_key(rel); key && skip_worlds.contains(*key)) return std::nullopt;
      if (std::any_of(shared_paths.begin(), shared_paths.end(),
                      [&](const std::string& p) { return util::ascii_iequals(p, rel); })) {
        skipped[i] = SkippedOverride{rel, static_cast<double>(stat->size), SkipReason::Synced};
        return std::nullopt;
      }
      if (rel.ends_with('/')) {
        auto folder = folders.check(rel, rel);
        if (!folder) return error::fail(std::move(folder.error()));
        return std::nullopt;
      }
      if (stat->size > caps.per_file) {
        skipped[i] = SkippedOverride{rel, static_cast<double>(stat->size), SkipReason::Size};
        return std::nullopt;
      }
      const auto slash = rel.rfind('/');
      auto folder = folders.check(slash == std::string::npos ? std::string() : rel.substr(0, slash), rel);
      if (!folder) return error::fail(std::move(folder.error()));
      return FileJob{.position = i, .index = entry.index, .dir = *folder,
                     .file_name = slash == std::string::npos ? rel : rel.substr(slash + 1),
                     .tracked = is_pack_content_path(rel)};
    }();
    if (!job) return error::fail(std::move(job.error()));
    if (*job)
      jobs.push_back(std::move(**job));
    else
      ++settled;
  }
  for (std::size_t i = 0; i < settled; ++i) tick();

  // A few workers: the files' own system calls, not reading the archive, are most of the time.
  const unsigned workers = static_cast<unsigned>(
      std::min<std::size_t>(util::worker_count(kMaxWorkers), 1 + jobs.size() / kJobsPerWorker));
  Schedule schedule(jobs.size(), caps.per_file, caps.total);
  std::vector<FileDone> results(jobs.size());
  std::mutex failure_mutex;
  std::optional<std::pair<std::size_t, Error>> failure;  // the earliest in archive order
  SharedReader reader(zip);
  util::parallel_for(workers, workers, [&](std::size_t) {
    Writer writer(reader);
    while (const auto j = schedule.take()) {
      const FileJob& job = jobs[*j];
      // Whatever happens to the job, the schedule hears that it ended.
      struct Ended {
        Schedule& schedule;
        std::uint64_t bytes = 0;
        ~Ended() {
          if (std::uncaught_exceptions() > 0) schedule.stop();
          schedule.finish(bytes);
        }
      } ended{schedule};
      auto done = write_job(writer, job, entries[job.position].rel_path, caps, schedule, ended.bytes);
      if (!done) {
        schedule.stop();
        std::lock_guard lock(failure_mutex);
        if (!failure || failure->first > *j) failure.emplace(*j, std::move(done.error()));
        return true;
      }
      results[*j] = std::move(*done);
      tick();
    }
    return true;
  });
  if (failure) return error::fail(std::move(failure->second));

  ExtractedOverrides out;
  std::vector<fs::path> to_flush;
  to_flush.reserve(jobs.size());
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    auto& done = results[j];
    if (done.skipped) skipped[jobs[j].position] = std::move(done.skipped);
    if (done.published) to_flush.push_back(*jobs[j].dir / jobs[j].file_name);
    if (done.record) out.written.push_back(std::move(*done.record));
  }
  for (auto& skip : skipped)
    if (skip) out.skipped.push_back(std::move(*skip));
  // One flush at the end rather than one per file: an interrupted extraction is redone whole.
  if (auto flushed = flush_to_disk(to_flush, folders.to_flush()); !flushed)
    return error::fail(std::move(flushed.error()));
  return out;
}

}  // namespace quarnel::mods::modpack
