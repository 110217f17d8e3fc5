#include "util/zip_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "util/libzip_open.hpp"
#include "util/parallel_for.hpp"

namespace quarnel::util {

namespace {

// DOS date of 1980-01-01: year 0, month 1, day 1; time 00:00.
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
constexpr zip_uint16_t kDosTime = 0;
constexpr zip_uint32_t kDirAttributes = static_cast<zip_uint32_t>(S_IFDIR | 0755) << 16;
// zlib's default, as Info-ZIP's; libzip's own default is 9, several times slower for little gain.
constexpr int kDeflateLevel = 6;
constexpr int kFastLevel = 1;

// The archive is written straight into the file we opened: libzip's own file target writes a
// temporary file beside it and renames that over, which a crash would leave behind under a name
// nobody clears.
struct FileTarget {
  int fd = -1;
  std::filesystem::path path;
  zip_error_t error{};
  // The unwritten tail of the file, from offset `base`. libzip writes headers in small pieces
  // and goes back to rewrite each entry's local header: within this buffer that costs no call.
  std::string pending;
  std::uint64_t base = 0;
  std::uint64_t at = 0;   // where the next write goes
  std::uint64_t end = 0;  // the file's end, written or pending
};

constexpr std::size_t kWriteBuffer = 256 * 1024;

zip_int64_t fail_with(FileTarget* t, int code) {
  zip_error_set(&t->error, code, errno);
  return -1;
}

bool flush(FileTarget* t) {
  std::size_t done = 0;
  while (done < t->pending.size()) {
    const ssize_t n = ::pwrite(t->fd, t->pending.data() + done, t->pending.size() - done,
                               static_cast<off_t>(t->base + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  t->base += t->pending.size();
  t->pending.clear();
  return true;
}

zip_int64_t file_target(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* t = static_cast<FileTarget*>(user);
  switch (cmd) {
    case ZIP_SOURCE_SUPPORTS: return ZIP_SOURCE_SUPPORTS_WRITABLE;
    // Nothing is read back: the file starts empty.
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_READ:
    case ZIP_SOURCE_SEEK:
    case ZIP_SOURCE_TELL:
    case ZIP_SOURCE_ROLLBACK_WRITE: return 0;
    case ZIP_SOURCE_COMMIT_WRITE: return flush(t) ? 0 : fail_with(t, ZIP_ER_WRITE);
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = 0;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_BEGIN_WRITE:
      if (::ftruncate(t->fd, 0) != 0) return fail_with(t, ZIP_ER_WRITE);
      t->pending.clear();
      t->base = t->at = t->end = 0;
      return 0;
    case ZIP_SOURCE_WRITE: {
      // A write outside the buffered tail starts a new one there.
      if (t->at < t->base || t->at > t->base + t->pending.size()) {
        if (!flush(t)) return fail_with(t, ZIP_ER_WRITE);
        t->base = t->at;
      }
      const std::size_t offset = static_cast<std::size_t>(t->at - t->base);
      const std::size_t overlap = std::min<std::size_t>(len, t->pending.size() - offset);
      t->pending.replace(offset, overlap, static_cast<const char*>(data), len);
      t->at += len;
      t->end = std::max(t->end, t->at);
      if (t->pending.size() >= kWriteBuffer && t->at == t->base + t->pending.size() && !flush(t))
        return fail_with(t, ZIP_ER_WRITE);
      return static_cast<zip_int64_t>(len);
    }
    case ZIP_SOURCE_SEEK_WRITE: {
      auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &t->error);
      if (!args) return -1;
      const std::int64_t from = args->whence == SEEK_SET   ? 0
                                : args->whence == SEEK_CUR ? static_cast<std::int64_t>(t->at)
                                                           : static_cast<std::int64_t>(t->end);
      if (from + args->offset < 0) {
        zip_error_set(&t->error, ZIP_ER_SEEK, EINVAL);
        return -1;
      }
      t->at = static_cast<std::uint64_t>(from + args->offset);
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE: return static_cast<zip_int64_t>(t->at);
    case ZIP_SOURCE_REMOVE:
      if (::unlink(t->path.c_str()) != 0 && errno != ENOENT) return fail_with(t, ZIP_ER_REMOVE);
      return 0;
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&t->error, data, len);
    case ZIP_SOURCE_FREE:
      ::close(t->fd);
      zip_error_fini(&t->error);
      delete t;
      return 0;
    default: zip_error_set(&t->error, ZIP_ER_OPNOTSUPP, 0); return -1;
  }
}

// Whether bytes look already compressed, from the spread of their byte values: deflate spends as
// long on such data as on text and gains nothing, so it is kept in stored blocks.
bool looks_random(std::string_view sample) {
  if (sample.size() < 1024) return false;
  std::uint32_t counts[256] = {};
  for (unsigned char c : sample) ++counts[c];
  double bits = 0;
  const double n = static_cast<double>(sample.size());
  for (std::uint32_t c : counts) {
    if (c == 0) continue;
    const double p = c / n;
    bits -= p * std::log2(p);
  }
  return bits > 7.5;
}

// Up to 4 KiB from the start, the middle and the end of a file or buffer.
constexpr std::size_t kSample = 4096;
std::string sample_of(std::string_view bytes) {
  if (bytes.size() <= 3 * kSample) return std::string(bytes);
  std::string out;
  for (std::size_t at : {std::size_t{0}, bytes.size() / 2, bytes.size() - kSample}) out += bytes.substr(at, kSample);
  return out;
}

// Streams a file's deflated bytes to libzip, for files too big to deflate ahead.
struct Stream;

// One added file. Deflated ahead on a worker when it is small enough, else left open for us to
// deflate in pieces as libzip reads the entry.
struct FileJob {
  std::filesystem::path path;
  std::atomic<int> state{0};  // 0 waiting, 1 taken, 2 ready
  int error = 0;              // the errno of the open or a read
  int fd = -1;                // streamed files only
  bool ahead = false;
  std::uint64_t size = 0;
  std::uint64_t deflated_size = 0;
  std::uint32_t crc = 0;
  std::string deflated;
  std::unique_ptr<Stream> stream;
  bool streamed_to_end = false;  // the stream's size and CRC are known
};

// Files up to this size are read and deflated whole on a worker.
constexpr std::uint64_t kDeflateAheadMax = 4ull << 20;
// How far workers may run ahead of the entry being written: this many entries, and no new one
// while this many deflated bytes wait.
constexpr std::size_t kAheadWindow = 64;
constexpr std::uint64_t kAheadBytes = 32ull << 20;
constexpr std::size_t kWakeEvery = 16;
constexpr unsigned kDeflateThreads = 4;

// A raw deflate stream, reset for every file.
struct Deflater {
  z_stream z{};
  bool ok = false;
  int level = kDeflateLevel;
  Deflater() { ok = deflateInit2(&z, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
  ~Deflater() {
    if (ok) deflateEnd(&z);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Reset for a new file at `wanted`; right after a reset the level changes without a flush.
  bool reset(int wanted) {
    if (!ok || deflateReset(&z) != Z_OK) return false;
    if (wanted != level) {
      if (deflateParams(&z, wanted, Z_DEFAULT_STRATEGY) != Z_OK) return false;
      level = wanted;
    }
    return true;
  }

  // Deflates `n` bytes onto the end of `out` with zlib's `flush`: Z_FINISH ends the stream there,
  // Z_SYNC_FLUSH ends the output on a byte boundary.
  bool pump(const char* data, std::size_t n, int flush, std::string& out) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = static_cast<uInt>(n);
    while (true) {
      const std::size_t at = out.size();
      out.resize(at + std::max<std::size_t>(n + n / 8, 64 << 10));
      z.next_out = reinterpret_cast<Bytef*>(out.data() + at);
      z.avail_out = static_cast<uInt>(out.size() - at);
      const int r = deflate(&z, flush);
      out.resize(out.size() - z.avail_out);
      if (r == Z_STREAM_ERROR) return false;
      if (flush == Z_FINISH ? r == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) return true;
    }
  }

  bool run(std::string_view in, std::string& out, int wanted = kDeflateLevel) {
    if (!reset(wanted)) return false;
    if (wanted != kDeflateLevel) {
      out.clear();
      return pump(in.data(), in.size(), Z_FINISH, out);
    }
    out.resize(deflateBound(&z, in.size()));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) return false;
    out.resize(z.total_out);
    return true;
  }
};

// A big file deflated as libzip reads the entry, with its CRC and length counted. It is read a
// batch at a time and each piece of the batch deflated on its own thread, primed with the 32 KiB
// before it and ended on a byte boundary, so the pieces join into one deflate stream: one thread
// deflating a 100 MiB file was most of an export's time while the other cores idled.
constexpr std::size_t kPiece = 1u << 20;
constexpr std::size_t kDictionary = 32u << 10;
constexpr unsigned kPieceThreads = 4;

struct Stream {
  int level = kDeflateLevel;
  std::vector<std::unique_ptr<Deflater>> deflaters;
  std::string in;            // the batch, after the dictionary its first piece is primed with
  std::size_t dict = 0;      // bytes of `in` before the batch: the end of the previous one
  std::vector<std::string> pieces;
  std::string out;
  std::size_t out_at = 0;
  bool finished = false;
  std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
  std::uint64_t size = 0;

  // Once the entry is written only the size and CRC are asked for: the buffers go.
  void release() {
    std::vector<std::unique_ptr<Deflater>>().swap(deflaters);
    std::string().swap(in);
    std::vector<std::string>().swap(pieces);
    std::string().swap(out);
    out_at = 0;
  }
};

// Deflates `in` primed with `dictionary`; `last` ends the stream, else it ends on a byte boundary.
bool deflate_piece(Deflater& deflater, int level, std::string_view dictionary, std::string_view in, bool last,
                   std::string& out) {
  if (!deflater.reset(level)) return false;
  if (!dictionary.empty() &&
      deflateSetDictionary(&deflater.z, reinterpret_cast<const Bytef*>(dictionary.data()),
                           static_cast<uInt>(dictionary.size())) != Z_OK)
    return false;
  out.clear();
  return deflater.pump(in.data(), in.size(), last ? Z_FINISH : Z_SYNC_FLUSH, out);
}

// Reads the next batch of the file and deflates its pieces onto `stream.out`. Errno on failure.
int deflate_batch(Stream& stream, int fd) {
  const std::size_t batch = kPiece * stream.deflaters.size();
  // The previous batch's last 32 KiB prime this one's first piece.
  const std::size_t keep = std::min(kDictionary, stream.in.size() - stream.dict);
  stream.in.erase(0, stream.in.size() - keep);
  stream.dict = keep;
  stream.in.resize(keep + batch);
  std::size_t have = 0;
  while (have < batch) {
    const ssize_t n = ::read(fd, stream.in.data() + keep + have, batch - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  stream.in.resize(keep + have);
  stream.size += have;
  stream.finished = have < batch;  // the file's end, wherever it is now
  const std::string_view all(stream.in);
  const std::size_t count = have == 0 ? 1 : (have + kPiece - 1) / kPiece;
  std::vector<std::uint32_t> crcs(count);
  std::atomic<bool> ok{true};
  parallel_for(count, static_cast<unsigned>(stream.deflaters.size()), [&](std::size_t i) {
    const std::size_t begin = keep + i * kPiece;
    const std::size_t end = std::min(begin + kPiece, all.size());
    const std::size_t from = i == 0 ? begin - keep : begin - std::min(kDictionary, begin);
    const auto piece = all.substr(begin, end - begin);
    crcs[i] = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(piece.size())));
    if (!deflate_piece(*stream.deflaters[i], stream.level, all.substr(from, begin - from), piece,
                       stream.finished && i + 1 == count, stream.pieces[i]))
      ok = false;
    return ok.load();
  });
  if (!ok) return ENOMEM;
  stream.out.clear();
  stream.out_at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t begin = keep + i * kPiece;
    const std::size_t len = std::min(begin + kPiece, all.size()) - begin;
    stream.crc = static_cast<std::uint32_t>(crc32_combine(stream.crc, crcs[i], static_cast<z_off_t>(len)));
    stream.out += stream.pieces[i];
  }
  return 0;
}

// Opens the job's file (the only open it gets) and deflates it when it is small.
void prepare(FileJob& job, Deflater& deflater, bool fast) {
  const int fd = ::open(job.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    job.error = errno;
    return;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    job.error = errno;
    ::close(fd);
    return;
  }
  job.size = static_cast<std::uint64_t>(st.st_size);
  if (job.size > kDeflateAheadMax) {
    job.fd = fd;
    job.stream = std::make_unique<Stream>();
    job.stream->level = fast ? -1 : kDeflateLevel;  // Fast: chosen from a sample when it opens
    return;
  }
  // One byte over the size, so the end is seen without growing the buffer.
  std::string content(static_cast<std::size_t>(job.size) + 1, '\0');
  std::size_t have = 0;
  while (true) {
    if (have == content.size()) content.resize(content.size() + (64 << 10));  // it grew
    const ssize_t n = ::read(fd, content.data() + have, content.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      job.error = errno;
      ::close(fd);
      return;
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  ::close(fd);
  content.resize(have);
  const int level = !fast ? kDeflateLevel : looks_random(sample_of(content)) ? 0 : kFastLevel;
  if (!deflater.run(content, job.deflated, level)) {
    job.error = ENOMEM;
    return;
  }
  job.ahead = true;
  job.size = have;
  job.deflated_size = job.deflated.size();
  job.crc = static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(content.data()),
                                             static_cast<uInt>(content.size())));
}

// The workers that prepare files while libzip writes the archive, in the order it asks for them.
class DeflateAhead {
 public:
  DeflateAhead(std::vector<std::unique_ptr<FileJob>>& jobs, bool fast) : jobs_(jobs), fast_(fast) {
    const auto n = std::min<std::size_t>(worker_count(kDeflateThreads), jobs.size());
    for (std::size_t i = 0; i < n; ++i) threads_.emplace_back([this] { work(); });
  }
  ~DeflateAhead() {
    stop_ = true;
    written_.fetch_add(1);
    written_.notify_all();
    threads_.clear();
    for (auto& job : jobs_) {
      if (job->fd >= 0) ::close(job->fd);
      job->fd = -1;
    }
  }
  DeflateAhead(const DeflateAhead&) = delete;
  DeflateAhead& operator=(const DeflateAhead&) = delete;

  // The job, prepared; on this thread when no worker has taken it yet.
  FileJob& ready(std::size_t i) {
    FileJob& job = *jobs_[i];
    if (job.state.load() == 2) return job;
    int waiting = 0;
    if (job.state.compare_exchange_strong(waiting, 1)) {
      Deflater deflater;
      prepare(job, deflater, fast_);
      waiting_bytes_ += job.deflated.size();  // done() takes it off again
      job.state = 2;
      return job;
    }
    while (job.state.load() != 2) job.state.wait(1);
    return job;
  }

  // The entry is written: its memory goes and the window moves on.
  void done(std::size_t i) {
    FileJob& job = *jobs_[i];
    waiting_bytes_ -= job.deflated.size();
    std::string().swap(job.deflated);
    if (job.stream) job.stream->release();
    if (job.fd >= 0) ::close(job.fd);
    job.fd = -1;
    written_ = i + 1;
    // Waiting workers are woken a batch at a time, not once for every small entry.
    if ((i + 1) % kWakeEvery == 0 || job.size >= (1u << 20)) written_.notify_all();
  }

 private:
  void work() {
    Deflater deflater;
    while (!stop_) {
      const std::size_t i = next_.fetch_add(1);
      if (i >= jobs_.size()) return;
      // Not too far ahead of the entry being written, nor with too many bytes waiting for it.
      for (std::size_t w = written_.load(); !stop_ && (i >= w + kAheadWindow || waiting_bytes_ > kAheadBytes);
           w = written_.load()) {
        written_.wait(w);
      }
      if (stop_) return;
      FileJob& job = *jobs_[i];
      int untaken = 0;
      if (!job.state.compare_exchange_strong(untaken, 1)) continue;
      prepare(job, deflater, fast_);
      waiting_bytes_ += job.deflated.size();
      job.state = 2;
      job.state.notify_one();
    }
  }

  std::vector<std::unique_ptr<FileJob>>& jobs_;
  bool fast_;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> written_{0};
  std::atomic<std::uint64_t> waiting_bytes_{0};
  std::atomic<bool> stop_{false};
  std::vector<std::jthread> threads_;
};

// The added files, and while the archive is written the workers preparing them.
struct FileSet {
  bool fast = false;
  std::vector<std::unique_ptr<FileJob>> jobs;
  std::unique_ptr<DeflateAhead> ahead;
  ZipWriter::FinishFailure failure;  // the first file that could not be read
};

// libzip's view of one added file: what the job prepared, or the open file streamed.
struct FileSource {
  FileSet* files;
  std::size_t job;
  std::uint64_t at = 0;
  zip_error_t error{};
};

zip_int64_t source_fail(FileSource* s, FileJob& job, int code, int err) {
  auto& failure = s->files->failure;
  if (failure.source.empty()) {
    failure.source = job.path;
    failure.error = std::error_code(err, std::generic_category());
  }
  zip_error_set(&s->error, code, err);
  return -1;
}

zip_int64_t file_source(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* s = static_cast<FileSource*>(user);
  switch (cmd) {
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    case ZIP_SOURCE_STAT: {
      FileJob& job = s->files->ahead->ready(s->job);
      if (job.error) return source_fail(s, job, ZIP_ER_OPEN, job.error);
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = job.size;
      st->valid |= ZIP_STAT_SIZE;
      if (job.stream) {
        // Deflated by us as it is read; libzip asks again for the CRC once it has it all.
        st->comp_method = ZIP_CM_DEFLATE;
        st->valid |= ZIP_STAT_COMP_METHOD;
        if (job.streamed_to_end) {
          st->size = job.stream->size;
          st->crc = job.stream->crc;
          st->valid |= ZIP_STAT_CRC;
        }
      }
      if (job.ahead) {
        // Already deflated: libzip copies the stream as it is.
        st->comp_size = job.deflated_size;
        st->crc = job.crc;
        st->comp_method = ZIP_CM_DEFLATE;
        st->valid |= ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
      }
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_OPEN: {
      FileJob& job = s->files->ahead->ready(s->job);
      s->at = 0;
      if (job.error) return source_fail(s, job, ZIP_ER_OPEN, job.error);
      if (!job.ahead && ::lseek(job.fd, 0, SEEK_SET) < 0) return source_fail(s, job, ZIP_ER_SEEK, errno);
      if (job.stream) {
        Stream& stream = *job.stream;
        std::string sample;
        for (std::uint64_t at : {std::uint64_t{0}, job.size / 2, job.size - kSample}) {
          std::string piece(kSample, '\0');
          const ssize_t n = ::pread(job.fd, piece.data(), piece.size(), static_cast<off_t>(at));
          if (n < 0) return source_fail(s, job, ZIP_ER_READ, errno);
          sample.append(piece.data(), static_cast<std::size_t>(n));
        }
        if (stream.level < 0) stream.level = looks_random(sample) ? 0 : kFastLevel;
        stream.deflaters.clear();
        for (unsigned i = 0; i < worker_count(kPieceThreads); ++i) {
          stream.deflaters.push_back(std::make_unique<Deflater>());
          if (!stream.deflaters.back()->ok) return source_fail(s, job, ZIP_ER_INTERNAL, ENOMEM);
        }
        stream.pieces.resize(stream.deflaters.size());
        stream.in.clear();
        stream.dict = 0;
        stream.out.clear();
        stream.out_at = 0;
        stream.finished = false;
        stream.crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
        stream.size = 0;
      }
      return 0;
    }
    case ZIP_SOURCE_READ: {
      FileJob& job = *s->files->jobs[s->job];
      if (job.ahead) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(len, job.deflated.size() - s->at));
        std::memcpy(data, job.deflated.data() + s->at, n);
        s->at += n;
        return static_cast<zip_int64_t>(n);
      }
      if (job.stream) {
        Stream& stream = *job.stream;
        while (stream.out_at == stream.out.size() && !stream.finished) {
          if (const int err = deflate_batch(stream, job.fd); err != 0) {
            return source_fail(s, job, err == ENOMEM ? ZIP_ER_INTERNAL : ZIP_ER_READ, err);
          }
        }
        if (stream.finished && stream.out_at == stream.out.size()) job.streamed_to_end = true;
        const std::size_t n = std::min<std::size_t>(len, stream.out.size() - stream.out_at);
        std::memcpy(data, stream.out.data() + stream.out_at, n);
        stream.out_at += n;
        return static_cast<zip_int64_t>(n);
      }
      return source_fail(s, job, ZIP_ER_INTERNAL, EINVAL);  // every job is one or the other
    }
    case ZIP_SOURCE_CLOSE: s->files->ahead->done(s->job); return 0;
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&s->error);
      delete s;
      return 0;
    default: zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0); return -1;
  }
}

}  // namespace

struct ZipWriter::Impl {
  zip_t* archive = nullptr;
  FileSet files;
  ~Impl() {
    if (archive) zip_discard(archive);
  }
  std::string text() const { return zip_strerror(archive); }
  // Sets what every entry shares; the index is the one zip_*_add returned.
  bool finish_entry(zip_int64_t index, zip_int32_t method) {
    const auto at = static_cast<zip_uint64_t>(index);
    return zip_set_file_compression(archive, at, method, method == ZIP_CM_DEFLATE ? kDeflateLevel : 0) == 0 &&
           zip_file_set_dostime(archive, at, kDosTime, kDosDate, 0) == 0;
  }
};

ZipWriter::ZipWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;
ZipWriter::~ZipWriter() = default;

tl::expected<ZipWriter, std::string> ZipWriter::create(const std::filesystem::path& path, bool exclusive,
                                                       Level level) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC), 0644);
  if (fd < 0) return tl::unexpected(std::error_code(errno, std::generic_category()).message());
  auto* target = new FileTarget{.fd = fd, .path = path, .error = {}, .pending = {}};
  zip_error_init(&target->error);
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* source = zip_source_function_create(&file_target, target, &err);
  if (!source) {
    file_target(target, nullptr, 0, ZIP_SOURCE_FREE);
    std::string text = zip_error_strerror(&err);
    zip_error_fini(&err);
    return tl::unexpected(std::move(text));
  }
  zip_error_fini(&err);
  auto archive = open_zip_source(source, ZIP_CREATE | ZIP_TRUNCATE);
  if (!archive) return tl::unexpected(std::move(archive.error()));
  auto impl = std::make_unique<Impl>();
  impl->archive = *archive;
  impl->files.fast = level == Level::Fast;
  return ZipWriter(std::move(impl));
}

tl::expected<void, std::string> ZipWriter::add_dir(std::string_view name) {
  const zip_int64_t index = zip_dir_add(impl_->archive, std::string(name).c_str(), ZIP_FL_ENC_UTF_8);
  if (index < 0 || !impl_->finish_entry(index, ZIP_CM_STORE) ||
      zip_file_set_external_attributes(impl_->archive, static_cast<zip_uint64_t>(index), 0,
                                       ZIP_OPSYS_UNIX, kDirAttributes) != 0) {
    return tl::unexpected(impl_->text());
  }
  return {};
}

tl::expected<void, std::string> ZipWriter::add_file(std::string_view name, const std::filesystem::path& source) {
  auto& jobs = impl_->files.jobs;
  auto* user = new FileSource{.files = &impl_->files, .job = jobs.size(), .at = 0, .error = {}};
  zip_error_init(&user->error);
  zip_source_t* src = zip_source_function(impl_->archive, &file_source, user);
  if (!src) {
    zip_error_fini(&user->error);
    delete user;
    return tl::unexpected(impl_->text());
  }
  jobs.push_back(std::make_unique<FileJob>());
  jobs.back()->path = source;
  const zip_int64_t index = zip_file_add(impl_->archive, std::string(name).c_str(), src, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(src);
    jobs.pop_back();
    return tl::unexpected(impl_->text());
  }
  if (!impl_->finish_entry(index, ZIP_CM_DEFLATE)) return tl::unexpected(impl_->text());
  return {};
}

tl::expected<void, std::string> ZipWriter::add_bytes(std::string_view name, std::string_view bytes,
                                                     bool stored) {
  zip_source_t* src = zip_source_buffer(impl_->archive, bytes.data(), bytes.size(), 0);
  if (!src) return tl::unexpected(impl_->text());
  const zip_int64_t index = zip_file_add(impl_->archive, std::string(name).c_str(), src, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(src);
    return tl::unexpected(impl_->text());
  }
  if (!impl_->finish_entry(index, stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE)) return tl::unexpected(impl_->text());
  return {};
}

tl::expected<void, ZipWriter::FinishFailure> ZipWriter::finish() {
  auto& files = impl_->files;
  files.ahead = std::make_unique<DeflateAhead>(files.jobs, files.fast);
  const bool closed = zip_close(impl_->archive) == 0;
  files.ahead.reset();  // joins the workers
  if (!closed) {
    FinishFailure failure = std::move(files.failure);
    failure.text = impl_->text();
    return tl::unexpected(std::move(failure));
  }
  impl_->archive = nullptr;
  return {};
}

}  // namespace quarnel::util
