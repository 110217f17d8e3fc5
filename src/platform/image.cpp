/*
 * Decodes PNG and JPEG bytes through libpng and TurboJPEG, hands BMP and ICO to the bitmap reader,
 * and scales, crops, blends and encodes the resulting pictures. The two codecs here read the
 * header and apply the pixel limit before allocating any pixels. For a thumbnail, a JPEG can be
 * decoded at a reduced scale and then finished by shrink_to_fit, which relies on the source size
 * the decoder recorded. The exact-size resizers share one routine that builds weights for each
 * axis, then runs a horizontal and a vertical pass. No state is kept between calls.
 */
#include "platform/image.hpp"

#include "platform/image_dib.hpp"
#include "util/file_read.hpp"

#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <iterator>
#include <memory>

namespace quarnel::platform {

namespace fs = std::filesystem;

namespace {

// Changes only A to Z, whatever the locale, and leaves the bytes of non-ASCII names alone.
std::string lower_ascii(std::string s) {
  for (auto& c : s) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return s;
}

ImageResult<Image> decode_png(std::string_view bytes, std::uint32_t channels) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
    std::string message = png.message;
    png_image_free(&png);
    return tl::unexpected(message);
  }
  // The begin call has read only the header, so an oversized picture is turned away before the
  // buffer exists. Leaving between begin and finish needs png_image_free, or libpng's read state
  // leaks.
  if (auto refused = pixel_limit_refusal(png.width, png.height)) {
    png_image_free(&png);
    return tl::unexpected(*refused);
  }
  // Must be set before PNG_IMAGE_SIZE, which works from it (2 x 2 RGBA is 16 bytes), and before
  // the finish call, which converts whatever the file holds to this layout.
  png.format = channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  Image image;
  image.width = image.source_width = png.width;
  image.height = image.source_height = png.height;
  image.channels = channels;
  image.pixels.resize(PNG_IMAGE_SIZE(png));
  // Without alpha in the output, transparent pixels keep their own colour values.
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
    std::string message = png.message;
    png_image_free(&png);
    return tl::unexpected(message);
  }
  return image;
}

// Destroys the codec handle on every return path. It accepts null, so callers can test `h` after
// construction. It must not be copied, as each copy would destroy the same handle.
struct TjHandle {
  tjhandle h;
  explicit TjHandle(tjhandle handle) : h(handle) {}
  ~TjHandle() {
    if (h) tjDestroy(h);
  }
};

ImageResult<Image> decode_jpeg(std::string_view bytes, std::uint32_t channels, std::uint32_t fit) {
  TjHandle tj(tjInitDecompress());
  if (!tj.h) return tl::unexpected(std::string(tjGetErrorStr()));
  int w = 0, h = 0, subsamp = 0, colorspace = 0;
  auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  if (tjDecompressHeader3(tj.h, data, static_cast<unsigned long>(bytes.size()), &w, &h, &subsamp,
                          &colorspace) != 0) {
    return tl::unexpected(std::string(tjGetErrorStr2(tj.h)));
  }
  if (auto refused = pixel_limit_refusal(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h))) {
    return tl::unexpected(*refused);
  }
  // Starts at full size and takes a factor only when it gives fewer pixels, so enlarging factors
  // are never chosen. The scaled picture must cover the fitted size, not the whole square: 4000 x
  // 3000 with fit 500 needs 500 x 375, which the 1/8 scale gives exactly. The pixel limit keeps
  // the products within int.
  int sw = w, sh = h;
  if (fit > 0) {
    const auto [tw, th] = fit_size(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), fit);
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    for (int i = 0; i < count; ++i) {
      const int cw = TJSCALED(w, factors[i]);
      const int ch = TJSCALED(h, factors[i]);
      if (cw >= static_cast<int>(tw) && ch >= static_cast<int>(th) && cw * ch < sw * sh) {
        sw = cw;
        sh = ch;
      }
    }
  }
  Image image;
  image.width = static_cast<std::uint32_t>(sw);
  image.height = static_cast<std::uint32_t>(sh);
  // The file's own size, kept apart from the decoded one so that shrink_to_fit computes its target
  // from unrounded proportions.
  image.source_width = static_cast<std::uint32_t>(w);
  image.source_height = static_cast<std::uint32_t>(h);
  image.channels = channels;
  image.pixels.resize(static_cast<std::size_t>(sw) * static_cast<std::size_t>(sh) * channels);
  if (tjDecompress2(tj.h, data, static_cast<unsigned long>(bytes.size()), image.pixels.data(), sw,
                    0, sh, channels == 4 ? TJPF_RGBA : TJPF_RGB, 0) != 0) {
    // A warning (a truncated but usable file) still gives pixels.
    if (tjGetErrorCode(tj.h) != TJERR_WARNING) {
      return tl::unexpected(std::string(tjGetErrorStr2(tj.h)));
    }
  }
  return image;
}

// One axis of a separable resampling: for every output index, the first source index and the
// weights from there on.
struct Taps {
  std::vector<int> first;
  std::vector<int> count;
  std::vector<float> weights;  // count[i] weights for output i, packed
  // Where output i's run starts in `weights`. Runs are cut short at the picture's edges, so their
  // lengths differ and the start cannot be had by multiplying.
  std::vector<std::size_t> offset;
};

// Shrinking widens the kernel by 1/scale so that no source pixel is skipped; enlarging keeps its
// natural width. From 8 to 4 with support 1, the filter scale and radius are 2. Output 0 has its
// centre at 1.0 and covers sources 0 to 3, whose triangle weights 0.75, 0.75, 0.25 and 0 are then
// divided by their sum, 1.75. Both sizes must be above zero.
template <class Kernel>
Taps make_taps(std::uint32_t src, std::uint32_t dst, double support, Kernel kernel) {
  Taps t;
  const double scale = static_cast<double>(dst) / src;
  const double filter_scale = std::max(1.0, 1.0 / scale);
  const double radius = support * filter_scale;
  for (std::uint32_t i = 0; i < dst; ++i) {
    const double centre = (i + 0.5) / scale;
    const int lo = std::max(0, static_cast<int>(std::floor(centre - radius)));
    const int hi = std::min(static_cast<int>(src) - 1, static_cast<int>(std::ceil(centre + radius)));
    t.first.push_back(lo);
    t.offset.push_back(t.weights.size());
    double sum = 0;
    const std::size_t start = t.weights.size();
    for (int s = lo; s <= hi; ++s) {
      const double wgt = kernel((s + 0.5 - centre) / filter_scale);
      t.weights.push_back(static_cast<float>(wgt));
      sum += wgt;
    }
    t.count.push_back(hi - lo + 1);
    // Weights that sum to 1 keep a flat colour flat, even where the window is cut at an edge. A
    // zero sum is left alone to avoid dividing by it.
    if (sum != 0) {
      for (std::size_t k = start; k < t.weights.size(); ++k) {
        t.weights[k] = static_cast<float>(t.weights[k] / sum);
      }
    }
  }
  return t;
}

template <class Kernel>
Image resample(const Image& in, std::uint32_t width, std::uint32_t height, double support,
               Kernel kernel) {
  const std::uint32_t c = in.channels;
  const Taps tx = make_taps(in.width, width, support, kernel);
  const Taps ty = make_taps(in.height, height, support, kernel);
  // Horizontal pass into floats, then vertical into bytes.
  std::vector<float> mid(static_cast<std::size_t>(width) * in.height * c);
  for (std::uint32_t y = 0; y < in.height; ++y) {
    const std::uint8_t* row = in.pixels.data() + static_cast<std::size_t>(y) * in.width * c;
    float* out = mid.data() + static_cast<std::size_t>(y) * width * c;
    for (std::uint32_t x = 0; x < width; ++x) {
      for (std::uint32_t ch = 0; ch < c; ++ch) {
        float acc = 0;
        for (int k = 0; k < tx.count[x]; ++k) {
          acc += tx.weights[tx.offset[x] + k] * row[(tx.first[x] + k) * c + ch];
        }
        // Left unrounded and unclamped: a kernel with negative lobes can go below 0 or above 255
        // here, and the vertical pass may bring it back.
        out[x * c + ch] = acc;
      }
    }
  }
  Image out;
  out.width = out.source_width = width;
  out.height = out.source_height = height;
  out.channels = c;
  out.pixels.resize(static_cast<std::size_t>(width) * height * c);
  for (std::uint32_t y = 0; y < height; ++y) {
    // Samples of a column lie width * c apart, so the row is walked as plain samples with no
    // separate channel loop.
    for (std::uint32_t x = 0; x < width * c; ++x) {
      float acc = 0;
      for (int k = 0; k < ty.count[y]; ++k) {
        acc += ty.weights[ty.offset[y] + k] *
               mid[static_cast<std::size_t>(ty.first[y] + k) * width * c + x];
      }
      // Overshoot must be clamped before the cast, or 260 would wrap to 4.
      out.pixels[static_cast<std::size_t>(y) * width * c + x] =
          static_cast<std::uint8_t>(std::clamp(std::lround(acc), 0L, 255L));
    }
  }
  return out;
}

double sinc(double x) {
  // The limit of sin(px) / px at 0, where the division itself would be 0 / 0.
  if (x == 0) return 1;
  const double px = M_PI * x;
  return std::sin(px) / px;
}

}  // namespace

std::optional<std::string> pixel_limit_refusal(std::uint64_t w, std::uint64_t h) {
  if (w == 0 || h == 0) return "image has no pixels";
  // Sides of up to 32 bits cannot overflow the 64-bit product. 10000 x 10000 is exactly at the
  // limit and passes; 70000 x 10 is refused for its side alone.
  if (w * h > kMaxPixels || w > 65535 || h > 65535) {
    return fmt::format("image of {} x {} pixels exceeds the limit of {} pixels", w, h, kMaxPixels);
  }
  return std::nullopt;
}

// The tests cannot overlap, since they need a first byte of 0x89, 0xff, 'B' and 0 in turn, so
// their order does not affect the answer.
std::optional<ImageFormat> sniff_format(std::string_view bytes) {
  if (bytes.size() >= 8 && bytes.substr(0, 8) == "\x89PNG\r\n\x1a\n") return ImageFormat::Png;
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xff\xd8\xff") return ImageFormat::Jpeg;
  if (looks_like_bmp(bytes)) return ImageFormat::Bmp;
  if (looks_like_ico(bytes)) return ImageFormat::Ico;
  return std::nullopt;
}

// A .bmp or .ico name gives none, so decode_file refuses it before reading; decode takes those
// formats when the caller names them.
std::optional<ImageFormat> format_for_extension(const fs::path& path) {
  const std::string ext = lower_ascii(path.extension().string());
  if (ext == ".png") return ImageFormat::Png;
  if (ext == ".jpg" || ext == ".jpeg") return ImageFormat::Jpeg;
  return std::nullopt;
}

ImageResult<Image> decode(std::string_view bytes, ImageFormat format, std::uint32_t channels,
                          std::uint32_t fit) {
  switch (format) {
    case ImageFormat::Png: return decode_png(bytes, channels);
    case ImageFormat::Jpeg: return decode_jpeg(bytes, channels, fit);
    case ImageFormat::Bmp:
    case ImageFormat::Ico: break;
  }
  // Both readers return RGBA, and the callback decodes an icon's PNG frames to four channels to
  // match. Only afterwards is the picture reduced to the channels asked for. `fit` has no effect
  // on these formats or on PNG.
  auto rgba = format == ImageFormat::Bmp
                  ? decode_bmp(bytes)
                  : decode_ico(bytes, [](std::string_view png) { return decode_png(png, 4); });
  if (!rgba || channels == 4) return rgba;
  return convert_channels(*rgba, channels);
}

ImageResult<Image> decode_file(const fs::path& path, std::uint32_t channels, std::uint32_t fit) {
  const auto format = format_for_extension(path);
  if (!format) return tl::unexpected(std::string("the file's extension names no picture format"));
  std::string bytes;
  if (const auto ec = util::read_file_bytes(path, bytes, kMaxImageFileBytes))
    return tl::unexpected(util::file_read_text(ec, kMaxImageFileBytes));
  return decode(bytes, *format, channels, fit);
}

Image convert_channels(const Image& image, std::uint32_t channels) {
  if (image.channels == channels) return image;
  Image out = image;
  out.channels = channels;
  const std::size_t n = static_cast<std::size_t>(image.width) * image.height;
  // The 255 fill makes an added alpha channel opaque, as the loop copies colours only. Going from
  // 4 to 3 channels drops alpha without blending.
  out.pixels.assign(n * channels, 255);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::uint32_t c = 0; c < 3; ++c) out.pixels[i * channels + c] = image.pixels[i * image.channels + c];
  }
  return out;
}

std::pair<std::uint32_t, std::uint32_t> fit_size(std::uint32_t width, std::uint32_t height,
                                                 std::uint32_t limit) {
  if (std::max(width, height) <= limit) return {width, height};
  // The tighter side sets one factor for both. 1000 x 3 into 100 gives 0.1, so the height rounds
  // to 0 and is raised to 1.
  const double f = std::min(static_cast<double>(limit) / width, static_cast<double>(limit) / height);
  const auto side = [f](std::uint32_t v) {
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(v * f)));
  };
  return {side(width), side(height)};
}

Image shrink_to_fit(const Image& image, std::uint32_t limit) {
  // A source size of 0 means it was not recorded, and the picture's own size stands in.
  const std::uint32_t sw0 = image.source_width ? image.source_width : image.width;
  const std::uint32_t sh0 = image.source_height ? image.source_height : image.height;
  const auto [dw, dh] = fit_size(sw0, sh0, limit);
  // A JPEG already decoded at exactly the target size comes back as it is.
  if (dw >= image.width && dh >= image.height) return image;
  const std::uint32_t c = image.channels;
  const std::uint64_t sw = image.width, sh = image.height;
  Image out;
  out.width = out.source_width = dw;
  out.height = out.source_height = dh;
  out.channels = c;
  out.pixels.resize(static_cast<std::size_t>(dw) * dh * c);
  // Each output column's source columns, worked out once for every row.
  std::vector<std::uint32_t> x0(dw), x1(dw);
  for (std::uint32_t ox = 0; ox < dw; ++ox) {
    // Neighbouring ranges meet, so each source column counts once: 10 columns into 4 give 0-2,
    // 2-5, 5-7 and 7-10, ends excluded. The minimum of one column keeps a range from being empty,
    // which would make the area zero. Rows are split the same way below.
    x0[ox] = static_cast<std::uint32_t>(ox * sw / dw);
    x1[ox] = static_cast<std::uint32_t>(std::max<std::uint64_t>(x0[ox] + 1, (ox + 1ull) * sw / dw));
  }
  std::vector<std::uint32_t> acc(static_cast<std::size_t>(dw) * c);
  for (std::uint32_t oy = 0; oy < dh; ++oy) {
    const std::uint64_t y0 = oy * sh / dh;
    const std::uint64_t y1 = std::max<std::uint64_t>(y0 + 1, (oy + 1ull) * sh / dh);
    std::fill(acc.begin(), acc.end(), 0);
    for (std::uint64_t y = y0; y < y1; ++y) {
      const std::uint8_t* row = image.pixels.data() + y * sw * c;
      std::uint32_t* a = acc.data();
      for (std::uint32_t ox = 0; ox < dw; ++ox, a += c) {
        const std::uint8_t* p = row + static_cast<std::size_t>(x0[ox]) * c;
        const std::uint8_t* end = row + static_cast<std::size_t>(x1[ox]) * c;
        for (; p < end; p += c) {
          for (std::uint32_t ch = 0; ch < c; ++ch) a[ch] += p[ch];
        }
      }
    }
    const std::uint64_t rows = y1 - y0;
    std::uint8_t* dst = out.pixels.data() + static_cast<std::size_t>(oy) * dw * c;
    for (std::uint32_t ox = 0; ox < dw; ++ox) {
      const std::uint64_t area = rows * (x1[ox] - x0[ox]);
      for (std::uint32_t ch = 0; ch < c; ++ch) {
        // Adding half the area rounds to nearest: a sum of 11 over 4 pixels gives 13 / 4 = 3,
        // where plain division would give 2.
        dst[ox * c + ch] = static_cast<std::uint8_t>((acc[ox * c + ch] + area / 2) / area);
      }
    }
  }
  return out;
}

Image resize_lanczos3(const Image& image, std::uint32_t width, std::uint32_t height) {
  // The support passed here must match the cutoff in the kernel. The cutoff is still needed
  // because make_taps rounds its window outwards and can offer samples beyond it.
  return resample(image, width, height, 3.0, [](double x) {
    return std::abs(x) < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
  });
}

Image resize_linear(const Image& image, std::uint32_t width, std::uint32_t height) {
  return resample(image, width, height, 1.0,
                  [](double x) { return std::max(0.0, 1.0 - std::abs(x)); });
}

Image cover_square(const Image& image, std::uint32_t side) {
  // The larger ratio makes both sides reach the square. 400 x 200 to 100 scales by 0.5 to 200 x
  // 100, then cuts from x = 50. Raising each side to at least `side` keeps the unsigned
  // subtractions for the crop from wrapping.
  const double scale = std::max(static_cast<double>(side) / image.width,
                                static_cast<double>(side) / image.height);
  const auto sw = std::max<std::uint32_t>(side, static_cast<std::uint32_t>(std::lround(image.width * scale)));
  const auto sh = std::max<std::uint32_t>(side, static_cast<std::uint32_t>(std::lround(image.height * scale)));
  const Image scaled = resize_lanczos3(image, sw, sh);
  return crop(scaled, (sw - side) / 2, (sh - side) / 2, side, side);
}

// The rectangle must lie inside the picture, as rows are copied without clipping. The result
// counts as a picture of its own, with the cut size as its source size.
Image crop(const Image& image, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
  Image out;
  out.width = out.source_width = w;
  out.height = out.source_height = h;
  out.channels = image.channels;
  out.pixels.resize(static_cast<std::size_t>(w) * h * image.channels);
  const std::size_t row_bytes = static_cast<std::size_t>(w) * image.channels;
  for (std::uint32_t r = 0; r < h; ++r) {
    const auto* src = image.pixels.data() +
                      (static_cast<std::size_t>(y + r) * image.width + x) * image.channels;
    std::copy(src, src + row_bytes, out.pixels.data() + r * row_bytes);
  }
  return out;
}

void composite_over(Image& base, const Image& over) {
  const std::size_t n = static_cast<std::size_t>(base.width) * base.height;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* o = &over.pixels[i * 4];
    std::uint8_t* b = &base.pixels[i * 4];
    const float ao = o[3] / 255.0f;
    // Skipping a clear pixel leaves the base untouched and keeps `a` above zero for the division
    // below.
    if (ao <= 0) continue;
    const float ab = b[3] / 255.0f;
    // Colours are not premultiplied, so each is weighted by its alpha and the sum divided by the
    // combined alpha. White at alpha 128 over opaque black gives a = 1 and a colour of 128.
    const float a = ao + ab * (1 - ao);
    for (int c = 0; c < 3; ++c) {
      const float v = (o[c] * ao + b[c] * ab * (1 - ao)) / a;
      b[c] = static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    }
    b[3] = static_cast<std::uint8_t>(std::clamp(std::lround(a * 255), 0L, 255L));
  }
}

ImageResult<std::string> encode_png(const Image& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = image.channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // With no buffer this call only reports the size needed. The second call writes, and sets `size`
  // to the bytes used, to which the string is then cut.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr)) {
    return tl::unexpected(std::string(png.message));
  }
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.pixels.data(), 0, nullptr)) {
    return tl::unexpected(std::string(png.message));
  }
  out.resize(size);
  return out;
}

ImageResult<std::string> encode_jpeg(const Image& image, int quality) {
  TjHandle tj(tjInitCompress());
  if (!tj.h) return tl::unexpected(std::string(tjGetErrorStr()));
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Starting from a null buffer lets TurboJPEG allocate the output, so it has to be released with
  // tjFree on success and failure alike. JPEG holds no alpha, so the fourth byte of RGBA input is
  // ignored.
  if (tjCompress2(tj.h, image.pixels.data(), static_cast<int>(image.width), 0,
                  static_cast<int>(image.height), image.channels == 4 ? TJPF_RGBA : TJPF_RGB,
                  &buffer, &size, TJSAMP_420, quality, 0) != 0) {
    std::string message = tjGetErrorStr2(tj.h);
    tjFree(buffer);
    return tl::unexpected(message);
  }
  std::string out(reinterpret_cast<const char*>(buffer), size);
  tjFree(buffer);
  return out;
}

}  // namespace quarnel::platform
