/*
 * Reads a ZIP archive straight from a caller's byte buffer through libzip. open wraps the buffer
 * as a source and gives the archive handle to Impl, which the other methods share until its
 * destructor closes it. Entries are reached by name or by index, and both ways end in read_all,
 * which collects the decompressed bytes in a string.
 */
#include "verify/memory_zip.hpp"

#include <zip.h>

#include <algorithm>

namespace quarnel::verify {

struct MemoryZip::Impl {
  zip_t* archive = nullptr;
  ~Impl() {
    // Closes the archive without writing anything back.
    if (archive) zip_discard(archive);
  }
};

namespace {

// A damaged archive may declare any size; reserve no more than this up front.
constexpr zip_uint64_t kReserveCap = 64ull << 20;

// Takes over `file` and closes it on success and failure alike. An entry declaring 1 GiB reserves
// 64 MiB, and the string then grows only with the bytes that arrive.
tl::expected<std::string, std::string> read_all(zip_file_t* file, zip_uint64_t declared) {
  std::string content;
  content.reserve(static_cast<std::size_t>(std::min(declared, kReserveCap)));
  char chunk[64 * 1024];
  zip_int64_t n = 0;
  while ((n = zip_fread(file, chunk, sizeof chunk)) > 0)
    content.append(chunk, static_cast<std::size_t>(n));
  // Copied before zip_fclose, because the text belongs to the file handle.
  std::string failure = n < 0 ? zip_file_strerror(file) : "";
  zip_fclose(file);
  if (n < 0) return tl::unexpected(std::move(failure));
  return content;
}

}  // namespace

MemoryZip::MemoryZip(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MemoryZip::MemoryZip(MemoryZip&&) noexcept = default;
MemoryZip& MemoryZip::operator=(MemoryZip&&) noexcept = default;
MemoryZip::~MemoryZip() = default;

tl::expected<MemoryZip, std::string> MemoryZip::open(std::string_view bytes) {
  zip_error_t err;
  zip_error_init(&err);
  // The 0 leaves the buffer with the caller: libzip neither copies nor frees it, so `bytes` must
  // outlive the MemoryZip.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  if (!source) {
    std::string text = zip_error_strerror(&err);
    zip_error_fini(&err);
    return tl::unexpected(std::move(text));
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &err);
  if (!archive) {
    // A failed open leaves the source with the caller; a successful one hands it to the archive.
    zip_source_free(source);
    std::string text = zip_error_strerror(&err);
    zip_error_fini(&err);
    return tl::unexpected(std::move(text));
  }
  zip_error_fini(&err);
  auto impl = std::make_unique<Impl>();
  impl->archive = archive;
  return MemoryZip(std::move(impl));
}

std::uint64_t MemoryZip::count() const {
  const zip_int64_t n = zip_get_num_entries(impl_->archive, 0);
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

tl::expected<std::string, std::string> MemoryZip::name_at(std::uint64_t index) const {
  // Raw keeps the name's bytes unconverted; read looks names up with the same flag.
  const char* name = zip_get_name(impl_->archive, index, ZIP_FL_ENC_RAW);
  if (!name) return tl::unexpected(std::string(zip_strerror(impl_->archive)));
  return std::string(name);
}

// A name not found, or an entry that cannot be statted or opened, gives an empty optional; the
// error is kept for one that opens but fails while being read.
tl::expected<std::optional<std::string>, std::string> MemoryZip::read(
    const std::string& name) const {
  const zip_int64_t index = zip_name_locate(impl_->archive, name.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return std::optional<std::string>();
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(impl_->archive, static_cast<zip_uint64_t>(index), 0, &st) != 0)
    return std::optional<std::string>();
  zip_file_t* file = zip_fopen_index(impl_->archive, static_cast<zip_uint64_t>(index), 0);
  if (!file) return std::optional<std::string>();
  auto bytes = read_all(file, (st.valid & ZIP_STAT_SIZE) ? st.size : 0);
  if (!bytes) return tl::unexpected(std::move(bytes.error()));
  return std::optional<std::string>(std::move(*bytes));
}

// Unlike read, reports a stat or open failure as an error, an index past the end included.
tl::expected<std::string, std::string> MemoryZip::read_at(std::uint64_t index) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(impl_->archive, index, 0, &st) != 0)
    return tl::unexpected(std::string(zip_strerror(impl_->archive)));
  zip_file_t* file = zip_fopen_index(impl_->archive, index, 0);
  if (!file) return tl::unexpected(std::string(zip_strerror(impl_->archive)));
  return read_all(file, (st.valid & ZIP_STAT_SIZE) ? st.size : 0);
}

}  // namespace quarnel::verify
