#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "platform/image.hpp"
#include "screenshots/crop_frac.hpp"

// Pictures made from screenshots: cached JPEG thumbnails and previews, clipboard images and
// annotated copies.
namespace quarnel::screenshots {

enum class ScreenshotKind { Thumbnail, Preview };

// <user cache>/com.quarnel.app/screenshots, created when missing.
Result<std::filesystem::path> screenshot_cache_dir();

// SHA-1 of the path's text, the time as 8 bytes little-endian, the kind's letter and its edge
// as 2 bytes little-endian; in hexadecimal, then ".jpg".
std::string screenshot_cache_file_name(const std::filesystem::path& screenshot, double time_ms,
                                       ScreenshotKind kind);

// "data:image/jpeg;base64,..." of the screenshot reduced to fit 320 (thumbnail) or 2560
// (preview); read from the cache while path and modification time are unchanged.
Result<std::string> screenshot_image_cached(const std::filesystem::path& screenshot,
                                            ScreenshotKind kind);

// The same, with the cache folder given (the bench and the tests point it elsewhere).
Result<std::string> screenshot_image_cached_in(const std::filesystem::path& cache,
                                               const std::filesystem::path& screenshot,
                                               ScreenshotKind kind);

// Removes both cached pictures of the screenshot as it was at `time_ms`; never fails.
void evict_screenshot_cache(const std::filesystem::path& screenshot, double time_ms);

// The screenshot as RGBA, reduced to fit 4096 x 4096.
Result<platform::Image> load_clipboard_image(const std::filesystem::path& screenshot);

// The crop rectangle in pixels of a width x height picture: never empty, never outside it.
struct PixelRect {
  std::uint32_t x = 0, y = 0, w = 0, h = 0;
  bool operator==(const PixelRect&) const = default;
};
PixelRect crop_rect(const CropFrac& crop, std::uint32_t width, std::uint32_t height);

// Writes a new file beside `dest` (created exclusively, so a planted link is never followed)
// and renames it over `dest`: a link at `dest` is replaced, and a failed write leaves the old
// file.
Result<void> write_replacing(const std::filesystem::path& dest, std::string_view bytes);

// Decodes the screenshot, blends the overlay (scaled to its size) over it, crops, and writes an
// RGBA PNG to `dest` through a temporary file in the same folder.
Result<void> annotate_screenshot(const std::filesystem::path& screenshot,
                                 std::string_view overlay_base64,
                                 const std::optional<CropFrac>& crop,
                                 const std::filesystem::path& dest);

}  // namespace quarnel::screenshots
