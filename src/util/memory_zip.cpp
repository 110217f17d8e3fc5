/*
 * Reads ZIP archives through libzip, from memory or from a file, and bounds how much may be
 * inflated. Both ways of opening end in an Impl that owns the archive handle, and the lookups
 * query that handle by entry index. Content comes out through stream_index alone: read_index
 * collects its pieces into a string, and read and read_at build on read_index. The count of
 * inflated bytes lives in Impl, so each read leaves less for the later ones.
 */
#include "util/memory_zip.hpp"

#include <zip.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "util/libzip_open.hpp"
#include "util/utf8.hpp"

namespace quarnel::util {

namespace {

// A damaged archive may declare any size; reserve no more than this up front.
constexpr zip_uint64_t kReserveCap = 64ull << 20;
constexpr const char* kOverCap = "the entry inflates past its limit";

// Code page 437 above ASCII: the name encoding of ZIP archives that do not mark theirs as UTF-8.
constexpr std::array<std::uint16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

}  // namespace

// The choice is made for the whole name: one malformed sequence sends every high byte through the
// table. A lone 0x82 is not UTF-8, so it takes table slot 2, U+00E9, and is written as two bytes.
std::string zip_name_text(std::string_view raw) {
  if (util::valid_utf8(raw)) return std::string(raw);
  std::string out;
  // Only a first guess: table entries such as U+2591 take three bytes in UTF-8, and the string
  // then grows.
  out.reserve(raw.size() * 2);
  for (const char c : raw) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80)
      out.push_back(c);
    else
      util::append_utf8(out, kCp437High[b - 0x80]);
  }
  return out;
}

// State behind the handle. `inflated` adds up over all reads of the archive and is never reset,
// while `total_cap` is fixed on opening. The archive is discarded rather than closed, which frees
// it without writing anything.
struct MemoryZip::Impl {
  zip_t* archive = nullptr;
  std::uint64_t total_cap = kNoZipCap;
  std::uint64_t inflated = 0;
  ~Impl() {
    if (archive) zip_discard(archive);
  }
};

MemoryZip::MemoryZip(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here and not in the header, because destroying the unique_ptr needs the complete Impl.
// A moved-from MemoryZip holds no Impl, so it may only be destroyed or assigned to.
MemoryZip::MemoryZip(MemoryZip&&) noexcept = default;
MemoryZip& MemoryZip::operator=(MemoryZip&&) noexcept = default;
MemoryZip::~MemoryZip() = default;

tl::expected<MemoryZip, std::string> MemoryZip::open(std::string_view bytes, std::uint64_t total_cap) {
  zip_error_t err;
  zip_error_init(&err);
  // The 0 tells libzip not to free the buffer. It reads straight from the caller's bytes, without
  // a copy.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  if (!source) {
    std::string text = zip_error_strerror(&err);
    zip_error_fini(&err);
    return tl::unexpected(std::move(text));
  }
  zip_error_fini(&err);
  // open_zip_source takes charge of the source either way, freeing it when the open fails, so it
  // must not be freed again here.
  auto archive = open_zip_source(source, ZIP_RDONLY);
  if (!archive) return tl::unexpected(std::move(archive.error()));
  auto impl = std::make_unique<Impl>();
  impl->archive = *archive;
  impl->total_cap = total_cap;
  return MemoryZip(std::move(impl));
}

tl::expected<MemoryZip, ZipFileError> MemoryZip::from_file(const std::filesystem::path& path,
                                                           std::uint64_t total_cap, bool regular_only) {
  // On failure the descriptor is already closed, and the error keeps the system's code apart from
  // libzip's text.
  auto archive = open_zip_file(path, 0, regular_only);
  if (!archive) return tl::unexpected(std::move(archive.error()));
  auto impl = std::make_unique<Impl>();
  impl->archive = *archive;
  impl->total_cap = total_cap;
  return MemoryZip(std::move(impl));
}

tl::expected<MemoryZip, ZipFileError> MemoryZip::open_file(const std::filesystem::path& path,
                                                           std::uint64_t total_cap) {
  return from_file(path, total_cap, false);
}

tl::expected<MemoryZip, ZipFileError> MemoryZip::open_regular_file(const std::filesystem::path& path,
                                                                   std::uint64_t total_cap) {
  return from_file(path, total_cap, true);
}

std::uint64_t MemoryZip::count() const {
  const zip_int64_t n = zip_get_num_entries(impl_->archive, 0);
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

tl::expected<std::string, std::string> MemoryZip::name_at(std::uint64_t index) const {
  // The raw flag returns the name's bytes as stored, without conversion. locate uses the same
  // flag, so a name obtained here can be looked up there; text from zip_name_text may differ from
  // the stored bytes.
  const char* name = zip_get_name(impl_->archive, index, ZIP_FL_ENC_RAW);
  if (!name) return tl::unexpected(std::string(zip_strerror(impl_->archive)));
  return std::string(name);
}

std::optional<std::uint64_t> MemoryZip::locate(std::string_view name) const {
  // The copy supplies the terminating zero that libzip needs and a string_view does not promise.
  const zip_int64_t index = zip_name_locate(impl_->archive, std::string(name).c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return std::nullopt;
  return static_cast<std::uint64_t>(index);
}

bool MemoryZip::encrypted_at(std::uint64_t index) const {
  zip_stat_t st;
  zip_stat_init(&st);
  // An entry whose record cannot be read answers false, just like one without encryption.
  if (zip_stat_index(impl_->archive, index, 0, &st) != 0) return false;
  return (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
}

std::optional<std::uint64_t> MemoryZip::declared_size_at(std::uint64_t index) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(impl_->archive, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return std::nullopt;
  return st.size;
}

std::vector<MemoryZip::Entry> MemoryZip::entries() const {
  std::vector<Entry> out;
  const zip_int64_t n = zip_get_num_entries(impl_->archive, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    // Entries without a readable name are left out, so a position in the result can be lower than
    // the archive index and should not be used as one.
    if (zip_stat_index(impl_->archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0 ||
        !(st.valid & ZIP_STAT_NAME))
      continue;
    out.push_back({st.name, (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE});
  }
  return out;
}

std::optional<MemoryZip::EntryStat> MemoryZip::stat_at(std::uint64_t index) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(impl_->archive, index, 0, &st) != 0) return std::nullopt;
  // An undeclared size becomes 0 here, where declared_size_at answers none.
  EntryStat out{.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0, .unix_mode = std::nullopt};
  // On Unix hosts the upper 16 bits of the attributes hold the file mode: 0x81A40000 >> 16 is
  // 0x81A4, octal 100644, a regular file with mode 644.
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(impl_->archive, index, 0, &system, &attributes) == 0 &&
      system == ZIP_OPSYS_UNIX)
    out.unix_mode = attributes >> 16;
  return out;
}

tl::expected<std::uint64_t, MemoryZip::ReadFailure> MemoryZip::stream_index(std::uint64_t index,
                                                                          std::uint64_t cap,
                                                                          const Sink& sink) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(impl_->archive, index, 0, &st) != 0) {
    return tl::unexpected(ReadFailure{ReadFailure::Kind::Unopened, zip_strerror(impl_->archive)});
  }
  // What the archive may still yield; the inner min keeps the unsigned subtraction from wrapping.
  // With a total of 100, 70 already inflated and a cap of 50, 30 are left and the limit is 30.
  const std::uint64_t left = impl_->total_cap - std::min(impl_->inflated, impl_->total_cap);
  const std::uint64_t limit = std::min(cap, left);
  // A missing size counts as 0 and passes this early check, leaving the limit to the loop below.
  const std::uint64_t declared = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
  if (declared > limit) return tl::unexpected(ReadFailure{ReadFailure::Kind::OverCap, kOverCap});
  zip_file_t* file = zip_fopen_index(impl_->archive, index, 0);
  if (!file) return tl::unexpected(ReadFailure{ReadFailure::Kind::Unopened, zip_strerror(impl_->archive)});
  std::uint64_t total = 0;
  char chunk[64 * 1024];
  zip_int64_t n = 0;
  bool over = false, stopped = false;
  // The declared size may lie: the cap holds for what really comes out.
  while ((n = zip_fread(file, chunk, sizeof chunk)) > 0) {
    // Tested before the sink is called, so the sink never gets more than `limit` bytes. With a
    // limit of 100000, pieces of 65536 and 34465 make 100001: the second is withheld, but the sink
    // has already had the first.
    if (total + static_cast<std::uint64_t>(n) > limit) {
      over = true;
      break;
    }
    total += static_cast<std::uint64_t>(n);
    if (!sink(std::string_view(chunk, static_cast<std::size_t>(n)))) {
      stopped = true;
      break;
    }
  }
  // The text belongs to the open entry, so it is copied before zip_fclose.
  std::string failure = n < 0 ? zip_file_strerror(file) : "";
  zip_fclose(file);
  // Failed and stopped reads count too, and reading the same entry twice counts twice. A piece
  // withheld for passing the limit is not added.
  impl_->inflated += total;
  if (over) return tl::unexpected(ReadFailure{ReadFailure::Kind::OverCap, kOverCap});
  if (stopped) return tl::unexpected(ReadFailure{ReadFailure::Kind::Failed, "stopped"});
  if (n < 0) return tl::unexpected(ReadFailure{ReadFailure::Kind::Failed, std::move(failure)});
  return total;
}

tl::expected<std::string, MemoryZip::ReadFailure> MemoryZip::read_index(std::uint64_t index,
                                                                       std::uint64_t cap) {
  std::string content;
  // The reservation only saves regrowth, so a failed stat is ignored here; stream_index reports
  // it.
  if (const auto st = stat_at(index))
    content.reserve(static_cast<std::size_t>(std::min<std::uint64_t>({st->size, cap, kReserveCap})));
  auto read = stream_index(index, cap, [&](std::string_view piece) {
    content.append(piece);
    return true;
  });
  // Pieces gathered before a failure are dropped, so a caller never gets a partial entry.
  if (!read) return tl::unexpected(std::move(read.error()));
  return content;
}

tl::expected<std::optional<std::string>, std::string> MemoryZip::read(const std::string& name) {
  const auto index = locate(name);
  if (!index) return std::optional<std::string>();
  // No cap of its own is passed, so only the archive's total bounds this read.
  auto bytes = read_index(*index);
  // An entry that cannot be opened counts as absent.
  if (!bytes && bytes.error().kind == ReadFailure::Kind::Unopened) return std::optional<std::string>();
  if (!bytes) return tl::unexpected(std::move(bytes.error().message));
  return std::optional<std::string>(std::move(*bytes));
}

// Unlike read, this reports an entry that cannot be opened as an error, not as absent.
tl::expected<std::string, std::string> MemoryZip::read_at(std::uint64_t index) {
  auto bytes = read_index(index);
  if (!bytes) return tl::unexpected(std::move(bytes.error().message));
  return std::move(*bytes);
}

}  // namespace quarnel::util
