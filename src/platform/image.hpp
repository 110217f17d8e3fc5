#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

// Decoding, resizing and encoding pictures (PNG and JPEG; BMP and ICO are read too). Every picture in memory is 8-bit,
// row-major, 3 (RGB) or 4 (RGBA) bytes a pixel. Failures are the codec's words.
namespace quarnel::platform {

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t channels = 4;
  std::vector<std::uint8_t> pixels;
  // The picture's size in its file, before any scaling the decoder did.
  std::uint32_t source_width = 0;
  std::uint32_t source_height = 0;

  bool empty() const { return width == 0 || height == 0; }
};

template <class T>
using ImageResult = tl::expected<T, std::string>;

// Pictures are refused above this many pixels before their pixels are decoded, so a small
// file cannot make us allocate gigabytes.
inline constexpr std::uint64_t kMaxPixels = 100'000'000;

// A picture file larger than this is refused unread: stored with no compression at all, the most
// pixels allowed take 400 MB.
inline constexpr std::uint64_t kMaxImageFileBytes = 512ull << 20;

enum class ImageFormat { Png, Jpeg, Bmp, Ico };

// Why a picture of width x height is refused before its pixels are read; none when it may be.
std::optional<std::string> pixel_limit_refusal(std::uint64_t width, std::uint64_t height);

// The format the bytes begin with; none for anything else.
std::optional<ImageFormat> sniff_format(std::string_view bytes);
// The format an extension names (png, jpg, jpeg in any case).
std::optional<ImageFormat> format_for_extension(const std::filesystem::path& path);

// Decodes to `channels` (3 or 4). With `fit` > 0 a JPEG is decoded at the smallest of the
// decoder's own scales that still covers fit x fit, which saves most of the work for a
// thumbnail; the result may then still exceed `fit`.
ImageResult<Image> decode(std::string_view bytes, ImageFormat format, std::uint32_t channels,
                          std::uint32_t fit = 0);

// The whole file decoded by its extension, at most kMaxImageFileBytes of it ("larger than 512 MiB").
// Open failures begin with the file's own error text.
ImageResult<Image> decode_file(const std::filesystem::path& path, std::uint32_t channels,
                               std::uint32_t fit = 0);

Image convert_channels(const Image& image, std::uint32_t channels);

// The size that fits width x height into limit x limit keeping the aspect ratio, each side
// rounded and at least 1; the size itself when it already fits.
std::pair<std::uint32_t, std::uint32_t> fit_size(std::uint32_t width, std::uint32_t height,
                                                 std::uint32_t limit);
// Shrinks to fit limit x limit (judged by the source size) by averaging each output pixel's
// area; never enlarges.
Image shrink_to_fit(const Image& image, std::uint32_t limit);
// Exactly width x height with a three-lobe Lanczos filter.
Image resize_lanczos3(const Image& image, std::uint32_t width, std::uint32_t height);
// Exactly width x height with a linear (triangle) filter.
Image resize_linear(const Image& image, std::uint32_t width, std::uint32_t height);
// Scales to cover side x side keeping the aspect ratio, then cuts out the centred square.
Image cover_square(const Image& image, std::uint32_t side);
Image crop(const Image& image, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h);
// Alpha-blends `over` (RGBA, same size) onto `base` (RGBA).
void composite_over(Image& base, const Image& over);

ImageResult<std::string> encode_png(const Image& image);
ImageResult<std::string> encode_jpeg(const Image& image, int quality);

}  // namespace quarnel::platform
