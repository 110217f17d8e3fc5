#include "accounts/png.hpp"

#include <png.h>

#include <vector>

namespace quarnel::accounts {

namespace {

Error invalid(std::string details) {
  return error::variants::CosmeticImageInvalid{.details = std::move(details)};
}

}  // namespace

Result<void> check_skin_png(std::string_view bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // The simplified API reads the whole image, so a truncated or corrupt file fails here.
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    return error::fail(invalid(std::string("not a valid PNG: ") + image.message));
  }
  image.format = PNG_FORMAT_RGBA;
  const std::uint32_t width = image.width, height = image.height;
  if (static_cast<std::uint64_t>(width) * height > 4096ULL * 4096ULL) {
    png_image_free(&image);
    return error::fail(invalid("skin must be 64x64 or 64x32, got " + std::to_string(width) + "x" +
                               std::to_string(height)));
  }
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    std::string message = image.message;
    png_image_free(&image);
    return error::fail(invalid("not a valid PNG: " + message));
  }
  if (width != 64 || (height != 64 && height != 32)) {
    return error::fail(invalid("skin must be 64x64 or 64x32, got " + std::to_string(width) + "x" +
                               std::to_string(height)));
  }
  return {};
}

std::string encode_png_rgba(std::uint32_t width, std::uint32_t height, std::string_view pixels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) return {};
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr))
    return {};
  out.resize(size);
  return out;
}

}  // namespace quarnel::accounts
