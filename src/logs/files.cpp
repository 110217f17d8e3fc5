#include "logs/files.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

#include "instances/instance_summary.hpp"
#include "instances/log_retention.hpp"
#include "util/lossy_utf8.hpp"
#include "util/safe_id.hpp"
#include "util/utf8.hpp"

namespace quarnel::logs {

namespace fs = std::filesystem;

namespace {

Error os_error(const fs::path& path, int code) {
  return error::io_error(util::lossy_utf8(path.native()), std::error_code(code, std::generic_category()));
}

std::string path_text(const fs::path& path) { return util::lossy_utf8(path.native()); }

// An open file descriptor, closed on every way out.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens without blocking (a FIFO would wait for a writer), then insists on a regular file.
Result<void> open_regular(const fs::path& path, Fd& out, struct stat& st) {
  out.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (out.fd < 0) return error::fail(os_error(path, errno));
  if (::fstat(out.fd, &st) != 0) return error::fail(os_error(path, errno));
  if (!S_ISREG(st.st_mode)) return error::fail(error::io_failure(path_text(path), "not a regular file"));
  const int flags = ::fcntl(out.fd, F_GETFL);
  if (flags >= 0) ::fcntl(out.fd, F_SETFL, flags & ~O_NONBLOCK);
  return {};
}

// Reads until `want` bytes or the end; the count read, or -1 with errno set.
ssize_t read_full(int fd, char* into, std::size_t want) {
  std::size_t got = 0;
  while (got < want) {
    const ssize_t n = ::read(fd, into + got, want - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// Runs `work(part, from, to)` over [0, length) cut into up to four page-aligned parts of at
// least 16 MiB, the first on this thread: zeroing fresh pages and copying from the page cache
// are the slow parts of a large read, and both go faster side by side.
constexpr std::size_t kMaxParts = 4;
template <typename Work>
void split_over_threads(std::size_t length, Work work) {
  constexpr std::size_t kPerThread = 16u << 20;
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t parts = std::min(kMaxParts, length / kPerThread + 1);
  const std::size_t step = (length / parts + page - 1) & ~(page - 1);
  std::vector<std::thread> helpers;
  for (std::size_t part = 1; part * step < length; ++part) {
    const std::size_t from = part * step, to = std::min(length, from + step);
    try {
      helpers.emplace_back(work, part, from, to);
    } catch (const std::system_error&) {
      work(part, from, to);  // no thread to spare: this one does it
    }
  }
  work(0, 0, std::min(length, step));
  for (auto& helper : helpers) helper.join();
}

// Faults in the whole pages of [at, at + length) by kernel calls rather than a trap per page
// (Linux 5.14 and later; an older kernel refuses it and the pages fault in as they are written).
void prefault(char* at, std::size_t length) {
#ifdef MADV_POPULATE_WRITE
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = (reinterpret_cast<std::uintptr_t>(at) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(at) + length) & ~(page - 1);
  if (end <= start) return;
  split_over_threads(end - start, [start](std::size_t, std::size_t from, std::size_t to) {
    (void)::madvise(reinterpret_cast<void*>(start + from), to - from, MADV_POPULATE_WRITE);
  });
#else
  (void)at;
  (void)length;
#endif
}

// One part of a bounded read: how much arrived, whether it is well-formed UTF-8 on its own, and
// the errno of a failed read.
struct Piece {
  std::size_t got = 0;
  bool valid = true;
  int error = 0;
};

// Reads [from, to) of `out` from `offset + from` in the file, checking each 256 KiB as UTF-8
// while it is still in the cache, up to a character that the next may complete.
Piece read_piece(int fd, char* out, std::uint64_t offset, std::size_t from, std::size_t to) {
  Piece piece;
  std::size_t at = from;
  std::size_t checked = from;
  while (at < to) {
    const ssize_t n = ::pread(fd, out + at, std::min<std::size_t>(to - at, 1u << 18),
                              static_cast<off_t>(offset + at));
    if (n < 0) {
      if (errno == EINTR) continue;
      piece.error = errno;
      break;
    }
    if (n == 0) break;
    at += static_cast<std::size_t>(n);
    if (!piece.valid) continue;
    std::size_t safe = at;
    for (std::size_t back = 1; back <= 3 && back <= at - checked; ++back) {
      const auto c = static_cast<unsigned char>(out[at - back]);
      if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
      if (c >= 0xC0) safe = at - back;  // a lead byte whose character may go on
      break;
    }
    piece.valid = util::valid_utf8(std::string_view(out + checked, safe - checked));
    checked = safe;
  }
  piece.got = at - from;
  piece.valid = piece.valid && util::valid_utf8(std::string_view(out + checked, at - checked));
  return piece;
}

std::string decoded(std::string bytes) {
  if (util::valid_utf8(bytes)) return bytes;
  return util::lossy_utf8(bytes);
}

bool ends_with_gz(const fs::path& path) {
  const std::string ext = path.extension().string();
  return ext.size() == 3 && ext[0] == '.' && (ext[1] | 0x20) == 'g' && (ext[2] | 0x20) == 'z';
}

Result<std::string> read_gzip_head(const fs::path& path, int fd, std::uint64_t bound) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
    return error::fail(error::io_failure(path_text(path), "gzip: cannot start the decoder"));
  struct End {
    z_stream& z;
    ~End() { inflateEnd(&z); }
  } end{z};
  auto gzip_error = [&](std::string what) {
    return error::fail(error::io_failure(path_text(path), "gzip: " + std::move(what)));
  };
  std::string out;
  out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(bound, 1u << 20)));
  std::size_t used = 0;
  std::vector<unsigned char> in(1u << 16);
  bool input_done = false;
  bool stream_ended = false;
  while (used < bound) {
    if (z.avail_in == 0 && !input_done) {
      const ssize_t n = read_full(fd, reinterpret_cast<char*>(in.data()), in.size());
      if (n < 0) return gzip_error(std::error_code(errno, std::generic_category()).message());
      if (n == 0) input_done = true;
      z.next_in = in.data();
      z.avail_in = static_cast<uInt>(n);
    }
    if (z.avail_in == 0 && input_done) {
      if (stream_ended) break;
      return gzip_error("unexpected end of file");
    }
    if (stream_ended) {
      // Another member follows, as `gzip` writes for appended files.
      if (inflateReset(&z) != Z_OK) return gzip_error("cannot restart the decoder");
      stream_ended = false;
    }
    if (used == out.size())
      out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(bound, out.size() * 2)));
    z.next_out = reinterpret_cast<Bytef*>(out.data() + used);
    z.avail_out = static_cast<uInt>(out.size() - used);
    const int rc = inflate(&z, Z_NO_FLUSH);
    used = out.size() - z.avail_out;
    if (rc == Z_STREAM_END) {
      stream_ended = true;
    } else if (rc == Z_BUF_ERROR) {
      if (z.avail_in == 0 && input_done) return gzip_error("unexpected end of file");
    } else if (rc != Z_OK) {
      return gzip_error(z.msg ? z.msg : "invalid data");
    }
  }
  out.resize(used);
  return out;
}

bool is_valid_text(const std::string& name) { return util::valid_utf8(name); }

// A direct entry that is neither a folder nor a link, by its own type.
bool plain_entry(const fs::path& path, struct stat& st) {
  return ::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode);
}

bool lies_under(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

}  // namespace

Result<LogRoots> instance_log_roots(const data_root::DataRoot& root, std::string_view instance_id) {
  const auto id = util::SafeName::from(instance_id);
  if (!id) return error::fail(error::variants::InstanceNotFound{.id = std::string(instance_id)});
  return LogRoots{root.minecraft_dir(*id) / "logs", root.minecraft_dir(*id) / "crash-reports",
                  root.instance_logs_dir(*id), root.app_logs_dir()};
}

Result<LogRoots> all_instance_log_roots(const data_root::DataRoot& root) {
  LogRoots out;
  for (const auto& instance : instances::list_instances_with_status(root)) {
    auto roots = instance_log_roots(root, instance.id);
    if (!roots) return error::fail(std::move(roots.error()));
    out.insert(out.end(), roots->begin(), roots->end());
  }
  return out;
}

Result<std::vector<LogFileMeta>> list_logs_in_roots(const data_root::DataRoot& root,
                                                    std::string_view instance_id) {
  auto roots = instance_log_roots(root, instance_id);
  if (!roots) return error::fail(std::move(roots.error()));
  std::vector<LogFileMeta> rows;
  for (std::size_t at = 0; at < roots->size(); ++at) {
    std::error_code ec;
    fs::directory_iterator it((*roots)[at], ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const fs::path& path = it->path();
      const std::string name = path.filename().string();
      if (!is_valid_text(name) || name.empty() || name.front() == '.') continue;
      struct stat st {};
      if (!plain_entry(path, st)) continue;
      rows.push_back({path_text(path), name, static_cast<LogSource>(at),
                      static_cast<double>(st.st_size), instances::mtime_unix_ms(st)});
    }
  }
  std::stable_sort(rows.begin(), rows.end(), [](const LogFileMeta& a, const LogFileMeta& b) {
    return a.modified_unix_ms > b.modified_unix_ms;
  });
  return rows;
}

Result<std::optional<CrashReport>> find_latest_crash(const data_root::DataRoot& root,
                                                     std::string_view instance_id) {
  auto roots = instance_log_roots(root, instance_id);
  if (!roots) return error::fail(std::move(roots.error()));
  std::error_code ec;
  fs::directory_iterator it((*roots)[static_cast<std::size_t>(LogSource::Crash)], ec);
  if (ec) return std::optional<CrashReport>();
  std::optional<fs::path> pick;
  double pick_ms = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (!is_valid_text(name) || !name.starts_with("crash-") || !name.ends_with(".txt")) continue;
    struct stat st {};
    if (!plain_entry(it->path(), st)) continue;
    const double ms = instances::mtime_unix_ms(st);
    if (!pick || ms > pick_ms) {
      pick = it->path();
      pick_ms = ms;
    }
  }
  if (!pick) return std::optional<CrashReport>();
  CrashReport report{path_text(*pick), ""};
  Fd fd;
  struct stat st {};
  if (open_regular(*pick, fd, st)) {
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    const ssize_t n = read_full(fd.fd, text.data(), text.size());
    if (n >= 0) {
      text.resize(static_cast<std::size_t>(n));
      if (util::valid_utf8(text)) {
        std::size_t at = 0;
        for (int chars = 0; chars < 500 && at < text.size(); ++chars)
          at += util::utf8_sequence_length(text, at);
        report.preview = text.substr(0, at);
      }
    }
  }
  return std::optional<CrashReport>(std::move(report));
}

Result<void> ensure_in_log_roots(const fs::path& path, std::span<const fs::path> roots) {
  std::error_code ec;
  const fs::path resolved = fs::canonical(path, ec);
  if (ec) return error::fail(error::io_error(path_text(path), ec));
  for (const auto& root : roots) {
    std::error_code root_ec;
    const fs::path canonical_root = fs::canonical(root, root_ec);
    if (!root_ec && lies_under(resolved, canonical_root)) return {};
  }
  return error::fail(error::io_failure(path_text(path), "path not in allowed log roots"));
}

std::uint64_t clamp_read_bound(std::uint64_t max_bytes) {
  if (max_bytes == 0) return kDefaultReadBound;
  return std::clamp(max_bytes, kMinReadBound, kMaxReadBound);
}

std::uint64_t saturate_to_u64(double value) {
  if (std::isnan(value) || value <= 0) return 0;
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

Result<std::string> read_log_bounded(const fs::path& path, std::uint64_t max_bytes) {
  const std::uint64_t bound = clamp_read_bound(max_bytes);
  Fd fd;
  struct stat st {};
  if (auto opened = open_regular(path, fd, st); !opened) return error::fail(std::move(opened.error()));
  if (ends_with_gz(path)) {
    auto head = read_gzip_head(path, fd.fd, bound);
    if (!head) return error::fail(std::move(head.error()));
    return decoded(std::move(*head));
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t offset = size > bound ? size - bound : 0;
  // Read straight into the result, its pages faulted in first: a trap per page of a fresh
  // 100 MiB buffer costs more than the read itself. A file that grew meanwhile is read only as
  // far as it was when it was opened.
  const auto want = static_cast<std::size_t>(size - offset);
  std::string bytes;
  bytes.reserve(want);
  prefault(bytes.data(), want);
  bytes.resize(want);
  Piece pieces[kMaxParts];
  std::size_t starts[kMaxParts] = {};
  split_over_threads(want, [&](std::size_t part, std::size_t from, std::size_t to) {
    starts[part] = from;
    pieces[part] = read_piece(fd.fd, bytes.data(), offset, from, to);
  });
  // A part that came short means the file shrank meanwhile: what follows it is dropped.
  std::size_t got = 0;
  bool valid = true;
  for (std::size_t part = 0; part < kMaxParts && got == starts[part]; ++part) {
    if (pieces[part].error != 0) return error::fail(os_error(path, pieces[part].error));
    got += pieces[part].got;
    valid = valid && pieces[part].valid;
  }
  bytes.resize(got);
  // The parts may cut a character in two: then only the whole can tell.
  if (valid || util::valid_utf8(bytes)) return bytes;
  return util::lossy_utf8(bytes);
}

Result<std::uint64_t> delete_one_log(const fs::path& path, std::span<const fs::path> roots) {
  if (auto inside = ensure_in_log_roots(path, roots); !inside) return error::fail(std::move(inside.error()));
  struct stat st {};
  const std::uint64_t size = ::lstat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  if (::unlink(path.c_str()) != 0) return error::fail(os_error(path, errno));
  return size;
}

}  // namespace quarnel::logs
