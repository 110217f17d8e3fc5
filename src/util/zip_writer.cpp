#include "util/zip_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace quarnel::util {

namespace {

// DOS date of 1980-01-01: year 0, month 1, day 1; time 00:00.
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
constexpr zip_uint16_t kDosTime = 0;
constexpr zip_uint32_t kDirAttributes = static_cast<zip_uint32_t>(S_IFDIR | 0755) << 16;

}  // namespace

struct ZipWriter::Impl {
  zip_t* archive = nullptr;
  ~Impl() {
    if (archive) zip_discard(archive);
  }
  std::string text() const { return zip_strerror(archive); }
  // Sets what every entry shares; the index is the one zip_*_add returned.
  bool finish_entry(zip_int64_t index, zip_int32_t method) {
    const auto at = static_cast<zip_uint64_t>(index);
    return zip_set_file_compression(archive, at, method, 0) == 0 &&
           zip_file_set_dostime(archive, at, kDosTime, kDosDate, 0) == 0;
  }
};

ZipWriter::ZipWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;
ZipWriter::~ZipWriter() = default;

tl::expected<ZipWriter, std::string> ZipWriter::create(const std::filesystem::path& path, bool exclusive) {
  int err = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | (exclusive ? ZIP_EXCL : ZIP_TRUNCATE), &err);
  if (!archive) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, err);
    std::string text = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    return tl::unexpected(std::move(text));
  }
  auto impl = std::make_unique<Impl>();
  impl->archive = archive;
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

tl::expected<void, ZipWriter::AddFailure> ZipWriter::add_file(std::string_view name,
                                                              const std::filesystem::path& source) {
  // The source is only read when the archive is finished: open it now so that a file we cannot
  // read is reported as such, by its own path.
  const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const std::error_code code(errno, std::generic_category());
    return tl::unexpected(AddFailure{code, code.message()});
  }
  ::close(fd);
  zip_source_t* src = zip_source_file(impl_->archive, source.c_str(), 0, -1);
  if (!src) return tl::unexpected(AddFailure{{}, impl_->text()});
  const zip_int64_t index = zip_file_add(impl_->archive, std::string(name).c_str(), src, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(src);
    return tl::unexpected(AddFailure{{}, impl_->text()});
  }
  if (!impl_->finish_entry(index, ZIP_CM_DEFLATE)) return tl::unexpected(AddFailure{{}, impl_->text()});
  return {};
}

tl::expected<void, std::string> ZipWriter::add_bytes(std::string_view name, std::string_view bytes) {
  zip_source_t* src = zip_source_buffer(impl_->archive, bytes.data(), bytes.size(), 0);
  if (!src) return tl::unexpected(impl_->text());
  const zip_int64_t index = zip_file_add(impl_->archive, std::string(name).c_str(), src, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(src);
    return tl::unexpected(impl_->text());
  }
  if (!impl_->finish_entry(index, ZIP_CM_DEFLATE)) return tl::unexpected(impl_->text());
  return {};
}

tl::expected<void, std::string> ZipWriter::finish() {
  if (zip_close(impl_->archive) != 0) return tl::unexpected(impl_->text());
  impl_->archive = nullptr;
  return {};
}

}  // namespace quarnel::util
