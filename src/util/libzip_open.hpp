#pragma once

#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <string>
#include <system_error>

#include <tl/expected.hpp>

#include "util/file_read.hpp"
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
// so a file we cannot read is told apart from one that is not an archive. Only a regular file is
// read (a folder is EISDIR, a FIFO or device NotRegular, judged on the opened descriptor without
// waiting on a FIFO); with `regular_only` a final link is not followed either (ELOOP).
inline tl::expected<zip_t*, ZipFileError> open_zip_file(const std::filesystem::path& path, int flags = 0,
                                                        bool regular_only = false) {
  auto opened = open_regular_file(path, !regular_only);
  if (!opened) return tl::unexpected(ZipFileError{opened.error(), {}});
  const int fd = opened->release();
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
