#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include <tl/expected.hpp>

#include "util/memory_zip.hpp"

// libzip's open over a source or a file, for the ZIP readers and the writer.
namespace quarnel::util {

// The archive over `source`, which owns it from then on; on failure the source is freed and the
// answer is libzip's text.
inline tl::expected<zip_t*, std::string> open_zip_source(zip_source_t* source, int flags) {
  zip_error_t err;
  zip_error_init(&err);
  zip_t* archive = zip_open_from_source(source, flags, &err);
  std::string text = archive ? "" : zip_error_strerror(&err);
  zip_error_fini(&err);
  if (!archive) {
    zip_source_free(source);
    return tl::unexpected(std::move(text));
  }
  return archive;
}

// The archive at `path`, read-only (`flags` adds to ZIP_RDONLY). The descriptor is opened here,
// so a file we cannot read is told apart from one that is not an archive. With `regular_only` a
// link is not followed (ELOOP) and anything but a regular file is refused (EINVAL), without
// waiting on a FIFO.
inline tl::expected<zip_t*, ZipFileError> open_zip_file(const std::filesystem::path& path, int flags = 0,
                                                        bool regular_only = false) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (regular_only ? O_NOFOLLOW | O_NONBLOCK : 0));
  if (fd < 0) return tl::unexpected(ZipFileError{std::error_code(errno, std::generic_category()), {}});
  struct stat st {};
  const bool stated = ::fstat(fd, &st) == 0;
  if (!stated || S_ISDIR(st.st_mode) || (regular_only && !S_ISREG(st.st_mode))) {
    const int err = !stated ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return tl::unexpected(ZipFileError{std::error_code(err, std::generic_category()), {}});
  }
  int code = 0;
  zip_t* archive = zip_fdopen(fd, ZIP_RDONLY | flags, &code);  // takes the descriptor when it succeeds
  if (!archive) {
    ::close(fd);
    zip_error_t ze;
    zip_error_init_with_code(&ze, code);
    std::string text = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    return tl::unexpected(ZipFileError{{}, std::move(text)});
  }
  return archive;
}

}  // namespace quarnel::util
