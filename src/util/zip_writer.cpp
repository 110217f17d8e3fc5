#include "util/zip_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "util/libzip_open.hpp"
#include "util/write_all.hpp"

namespace quarnel::util {

namespace {

// DOS date of 1980-01-01: year 0, month 1, day 1; time 00:00.
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
constexpr zip_uint16_t kDosTime = 0;
constexpr zip_uint32_t kDirAttributes = static_cast<zip_uint32_t>(S_IFDIR | 0755) << 16;

// The archive is written straight into the file we opened: libzip's own file target writes a
// temporary file beside it and renames that over, which a crash would leave behind under a name
// nobody clears.
struct FileTarget {
  int fd = -1;
  std::filesystem::path path;
  zip_error_t error{};
  std::string pending;  // headers come in small writes
};

constexpr std::size_t kWriteBuffer = 64 * 1024;

zip_int64_t fail_with(FileTarget* t, int code) {
  zip_error_set(&t->error, code, errno);
  return -1;
}

bool flush(FileTarget* t) {
  const bool ok = write_all(t->fd, t->pending);
  t->pending.clear();
  return ok;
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
      if (::ftruncate(t->fd, 0) != 0 || ::lseek(t->fd, 0, SEEK_SET) < 0) return fail_with(t, ZIP_ER_WRITE);
      return 0;
    case ZIP_SOURCE_WRITE:
      t->pending.append(static_cast<const char*>(data), len);
      if (t->pending.size() >= kWriteBuffer && !flush(t)) return fail_with(t, ZIP_ER_WRITE);
      return static_cast<zip_int64_t>(len);
    case ZIP_SOURCE_SEEK_WRITE: {
      auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &t->error);
      if (!args) return -1;
      if (!flush(t)) return fail_with(t, ZIP_ER_WRITE);
      if (::lseek(t->fd, args->offset, args->whence) < 0) return fail_with(t, ZIP_ER_SEEK);
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE: {
      if (!flush(t)) return fail_with(t, ZIP_ER_WRITE);
      const off_t at = ::lseek(t->fd, 0, SEEK_CUR);
      return at < 0 ? fail_with(t, ZIP_ER_TELL) : static_cast<zip_int64_t>(at);
    }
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
