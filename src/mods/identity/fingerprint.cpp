/*
 * Computes a 32-bit MurmurHash2 of a jar with tabs, line feeds, carriage returns and spaces left
 * out. The number of kept bytes goes into the starting state, so the input is walked twice:
 * kept_count first, then Murmur2 over the same bytes. Murmur2 carries incomplete blocks from one
 * call to the next, so the result does not depend on how the input is cut. The vector paths must
 * keep exactly the bytes that the plain loops keep.
 */
#include "mods/identity/fingerprint.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

namespace quarnel::mods {

namespace {

// hash_kept copies four bytes straight into a word while push builds the word by shifts; the two
// agree only on a little-endian machine.
static_assert(std::endian::native == std::endian::little);

constexpr std::uint32_t kM = 0x5BD1E995u;

// Vertical tab (11) and form feed (12) are kept. The vector loops in compact_ssse3 and kept_count
// repeat these four values, so all three places must change together.
constexpr bool dropped(unsigned char c) { return c == 9 || c == 10 || c == 13 || c == 32; }

// Every byte is stored, but n moves on only past kept ones, so the next byte overwrites a dropped
// one. For "a b" the space lands at index 1, b replaces it there, and the result is 2.
std::size_t compact_plain(const unsigned char* in, std::size_t len, unsigned char* out) {
  std::size_t n = 0;
  for (std::size_t k = 0; k < len; ++k) {
    out[n] = in[k];
    n += dropped(in[k]) ? 0 : 1;
  }
  return n;
}

#if defined(__x86_64__)
// For each 8-bit mask of kept bytes: the shuffle that packs them to the front, and their count.
struct PackTable {
  alignas(16) unsigned char shuffle[256][8];
  unsigned char count[256];
  PackTable() {
    for (int m = 0; m < 256; ++m) {
      int n = 0;
      for (int b = 0; b < 8; ++b)
        if (m & (1 << b)) shuffle[m][n++] = static_cast<unsigned char>(b);
      // An index with its high bit set makes the shuffle write zero. Mask 5 (bits 0 and 2) gives
      // 0, 2 and six times 0x80, with count 2.
      for (int r = n; r < 8; ++r) shuffle[m][r] = 0x80;
      count[m] = static_cast<unsigned char>(n);
    }
  }
};

// Compiled for SSSE3 whatever the build targets, so it may run only after the processor check in
// compact.
__attribute__((target("ssse3"))) std::size_t compact_ssse3(const unsigned char* in, std::size_t len,
                                                           unsigned char* out) {
  static const PackTable table;
  const __m128i tab = _mm_set1_epi8(9), lf = _mm_set1_epi8(10), cr = _mm_set1_epi8(13),
                sp = _mm_set1_epi8(32);
  std::size_t n = 0, i = 0;
  for (; i + 16 <= len; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i ws = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, lf)),
                                    _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, sp)));
    // The comparison sets a bit for each dropped byte. Inverting it also sets the upper 16 bits,
    // which must be cut off or hi would index past the table.
    const unsigned keep = ~static_cast<unsigned>(_mm_movemask_epi8(ws)) & 0xFFFFu;
    const unsigned lo = keep & 0xFF, hi = keep >> 8;
    const __m128i slo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(table.shuffle[lo]));
    // Always stores 8 bytes, though only count[lo] of them matter; the next store overwrites the
    // surplus. Near the end this can pass the kept bytes, hence the spare room compact asks for.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + n), _mm_shuffle_epi8(v, slo));
    n += table.count[lo];
    const __m128i shi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(table.shuffle[hi]));
    // The upper half is moved down first, because the table's indices only cover bytes 0 to 7.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + n), _mm_shuffle_epi8(_mm_unpackhi_epi64(v, v), shi));
    n += table.count[hi];
  }
  return n + compact_plain(in + i, len - i, out + n);
}
#endif

// The kept bytes of in[0, len) packed into out, which has room for len + 8 bytes.
std::size_t compact(const unsigned char* in, std::size_t len, unsigned char* out) {
#if defined(__x86_64__)
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  if (ssse3) return compact_ssse3(in, len, out);
#endif
  return compact_plain(in, len, out);
}

// Whitespace-free bytes in, MurmurHash2 out; needs the filtered length up front.
class Murmur2 {
 public:
  explicit Murmur2(std::uint32_t filtered_length) : h_(1u ^ filtered_length) {}

  void feed(std::span<const unsigned char> bytes) {
    // Compact the kept bytes first, then hash whole blocks of the compacted run.
    std::size_t i = 0;
    while (i < bytes.size()) {
      // Limits each round to what kept_ has room for.
      const std::size_t take = std::min(bytes.size() - i, kChunk);
      hash_kept(compact(bytes.data() + i, take, kept_.data()));
      i += take;
    }
  }

  std::uint32_t finish() {
    // Works on a copy, so the running state stays as it was.
    std::uint32_t h = h_;
    if (fill_ > 0) {
      h ^= block_;  // the left-over bytes already sit at their little-endian places
      h *= kM;
    }
    h ^= h >> 13;
    h *= kM;
    h ^= h >> 15;
    return h;
  }

 private:
  static constexpr std::size_t kChunk = 4096;

  void mix(std::uint32_t k) {
    k *= kM;
    k ^= k >> 24;
    k *= kM;
    h_ = (h_ * kM) ^ k;
  }

  // A block left from the previous call must be completed first, or the words would be mixed out
  // of order. With 3 bytes waiting and 6 new ones, 1 completes the block, 4 are mixed as a word
  // and 1 waits in block_.
  void hash_kept(std::size_t n) {
    std::size_t j = 0;
    while (fill_ != 0 && j < n) push(kept_[j++]);
    for (; j + 4 <= n; j += 4) {
      std::uint32_t k;
      std::memcpy(&k, kept_.data() + j, 4);
      mix(k);
    }
    while (j < n) push(kept_[j++]);
  }

  // The first byte takes the lowest 8 bits and the fourth the highest, the layout that memcpy
  // gives in hash_kept.
  void push(unsigned char c) {
    block_ |= static_cast<std::uint32_t>(c) << (8 * fill_);
    if (++fill_ == 4) {
      mix(block_);
      block_ = 0;
      fill_ = 0;
    }
  }

  std::uint32_t h_;
  std::uint32_t block_ = 0;
  unsigned fill_ = 0;
  std::array<unsigned char, kChunk + 16> kept_{};  // compaction may store 8 bytes past the end
};

std::uint32_t kept_count(std::span<const unsigned char> bytes) {
  std::uint32_t n = 0;
  std::size_t i = 0;
#if defined(__x86_64__)
  // These instructions belong to every x86-64 processor, so unlike compact this needs no check at
  // run time.
  const __m128i tab = _mm_set1_epi8(9), lf = _mm_set1_epi8(10), cr = _mm_set1_epi8(13),
                sp = _mm_set1_epi8(32);
  for (; i + 16 <= bytes.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
    const __m128i ws = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, lf)),
                                    _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, sp)));
    // Each set bit is a dropped byte: 3 of them in a group of 16 add 13.
    n += 16u - static_cast<std::uint32_t>(std::popcount(static_cast<unsigned>(_mm_movemask_epi8(ws))));
  }
#endif
  for (; i < bytes.size(); ++i) n += dropped(bytes[i]) ? 0u : 1u;
  return n;
}

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// Closes the descriptor on every return path. Copying is disabled because two owners would close
// it twice; a negative value from a failed open is not closed.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

constexpr std::size_t kReadChunk = 1 << 17;

// One read buffer per thread that hashes, made on its first file: a buffer in static
// thread-local storage would be cleared by every thread the program starts.
unsigned char* chunk_buffer() {
  thread_local const std::unique_ptr<unsigned char[]> buffer(new unsigned char[kReadChunk]);
  return buffer.get();
}

template <class F>
tl::expected<void, std::string> each_chunk(int fd, F&& f) {
  unsigned char* const buffer = chunk_buffer();
  // Rewinds, so that the second pass over the same descriptor starts at the first byte again.
  if (::lseek(fd, 0, SEEK_SET) < 0) return tl::unexpected(errno_text(errno));
  while (true) {
    const ssize_t got = ::read(fd, buffer, kReadChunk);
    if (got < 0) {
      // A signal interrupted the read before any data came, so it is simply repeated.
      if (errno == EINTR) continue;
      return tl::unexpected(errno_text(errno));
    }
    if (got == 0) return {};
    f(std::span<const unsigned char>(buffer, static_cast<std::size_t>(got)));
  }
}

}  // namespace

std::uint32_t curseforge_fingerprint(std::span<const unsigned char> bytes) {
  Murmur2 m(kept_count(bytes));
  m.feed(bytes);
  return m.finish();
}

tl::expected<std::uint32_t, std::string> curseforge_fingerprint_file(
    const std::filesystem::path& file) {
  // O_NONBLOCK keeps a FIFO from hanging the open; a non-regular file is refused right after.
  Fd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return tl::unexpected(errno_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return tl::unexpected(errno_text(errno));
  if (!S_ISREG(st.st_mode)) return tl::unexpected(std::string("not a regular file"));
  // The file is known to be regular by now, so the flag needed for the open is cleared again; if
  // that fails, reading goes on regardless.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  // Both passes use one descriptor, so they read the same file even if another is put at that path
  // in between.
  std::uint32_t kept = 0;
  auto counted = each_chunk(fd.get(), [&](std::span<const unsigned char> c) { kept += kept_count(c); });
  if (!counted) return tl::unexpected(std::move(counted.error()));
  Murmur2 m(kept);
  auto hashed = each_chunk(fd.get(), [&](std::span<const unsigned char> c) { m.feed(c); });
  if (!hashed) return tl::unexpected(std::move(hashed.error()));
  return m.finish();
}

}  // namespace quarnel::mods
