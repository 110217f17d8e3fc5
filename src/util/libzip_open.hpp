#pragma once

#include <zip.h>

#include <string>

#include <tl/expected.hpp>

// libzip's open over a source, for the ZIP readers and the writer.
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

}  // namespace quarnel::util
