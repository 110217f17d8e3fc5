/*
 * Turns screenshot files into JPEG data URLs kept in a disk cache, RGBA pictures for the
 * clipboard, and annotated PNG copies. The cache has no index: a picture's file name is a hash of
 * path, modification time and kind, so a changed screenshot misses its old entry, and lookup and
 * eviction must build the name alike. Cache entries and annotated copies are both written through
 * write_replacing, so a reader finds the old file or the complete new one.
 */
#include "screenshots/images.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fmt/format.h>

#include "data_root/data_root.hpp"
#include "network/digest.hpp"
#include "platform/xdg_dirs.hpp"
#include "screenshots/listing.hpp"
#include "util/base64.hpp"
#include "util/record_reader.hpp"

namespace quarnel::screenshots {

namespace fs = std::filesystem;

namespace {

// Letter and edge go into the cache key but the quality does not, so changing the quality alone
// leaves pictures already cached in use.
struct KindInfo {
  char letter;
  std::uint16_t edge;
  int quality;
};

KindInfo info(ScreenshotKind kind) {
  return kind == ScreenshotKind::Thumbnail ? KindInfo{'t', 320, 80} : KindInfo{'p', 2560, 88};
}

// Reports a failure under the screenshot's own path. `fit` is only handed to the decoder; callers
// that need a size limit still shrink the result themselves.
Result<platform::Image> decode_screenshot(const fs::path& path, std::uint32_t channels,
                                          std::uint32_t fit) {
  auto image = platform::decode_file(path, channels, fit);
  if (!image) return error::fail(error::io_failure(path.string(), image.error()));
  return std::move(*image);
}

}  // namespace

Result<void> write_replacing(const fs::path& dest, std::string_view bytes) {
  const fs::path parent = dest.parent_path();
  // For /a/x.png this gives /a/.x.png.XXXXXX. The temporary file stays in the same folder because
  // rename cannot cross file systems.
  std::string pattern = (parent / ("." + dest.filename().string() + ".XXXXXX")).string();
  // mkstemp fills in the Xs, so `pattern` then holds the real name for rename and unlink. The file
  // starts out accessible to its owner alone, which is why fchmod widens it to 0644 below.
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return error::fail(error::io_error(dest.string(), std::error_code(errno, std::generic_category())));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, since close and unlink may overwrite errno.
      const std::error_code ec(errno, std::generic_category());
      ::close(fd);
      ::unlink(pattern.c_str());
      return error::fail(error::io_error(dest.string(), ec));
    }
    // write may take fewer bytes than offered; the loop goes on from here with the rest.
    done += static_cast<std::size_t>(n);
  }
  ::fchmod(fd, 0644);
  // close can report a late write error, so rename runs only after it succeeds.
  if (::close(fd) != 0 || ::rename(pattern.c_str(), dest.c_str()) != 0) {
    const std::error_code ec(errno, std::generic_category());
    ::unlink(pattern.c_str());
    return error::fail(error::io_error(dest.string(), ec));
  }
  return {};
}

Result<fs::path> screenshot_cache_dir() {
  auto base = platform::xdg_base_dir("XDG_CACHE_HOME", ".cache");
  if (!base) return error::fail(error::io_failure("<cache_dir>", "no cache folder is known"));
  const fs::path dir = *base / data_root::kIdentifier / "screenshots";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return error::fail(error::io_error(dir.string(), ec));
  return dir;
}

std::string screenshot_cache_file_name(const fs::path& screenshot, double time_ms,
                                       ScreenshotKind kind) {
  std::string key = screenshot.string();
  // Zero, negative times and NaN all count as 0, which keeps the cast to an unsigned type defined.
  const auto ms = static_cast<std::uint64_t>(time_ms > 0 ? time_ms : 0);
  for (int i = 0; i < 8; ++i) key += static_cast<char>((ms >> (8 * i)) & 0xFF);
  const KindInfo k = info(kind);
  key += k.letter;
  // Low byte first: 320 is 0x0140, so it adds 0x40 and then 0x01.
  key += static_cast<char>(k.edge & 0xFF);
  key += static_cast<char>(k.edge >> 8);
  return network::hex_digest(network::DigestKind::Sha1, key) + ".jpg";
}

Result<std::string> screenshot_image_cached_in(const fs::path& cache, const fs::path& screenshot,
                                               ScreenshotKind kind) {
  // The time is read before decoding. If the file changes meanwhile, its new time leads the next
  // request to another entry.
  const fs::path cached = cache / screenshot_cache_file_name(screenshot, modified_unix_ms(screenshot), kind);
  std::string jpeg;
  // A true result means the read failed, so this branch is the cache miss.
  if (util::read_file_bytes(cached, jpeg)) {
    const KindInfo k = info(kind);
    // Three channels, because JPEG stores no alpha.
    auto image = decode_screenshot(screenshot, 3, k.edge);
    if (!image) return error::fail(std::move(image.error()));
    const auto small = platform::shrink_to_fit(*image, k.edge);
    auto encoded = platform::encode_jpeg(small, k.quality);
    if (!encoded) return error::fail(error::io_failure("<jpeg encode>", encoded.error()));
    jpeg = std::move(*encoded);
    (void)write_replacing(cached, jpeg);  // a cache that cannot be written is rebuilt next time
  }
  return "data:image/jpeg;base64," + util::base64_encode(jpeg);
}

Result<std::string> screenshot_image_cached(const fs::path& screenshot, ScreenshotKind kind) {
  auto cache = screenshot_cache_dir();
  if (!cache) return error::fail(std::move(cache.error()));
  return screenshot_image_cached_in(*cache, screenshot, kind);
}

// Builds the folder path itself because screenshot_cache_dir would create the folder. Pass the
// time read before the screenshot was removed: modified_unix_ms gives 0 for a missing file, which
// leads to other names.
void evict_screenshot_cache(const fs::path& screenshot, double time_ms) {
  auto base = platform::xdg_base_dir("XDG_CACHE_HOME", ".cache");
  if (!base) return;
  const fs::path cache = *base / data_root::kIdentifier / "screenshots";
  std::error_code ec;
  for (const auto kind : {ScreenshotKind::Thumbnail, ScreenshotKind::Preview}) {
    fs::remove(cache / screenshot_cache_file_name(screenshot, time_ms, kind), ec);
  }
}

Result<platform::Image> load_clipboard_image(const fs::path& screenshot) {
  auto image = decode_screenshot(screenshot, 4, 4096);
  if (!image) return image;
  return platform::shrink_to_fit(*image, 4096);
}

namespace {

// Rounded half away from zero, after clamping in floating point so no value can overflow.
long clamped_round(double v, double lo, double hi) {
  // std::clamp lets NaN through, and lround has no specified result for it.
  if (std::isnan(v)) v = 0;
  return std::lround(std::clamp(v, lo, hi));
}

}  // namespace

// Needs a width and height of at least 1, or the upper bounds fall below the lower ones. The
// origin is settled first, then the size is cut to what is left to its right and below. Fractions
// 0.25, 0.25, 0.5, 0.5 of 1920 x 1080 give 480, 270, 960, 540.
PixelRect crop_rect(const CropFrac& crop, std::uint32_t width, std::uint32_t height) {
  const double W = width, H = height;
  const long x0 = std::clamp(clamped_round(crop.x * W, -1, W), 0L, static_cast<long>(width) - 1);
  const long y0 = std::clamp(clamped_round(crop.y * H, -1, H), 0L, static_cast<long>(height) - 1);
  const long cw = std::clamp(std::max(0L, clamped_round(crop.w * W, -1, W + 1)), 1L,
                             static_cast<long>(width) - x0);
  const long ch = std::clamp(std::max(0L, clamped_round(crop.h * H, -1, H + 1)), 1L,
                             static_cast<long>(height) - y0);
  return {static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
          static_cast<std::uint32_t>(cw), static_cast<std::uint32_t>(ch)};
}

Result<void> annotate_screenshot(const fs::path& screenshot, std::string_view overlay_base64,
                                 const std::optional<CropFrac>& crop, const fs::path& dest) {
  auto image = decode_screenshot(screenshot, 4, 0);
  if (!image) return error::fail(std::move(image.error()));
  // An empty overlay skips the blending and leaves just the crop and the conversion to PNG.
  if (!overlay_base64.empty()) {
    auto bytes = util::base64_decode(overlay_base64);
    if (!bytes) return error::fail(error::io_failure("<overlay>", bytes.error()));
    const auto format = platform::sniff_format(*bytes);
    if (!format)
      return error::fail(error::io_failure("<overlay>", "the format could not be recognised"));
    auto overlay = platform::decode(*bytes, *format, 4);
    if (!overlay) return error::fail(error::io_failure("<overlay>", overlay.error()));
    if (overlay->width != image->width || overlay->height != image->height) {
      *overlay = platform::resize_linear(*overlay, image->width, image->height);
    }
    // Blended before the crop, because the overlay covers the whole picture and not the cropped
    // part.
    platform::composite_over(*image, *overlay);
  }
  platform::Image result = std::move(*image);
  // crop_rect cannot work on a picture without pixels.
  if (crop && !result.empty()) {
    const PixelRect r = crop_rect(*crop, result.width, result.height);
    result = platform::crop(result, r.x, r.y, r.w, r.h);
  }
  // Encoded in memory first, so a failure up to here leaves `dest` untouched.
  auto png = platform::encode_png(result);
  if (!png) return error::fail(error::io_failure(dest.string(), png.error()));
  return write_replacing(dest, *png);
}

}  // namespace quarnel::screenshots
