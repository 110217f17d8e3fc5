/*
 * Reads, stores and deletes the picture of an instance, which travels as base64 text and rests on
 * disk as a square PNG. Storing decodes the text, recognises and decodes the image, crops and
 * scales it, and encodes it again before the file is touched. Input that fails at any of these
 * steps therefore leaves the previous picture as it was.
 */
#include "instances/icon.hpp"

#include "platform/image.hpp"
#include "util/base64.hpp"
#include "util/record_reader.hpp"
#include "util/record_writer.hpp"

namespace quarnel::instances {

namespace fs = std::filesystem;

namespace {

// The picture arrives as data in memory, so a fixed label takes the place of a path.
Error picture_error(std::string details) {
  return Error(error::variants::Io{.path = "<instance icon>", .details = std::move(details)});
}

}  // namespace

Result<std::optional<InstanceIcon>> read_instance_icon(const fs::path& picture) {
  std::error_code ec;
  // A missing file or a folder at this path is a success without an icon. A failed status query
  // also ends here, because `ec` is not examined.
  if (!fs::is_regular_file(picture, ec)) return std::optional<InstanceIcon>();
  std::string bytes;
  // The returned error code converts to true on failure, so this branch is the error path.
  if (const auto read = util::read_file_bytes(picture, bytes)) {
    return error::fail(error::io_error(picture.string(), read));
  }
  return std::optional<InstanceIcon>(InstanceIcon{util::base64_encode(bytes)});
}

Result<void> write_file_atomic(const fs::path& target, std::string_view bytes) {
  const fs::path parent = target.parent_path();
  // A bare file name such as "icon.png" has an empty parent and is refused here.
  if (parent.empty()) {
    return error::fail(error::variants::Io{.path = target.string(), .details = "no parent dir"});
  }
  std::error_code ec;
  // Folders that already exist are not an error, so repeated writes pass through.
  fs::create_directories(parent, ec);
  if (ec) return error::fail(error::io_error(parent.string(), ec));
  if (auto failed = util::replace_file(target, bytes)) {
    return error::fail(error::io_error(target.string(), failed));
  }
  return {};
}

Result<void> write_instance_icon(const fs::path& picture, std::string_view base64) {
  auto decoded = util::base64_decode(base64);
  if (!decoded) return error::fail(picture_error("decode base64: " + decoded.error()));
  // The limit applies to the decoded bytes, about three quarters of the base64 length, and is
  // checked before the image decoder runs.
  if (decoded->size() > kMaxPictureBytes) return error::fail(picture_error("image too large"));
  const auto format = platform::sniff_format(*decoded);
  if (!format) {
    return error::fail(picture_error("decode image: the format could not be recognised"));
  }
  auto image = platform::decode(*decoded, *format, 4);
  if (!image) return error::fail(picture_error("decode image: " + image.error()));
  const auto square = platform::cover_square(*image, kPictureSide);
  auto png = platform::encode_png(square);
  if (!png) return error::fail(picture_error("encode png: " + png.error()));
  return write_file_atomic(picture, *png);
}

Result<void> delete_icon_png(const fs::path& picture) {
  std::error_code ec;
  fs::remove(picture, ec);
  // Deleting an icon that is not there counts as success, so the call can be repeated.
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return error::fail(error::io_error(picture.string(), ec));
  }
  return {};
}

}  // namespace quarnel::instances
