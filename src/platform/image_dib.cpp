#include "platform/image_dib.hpp"

#include <algorithm>
#include <bit>
#include <fmt/format.h>

// BMP files and ICO icons. Both hold device-independent bitmaps: an info header, optional
// colour masks and palette, then rows of pixels, bottom row first unless the height is negative.
// An icon's frame is such a bitmap of twice its height (the colours, then a 1-bit transparency
// mask) or a whole PNG file.
namespace quarnel::platform {

namespace {

constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kAlphaBitfields = 6;

std::uint32_t u16(std::string_view b, std::size_t at) {
  return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 1])) << 8;
}
std::uint32_t u32(std::string_view b, std::size_t at) { return u16(b, at) | u16(b, at + 2) << 16; }

tl::unexpected<std::string> fail(std::string why) { return tl::unexpected(std::move(why)); }

// One colour channel held in a mask: where it starts and how many bits it has.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t max = 0;

  explicit Channel(std::uint32_t m = 0) : mask(m) {
    if (!m) return;
    shift = std::countr_zero(m);
    const int bits = std::countr_one(m >> shift);
    max = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  }
  std::uint8_t of(std::uint32_t px) const {
    if (!mask) return 0;
    const std::uint64_t v = (px & mask) >> shift;
    // A mask with a gap in it can hold more than its run of ones.
    return static_cast<std::uint8_t>(std::min<std::uint64_t>(255, (v * 255 + max / 2) / max));
  }
};

struct Dib {
  std::uint32_t header = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;  // negative: top row first
  std::uint32_t bpp = 0;
  std::uint32_t compression = kRgb;
  std::uint32_t colours_used = 0;
  std::uint32_t masks[4] = {0, 0, 0, 0};
  bool has_masks = false;
  std::size_t palette_at = 0;  // offset in the bitmap's bytes
  std::size_t palette_entry = 4;
};

ImageResult<Dib> read_header(std::string_view b) {
  if (b.size() < 4) return fail("bitmap header is truncated");
  Dib d;
  d.header = u32(b, 0);
  if (d.header == 12) {
    if (b.size() < 12) return fail("bitmap header is truncated");
    d.width = u16(b, 4);
    d.height = u16(b, 6);
    d.bpp = u16(b, 10);
    d.palette_entry = 3;
    d.palette_at = 12;
    return d;
  }
  if (d.header < 40 || d.header > 1024) return fail(fmt::format("unknown bitmap header of {} bytes", d.header));
  if (b.size() < d.header) return fail("bitmap header is truncated");
  d.width = static_cast<std::int32_t>(u32(b, 4));
  d.height = static_cast<std::int32_t>(u32(b, 8));
  d.bpp = u16(b, 14);
  d.compression = u32(b, 16);
  d.colours_used = u32(b, 32);
  d.palette_at = d.header;
  if (d.compression == kBitfields || d.compression == kAlphaBitfields) {
    const std::size_t count = d.compression == kAlphaBitfields ? 4 : 3;
    // Headers of 52 bytes and more carry the masks; the 40-byte one is followed by them.
    std::size_t at = 40;
    if (d.header == 40) d.palette_at += 4 * count;
    if (b.size() < at + 4 * count) return fail("bitmap colour masks are truncated");
    for (std::size_t i = 0; i < count; ++i) d.masks[i] = u32(b, at + 4 * i);
    if (d.header >= 56) d.masks[3] = u32(b, at + 12);
    d.has_masks = true;
  } else if (d.header >= 56 && d.compression == kRgb && (d.bpp == 16 || d.bpp == 32)) {
    // A version 4 or 5 header keeps an alpha mask even for plain pixels.
    d.masks[3] = u32(b, 52);
  }
  return d;
}

// The pixels of a bitmap whose header starts `b`, with its pixel rows at `pixels_at` (none: right
// after the palette) and `rows` rows (an icon's colour half).
ImageResult<Image> read_bitmap(std::string_view b, std::optional<std::size_t> pixels_at, bool icon) {
  auto header = read_header(b);
  if (!header) return tl::unexpected(header.error());
  const Dib& d = *header;
  if (d.compression == kRle8 || d.compression == kRle4) return fail("run-length compressed bitmaps are not supported");
  if (d.compression != kRgb && d.compression != kBitfields && d.compression != kAlphaBitfields) {
    return fail(fmt::format("bitmap compression {} is not supported", d.compression));
  }
  if (d.bpp != 1 && d.bpp != 4 && d.bpp != 8 && d.bpp != 16 && d.bpp != 24 && d.bpp != 32) {
    return fail(fmt::format("{} bits a pixel is not a bitmap depth", d.bpp));
  }
  if (d.has_masks && d.bpp != 16 && d.bpp != 32) return fail("colour masks need 16 or 32 bits a pixel");
  const bool top_down = d.height < 0;
  std::int64_t height = top_down ? -d.height : d.height;
  if (icon) height /= 2;
  if (d.width <= 0 || height <= 0) return fail("bitmap has no pixels");
  if (auto refused = pixel_limit_refusal(static_cast<std::uint64_t>(d.width), static_cast<std::uint64_t>(height))) {
    return tl::unexpected(*refused);
  }
  const auto w = static_cast<std::uint32_t>(d.width);
  const auto h = static_cast<std::uint32_t>(height);

  std::uint32_t palette_count = 0;
  if (d.bpp <= 8) {
    const std::uint32_t most = 1u << d.bpp;
    palette_count = d.colours_used == 0 || d.colours_used > most ? most : d.colours_used;
  }
  std::vector<std::uint8_t> palette;  // RGB triples
  for (std::uint32_t i = 0; i < palette_count; ++i) {
    const std::size_t at = d.palette_at + i * d.palette_entry;
    if (at + 3 > b.size()) break;  // a short palette leaves the rest black
    palette.push_back(static_cast<std::uint8_t>(b[at + 2]));
    palette.push_back(static_cast<std::uint8_t>(b[at + 1]));
    palette.push_back(static_cast<std::uint8_t>(b[at]));
  }
  const std::size_t start = pixels_at.value_or(d.palette_at + palette_count * d.palette_entry);
  const std::uint64_t stride = (static_cast<std::uint64_t>(w) * d.bpp + 31) / 32 * 4;
  if (start > b.size() || stride * h > b.size() - start) return fail("bitmap pixel data is truncated");

  std::uint32_t masks[4] = {d.masks[0], d.masks[1], d.masks[2], d.masks[3]};
  if (!d.has_masks && d.bpp == 16) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  if (!d.has_masks && d.bpp == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
  // A plain 32-bit icon keeps its alpha in the fourth byte.
  if (icon && d.bpp == 32 && !masks[3]) masks[3] = 0xFF000000;
  const Channel ch[4] = {Channel(masks[0]), Channel(masks[1]), Channel(masks[2]), Channel(masks[3])};

  Image out;
  out.width = out.source_width = w;
  out.height = out.source_height = h;
  out.channels = 4;
  out.pixels.assign(static_cast<std::size_t>(w) * h * 4, 255);
  bool any_alpha = false;
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::size_t row = start + (top_down ? y : h - 1 - y) * stride;
    std::uint8_t* px = out.pixels.data() + static_cast<std::size_t>(y) * w * 4;
    for (std::uint32_t x = 0; x < w; ++x, px += 4) {
      if (d.bpp <= 8) {
        const std::size_t bit = static_cast<std::size_t>(x) * d.bpp;
        const auto byte = static_cast<std::uint8_t>(b[row + bit / 8]);
        const std::uint32_t index = (byte >> (8 - d.bpp - bit % 8)) & ((1u << d.bpp) - 1);
        if (index * 3 + 2 < palette.size()) {
          px[0] = palette[index * 3], px[1] = palette[index * 3 + 1], px[2] = palette[index * 3 + 2];
        } else {
          px[0] = px[1] = px[2] = 0;
        }
      } else if (d.bpp == 24) {
        const std::size_t at = row + static_cast<std::size_t>(x) * 3;
        px[0] = static_cast<std::uint8_t>(b[at + 2]);
        px[1] = static_cast<std::uint8_t>(b[at + 1]);
        px[2] = static_cast<std::uint8_t>(b[at]);
      } else {
        const std::size_t at = row + static_cast<std::size_t>(x) * (d.bpp / 8);
        const std::uint32_t v = d.bpp == 16 ? u16(b, at) : u32(b, at);
        for (int c = 0; c < 3; ++c) px[c] = ch[c].of(v);
        if (ch[3].mask) {
          px[3] = ch[3].of(v);
          any_alpha = any_alpha || px[3] != 0;
        }
      }
    }
  }
  // Alpha that is zero everywhere is an unused byte, not a clear picture.
  if (ch[3].mask && !any_alpha) {
    for (std::size_t i = 3; i < out.pixels.size(); i += 4) out.pixels[i] = 255;
  }
  if (icon && !(ch[3].mask && any_alpha)) {
    // The transparency mask after the colours: a set bit is a clear pixel. A missing one
    // leaves the icon opaque.
    const std::uint64_t mask_stride = (static_cast<std::uint64_t>(w) + 31) / 32 * 4;
    const std::size_t mask_at = start + stride * h;
    if (mask_at <= b.size() && mask_stride * h <= b.size() - mask_at) {
      for (std::uint32_t y = 0; y < h; ++y) {
        const std::size_t row = mask_at + (top_down ? y : h - 1 - y) * mask_stride;
        for (std::uint32_t x = 0; x < w; ++x) {
          if ((static_cast<std::uint8_t>(b[row + x / 8]) >> (7 - x % 8)) & 1) {
            out.pixels[(static_cast<std::size_t>(y) * w + x) * 4 + 3] = 0;
          }
        }
      }
    }
  }
  return out;
}

}  // namespace

bool looks_like_bmp(std::string_view b) {
  if (b.size() < 18 || b[0] != 'B' || b[1] != 'M') return false;
  const std::uint32_t header = u32(b, 14);
  return header == 12 || header == 40 || header == 52 || header == 56 || header == 64 ||
         header == 108 || header == 124;
}

bool looks_like_ico(std::string_view b) {
  return b.size() >= 6 && u16(b, 0) == 0 && u16(b, 2) == 1 && u16(b, 4) > 0;
}

ImageResult<Image> decode_bmp(std::string_view b) {
  if (!looks_like_bmp(b)) return fail("not a BMP file");
  const std::uint32_t offset = u32(b, 10);
  if (offset < 14 || offset > b.size()) return fail("bitmap pixel offset lies outside the file");
  return read_bitmap(b.substr(14), offset - 14, false);
}

ImageResult<Image> decode_ico(std::string_view b, const PngReader& png) {
  if (!looks_like_ico(b)) return fail("not an ICO file");
  const std::uint32_t count = u16(b, 4);
  if (b.size() < 6 + 16ull * count) return fail("icon directory is truncated");
  // The largest frame, the deepest of equal size; later ones are tried when it does not decode.
  struct Entry {
    std::uint32_t side, bpp, size, offset;
  };
  std::vector<Entry> entries;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = 6 + 16 * static_cast<std::size_t>(i);
    const std::uint32_t w = static_cast<std::uint8_t>(b[at]) ? static_cast<std::uint8_t>(b[at]) : 256;
    const std::uint32_t h = static_cast<std::uint8_t>(b[at + 1]) ? static_cast<std::uint8_t>(b[at + 1]) : 256;
    entries.push_back({w * h, u16(b, at + 6), u32(b, at + 8), u32(b, at + 12)});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& l, const Entry& r) {
    return l.side != r.side ? l.side > r.side : l.bpp > r.bpp;
  });
  std::string first_error;
  for (const Entry& e : entries) {
    ImageResult<Image> frame = fail("icon frame lies outside the file");
    if (e.offset <= b.size() && e.size <= b.size() - e.offset && e.size > 0) {
      const std::string_view bytes = b.substr(e.offset, e.size);
      frame = bytes.size() >= 8 && bytes.substr(0, 8) == "\x89PNG\r\n\x1a\n" ? png(bytes)
                                                                             : read_bitmap(bytes, std::nullopt, true);
    }
    if (frame) return frame;
    if (first_error.empty()) first_error = frame.error();
  }
  return fail(first_error);
}

}  // namespace quarnel::platform
