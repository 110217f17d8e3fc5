// The picture decoders behind screenshots, instance pictures and annotation layers: the input is
// a PNG, JPEG, BMP or ICO file (a Base64 text is decoded first, as the picture commands receive it). Every
// picture that decodes is shrunk, scaled to the icon square and encoded again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/image.hpp"
#include "util/base64.hpp"

namespace {

using namespace quarnel;

void picture(std::string_view bytes) {
  const auto format = platform::sniff_format(bytes);
  if (!format) return;
  for (const std::uint32_t fit : {0u, 320u}) {
    auto image = platform::decode(bytes, *format, fit ? 3 : 4, fit);
    if (!image) continue;
    if (image->width * static_cast<std::uint64_t>(image->height) * image->channels != image->pixels.size()) {
      __builtin_trap();
    }
    const auto small = platform::shrink_to_fit(*image, 64);
    if (small.width > 64 || small.height > 64 || small.width == 0 || small.height == 0) __builtin_trap();
    (void)platform::encode_png(platform::cover_square(small, 16));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  picture(bytes);
  const auto decoded = util::base64_decode(bytes);
  if (decoded) {
    if (util::base64_encode(*decoded) != bytes) __builtin_trap();
    picture(*decoded);
  }
  return 0;
}
