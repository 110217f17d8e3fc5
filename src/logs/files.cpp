#include "logs/files.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

#include "instances/instance_summary.hpp"
#include "instances/log_retention.hpp"
#include "util/file_read.hpp"
#include "util/lossy_utf8.hpp"
#include "util/record_writer.hpp"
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

// A regular file only, judged on the opened descriptor (a FIFO never makes the open wait).
Result<void> open_regular(const fs::path& path, Fd& out, struct stat& st) {
  auto opened = util::open_regular_file(path);
  if (!opened) {
    if (opened.error() == util::FileReadErrc::NotRegular || opened.error() == std::errc::is_a_directory)
      return error::fail(error::io_failure(path_text(path), "not a regular file"));
    return error::fail(error::io_error(path_text(path), opened.error()));
  }
  out.fd = opened->release();
  if (::fstat(out.fd, &st) != 0) return error::fail(os_error(path, errno));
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

// A large tail is read in 4 MiB chunks that pass three steps: their pages are faulted in (by
// kernel calls, not a trap per page), the result grows over them (std::string zeroes what it
// grows by, on one thread), and they are read from the file and checked as UTF-8. Helper threads
// fault in and read while this thread zeroes, so the three passes over the memory overlap.
// Huge pages would fault in faster, but asking for them makes the kernel compact memory on the
// spot here, which now and then stalls a read for tens of milliseconds.
constexpr std::size_t kChunk = 4u << 20;
constexpr std::size_t kMaxChunks = kMaxReadBound / kChunk + 1;
constexpr std::size_t kPerHelper = 16u << 20;
constexpr std::size_t kMaxHelpers = 3;

// Faults in the whole pages of [from, to) that lie in [lo, hi) (page-aligned), by kernel calls
// (Linux 5.14 and later; an older kernel refuses it and the pages fault in as they are written).
void prefault(std::uintptr_t from, std::uintptr_t to, std::uintptr_t lo, std::uintptr_t hi) {
#ifdef MADV_POPULATE_WRITE
  if (hi <= lo) return;
  from = std::clamp(from, lo, hi);
  to = std::clamp(to, lo, hi);
  if (to > from) (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
  (void)from;
  (void)to;
  (void)lo;
  (void)hi;
#endif
}

// One chunk of a bounded read: how much arrived, the errno of a failed read, and whether
// [checked_from, checked_to) is well-formed UTF-8. The few bytes outside that span belong to
// characters a neighbouring chunk may complete; the caller checks them where chunks meet.
struct Piece {
  std::size_t got = 0;
  std::size_t checked_from = 0;
  std::size_t checked_to = 0;
  bool valid = true;
  int error = 0;
};

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Reads [from, to) of `out` from `offset + from` in the file, checking each 256 KiB as UTF-8
// while it is still in the cache, from the first character that starts in it (unless `first`)
// up to a character that the next may complete.
Piece read_piece(int fd, char* out, std::uint64_t offset, std::size_t from, std::size_t to, bool first) {
  Piece piece;
  piece.checked_from = from;
  std::size_t at = from;
  std::size_t checked = from;
  bool head = !first;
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
    if (head) {
      head = false;
      while (checked < at && checked < from + 3 && continuation(out[checked])) ++checked;
      piece.checked_from = checked;
    }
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
  piece.checked_to = checked;
  return piece;
}

std::string decoded(std::string bytes) {
  if (util::valid_utf8(bytes)) return bytes;
  return util::lossy_utf8(bytes);
}

// The longest tail of `bytes` whose lossy copy keeps to `bound`, copied: a byte that is no part
// of a character counts as the replacement character it becomes (three bytes), as in the head
// of a ".gz" file, so the tail is cut before its copy is made. Only the continuation bytes of a
// character the file's cut broke off (`cut`) count as themselves: such a tail still begins with
// their replacements, a few bytes past the bound at most.
std::string lossy_tail(std::string_view bytes, std::uint64_t bound, bool cut) {
  std::size_t broken = 0;
  while (cut && broken < 3 && broken < bytes.size() && continuation(bytes[broken])) ++broken;
  // The bytes of the unit at `at`, and what its copy takes.
  const auto unit = [&](std::size_t at, std::size_t& takes) {
    const std::size_t len = util::utf8_sequence_length(bytes, at);
    takes = len == 0 ? 3 : len;
    return len == 0 ? std::size_t{1} : len;
  };
  std::uint64_t total = broken;
  for (std::size_t at = broken, takes = 0; at < bytes.size(); total += takes) at += unit(at, takes);
  std::size_t start = 0;
  if (total > bound) {
    start = broken;
    total -= broken;
    for (std::size_t takes = 0; total > bound; total -= takes) start += unit(start, takes);
  }
  std::string out;
  out.reserve(static_cast<std::size_t>(total + 2 * (start == 0 ? broken : 0)));
  util::append_lossy_utf8(out, bytes.substr(start));
  return out;
}

bool ends_with_gz(const fs::path& path) {
  const std::string ext = path.extension().string();
  return ext.size() == 3 && ext[0] == '.' && (ext[1] | 0x20) == 'g' && (ext[2] | 0x20) == 'z';
}

// What a byte adds to the text written as a JSON string.
std::size_t answer_bytes(unsigned char c) { return util::json_string_byte_size(c); }

// `budget`: stop once the head read so far, written as a JSON string, would take more (a run of
// control characters takes six bytes each). Both the bound and the budget count a byte that is
// no part of a character as the replacement character it becomes (three bytes), so the head is
// cut to both before its lossy copy is made.
Result<std::string> read_gzip_head(const fs::path& path, int fd, std::uint64_t bound, std::uint64_t budget) {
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
  std::size_t fit = 0;      // [0, fit) is counted, ends on a character's edge and keeps to both limits
  std::uint64_t text = 0;   // what [0, fit) takes once decoded
  std::uint64_t answer = 0; // and that written as a JSON string
  bool full = false;
  const auto count = [&] {
    const std::string_view got(out.data(), used);
    while (fit < used) {
      const auto c = static_cast<unsigned char>(got[fit]);
      std::size_t len = 1, as_text = 1, as_json = answer_bytes(c);
      if (c >= 0x80) {
        const std::size_t lead = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (fit + lead > used) return;  // the rest may come with the next step
        len = util::utf8_sequence_length(got, fit);
        if (len == 0) {
          len = 1;
          as_text = as_json = 3;
        } else {
          as_text = as_json = len;
        }
      }
      if (text + as_text > bound || answer + as_json > budget) {
        full = true;
        return;
      }
      text += as_text;
      answer += as_json;
      fit += len;
    }
  };
  std::vector<unsigned char> in(1u << 16);
  bool input_done = false;
  bool stream_ended = false;
  while (!full && used < bound) {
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
    // At most 256 KiB a step, so a run that blows the budget stops soon after it does.
    const std::size_t room = std::min<std::size_t>(out.size() - used, 1u << 18);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + used);
    z.avail_out = static_cast<uInt>(room);
    const int rc = inflate(&z, Z_NO_FLUSH);
    used += room - z.avail_out;
    count();
    if (rc == Z_STREAM_END) {
      stream_ended = true;
    } else if (rc == Z_BUF_ERROR) {
      if (z.avail_in == 0 && input_done) return gzip_error("unexpected end of file");
    } else if (rc != Z_OK) {
      return gzip_error(z.msg ? z.msg : "invalid data");
    }
  }
  // Not cut by a limit: a character the end or the bound broke off becomes replacements, as any
  // stray byte does, a few bytes past the bound at most.
  if (!full) fit = used;
  out.resize(fit);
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

// Cuts valid UTF-8 `text` to the longest head (or tail) that takes at most `budget` bytes as a
// JSON string, on a character's edge.
void fit_answer(std::string& text, std::uint64_t budget, bool keep_head) {
  std::uint64_t total = 0;
  for (const char c : text) total += answer_bytes(static_cast<unsigned char>(c));
  if (total <= budget) return;
  std::uint64_t taken = 0;
  if (keep_head) {
    std::size_t end = 0;
    while (end < text.size() && taken + answer_bytes(static_cast<unsigned char>(text[end])) <= budget)
      taken += answer_bytes(static_cast<unsigned char>(text[end++]));
    while (end > 0 && end < text.size() && continuation(text[end])) --end;
    text.resize(end);
  } else {
    std::size_t start = text.size();
    while (start > 0 && taken + answer_bytes(static_cast<unsigned char>(text[start - 1])) <= budget)
      taken += answer_bytes(static_cast<unsigned char>(text[--start]));
    while (start < text.size() && continuation(text[start])) ++start;
    text.erase(0, start);
  }
  text.shrink_to_fit();
}

constexpr std::uint64_t kNoBudget = std::numeric_limits<std::uint64_t>::max();

Result<std::string> read_bounded(const fs::path& path, std::uint64_t max_bytes, std::uint64_t budget);

}  // namespace

Result<LogRoots> instance_log_roots(const data_root::DataRoot& root, std::string_view instance_id) {
  const auto id = root.instance_name(instance_id);
  if (!id) return error::fail(id.error());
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
  // Only the head is read: a crash report can be gigabytes, the preview is 500 characters.
  constexpr int kPreviewChars = 500;
  std::string head;
  if (!util::read_file_head(*pick, head, kPreviewChars * 4)) {
    // Text that is not UTF-8 where the preview reads it has no preview.
    std::size_t at = 0;
    bool valid = true;
    for (int chars = 0; valid && chars < kPreviewChars && at < head.size(); ++chars) {
      const std::size_t len = util::utf8_sequence_length(head, at);
      valid = len != 0;
      at += len;
    }
    if (valid) report.preview = head.substr(0, at);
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
  return read_bounded(path, max_bytes, kNoBudget);
}

Result<std::string> read_log_answer(const fs::path& path, std::uint64_t max_bytes) {
  const std::uint64_t budget = kAnswerPerBoundByte * clamp_read_bound(max_bytes);
  auto text = read_bounded(path, max_bytes, budget);
  if (text) fit_answer(*text, budget, ends_with_gz(path));
  return text;
}

namespace {

Result<std::string> read_bounded(const fs::path& path, std::uint64_t max_bytes, std::uint64_t budget) {
  const std::uint64_t bound = clamp_read_bound(max_bytes);
  Fd fd;
  struct stat st {};
  if (auto opened = open_regular(path, fd, st); !opened) return error::fail(std::move(opened.error()));
  if (ends_with_gz(path)) {
    auto head = read_gzip_head(path, fd.fd, bound, budget);
    if (!head) return error::fail(std::move(head.error()));
    return decoded(std::move(*head));
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t offset = size > bound ? size - bound : 0;
  // Read straight into the result, its pages faulted in first: a trap per page of a fresh
  // 100 MiB buffer costs more than the read itself. A file that grew meanwhile is read only as
  // far as it was when it was opened.
  const auto want = static_cast<std::size_t>(size - offset);
  const std::size_t chunks = std::max<std::size_t>(1, (want + kChunk - 1) / kChunk);
  std::string bytes;
  bytes.reserve(want);
  char* const out = bytes.data();
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto base = reinterpret_cast<std::uintptr_t>(out);
  const std::uintptr_t lo = (base + page - 1) & ~(page - 1), hi = (base + want) & ~(page - 1);

  std::atomic<int> populated[kMaxChunks] = {};
  std::atomic<std::size_t> next_populate{0}, next_read{0};
  std::atomic<int> zeroed{0};  // chunks the result has grown over
  Piece pieces[kMaxChunks];
  const auto populate_one = [&]() {
    const std::size_t c = next_populate.fetch_add(1);
    if (c >= chunks) return false;
    prefault((base + c * kChunk) & ~(page - 1), (base + std::min(want, (c + 1) * kChunk)) & ~(page - 1),
             lo, hi);
    populated[c].store(1, std::memory_order_release);
    populated[c].notify_all();
    return true;
  };
  const auto read_chunks = [&]() {
    while (true) {
      const std::size_t c = next_read.fetch_add(1);
      if (c >= chunks) return;
      for (int z = zeroed.load(std::memory_order_acquire); z <= static_cast<int>(c);
           z = zeroed.load(std::memory_order_acquire))
        zeroed.wait(z);
      pieces[c] = read_piece(fd.fd, out, offset, c * kChunk, std::min(want, (c + 1) * kChunk), c == 0);
    }
  };
  std::vector<std::thread> helpers;
  for (std::size_t h = 0; h < std::min(kMaxHelpers, want / kPerHelper); ++h) {
    try {
      helpers.emplace_back([&] {
        while (populate_one()) {
        }
        read_chunks();
      });
    } catch (const std::system_error&) {
      break;  // no thread to spare: this one does the rest
    }
  }
  for (std::size_t c = 0; c < chunks; ++c) {
    while (populated[c].load(std::memory_order_acquire) == 0) {
      if (!populate_one()) populated[c].wait(0);
    }
    bytes.resize(std::min(want, (c + 1) * kChunk));
    zeroed.store(static_cast<int>(c + 1), std::memory_order_release);
    zeroed.notify_all();
  }
  read_chunks();
  for (auto& helper : helpers) helper.join();

  // A chunk that came short means the file shrank meanwhile: what follows it is dropped. Each
  // chunk checked its own characters; those cut by a chunk's edge are checked here.
  std::size_t got = 0, unchecked = 0;
  bool valid = true;
  for (std::size_t c = 0; c < chunks && got == c * kChunk; ++c) {
    if (pieces[c].error != 0) return error::fail(os_error(path, pieces[c].error));
    valid = valid && pieces[c].valid &&
            util::valid_utf8(std::string_view(out + unchecked, pieces[c].checked_from - unchecked));
    unchecked = pieces[c].checked_to;
    got += pieces[c].got;
  }
  valid = valid && util::valid_utf8(std::string_view(out + unchecked, got - unchecked));
  bytes.resize(got);
  if (valid || util::valid_utf8(bytes)) return bytes;
  return lossy_tail(bytes, bound, offset > 0);
}

}  // namespace

namespace {

// Every name from the instances folder (or the launcher's own folder) down to `path` is no link,
// so a linked logs or crash-reports folder never has a file outside deleted through it.
bool reached_without_links(const data_root::DataRoot& root, const fs::path& path) {
  const fs::path wanted = path.lexically_normal();
  for (const fs::path& top : {root.instances_dir(), root.home()}) {
    const fs::path rel = wanted.lexically_relative(top.lexically_normal());
    if (rel.empty() || *rel.begin() == "..") continue;
    fs::path at = top;
    for (const auto& name : rel) {
      at /= name;
      struct stat st {};
      if (::lstat(at.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
    }
    return true;
  }
  return false;
}

}  // namespace

Result<std::uint64_t> delete_one_log(const data_root::DataRoot& root, const fs::path& path,
                                     std::span<const fs::path> roots) {
  if (auto inside = ensure_in_log_roots(path, roots); !inside) return error::fail(std::move(inside.error()));
  if (!reached_without_links(root, path))
    return error::fail(error::io_failure(path_text(path), "reached through a link; not deleted"));
  struct stat st {};
  const std::uint64_t size = ::lstat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  if (::unlink(path.c_str()) != 0) return error::fail(os_error(path, errno));
  return size;
}

}  // namespace quarnel::logs
