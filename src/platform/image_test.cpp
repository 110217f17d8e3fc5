/*
 * Tests the image codecs and pixel helpers on pictures built in memory, so expected values can be
 * traced to the bytes that give them. `chunk` assembles a PNG that lies about its size, while `le`
 * writes the little-endian fields from which `info_header`, `bmp_file` and `ico_file` stack up
 * bitmaps and icons. The bytes then go through `decode`, and `px` picks single pixels out of the
 * result. Error texts are compared only where the reason for a refusal matters.
 */
#include "platform/image.hpp"

#include <gtest/gtest.h>

#include <zlib.h>

namespace quarnel::platform {
namespace {

// Despite the name, the bytes form a ramp of 0, 7, 14 and so on, wrapping at 256, so a swapped
// channel or shifted row shows up in a comparison. With four channels the alpha varies too.
Image solid(std::uint32_t w, std::uint32_t h, std::uint32_t channels = 4) {
  Image image;
  image.width = image.source_width = w;
  image.height = image.source_height = h;
  image.channels = channels;
  image.pixels.resize(static_cast<std::size_t>(w) * h * channels);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>(i * 7);
  return image;
}

TEST(Image, PngAndJpegRoundTripTheirSize) {
  for (const auto channels : {3u, 4u}) {
    const Image in = solid(33, 17, channels);
    auto png = encode_png(in);
    ASSERT_TRUE(png);
    EXPECT_EQ(sniff_format(*png), ImageFormat::Png);
    auto back = decode(*png, ImageFormat::Png, channels);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixels, in.pixels);
    auto jpeg = encode_jpeg(in, 80);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(sniff_format(*jpeg), ImageFormat::Jpeg);
    auto decoded = decode(*jpeg, ImageFormat::Jpeg, 3);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 33u);
    EXPECT_EQ(decoded->height, 17u);
  }
  EXPECT_FALSE(decode("not a picture", ImageFormat::Png, 4));
  EXPECT_FALSE(decode("\xff\xd8\xff garbage", ImageFormat::Jpeg, 4));
}

// Builds one PNG chunk, with both numbers most significant byte first. The length counts the data
// alone, while the CRC covers type and data, so an empty IEND still has a CRC over its four type
// bytes. `type` must point to at least four characters.
std::string chunk(const char* type, const std::string& data) {
  std::string out;
  const auto n = static_cast<std::uint32_t>(data.size());
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((n >> s) & 0xFF);
  const std::string body = std::string(type, 4) + data;
  out += body;
  const auto crc = static_cast<std::uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((crc >> s) & 0xFF);
  return out;
}

// A PNG of a few hundred bytes that claims 60000 x 60000 pixels (14 GB of RGBA): refused from
// its header, before any pixel buffer exists.
TEST(Image, ADecompressionBombIsRefusedBeforeDecoding) {
  std::string ihdr;
  for (const std::uint32_t v : {60000u, 60000u}) {
    for (int s = 24; s >= 0; s -= 8) ihdr += static_cast<char>((v >> s) & 0xFF);
  }
  // Bit depth 8 and colour type 6 (RGBA), then compression, filter and interlace methods of 0. The
  // explicit length keeps the zero bytes, at which a plain literal would end.
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  std::string raw(1 << 16, '\0');
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string z(size, '\0');
  ::compress(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
             static_cast<uLong>(raw.size()));
  z.resize(size);
  const std::string bomb = std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) +
                           chunk("IDAT", z) + chunk("IEND", "");
  ASSERT_LT(bomb.size(), 1000u);
  auto decoded = decode(bomb, ImageFormat::Png, 4);
  ASSERT_FALSE(decoded);
  // The 65536 bytes inside would not fill even one row of 60000 x 4 bytes, so decoding them would
  // fail too; the text shows that the size was the reason.
  EXPECT_NE(decoded.error().find("exceeds the limit"), std::string::npos) << decoded.error();
}

// Appends the low `bytes` bytes of `v`, least significant first: 0x7C00 with 2 gives 00 7C.
// `bytes` may be at most 4, as a shift by 32 is undefined for this type.
void le(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A 40-byte info header; `height` as stored (negative: top row first; an icon's is doubled).
std::string info_header(std::int32_t w, std::int32_t h, std::uint32_t bpp, std::uint32_t compression = 0,
                        std::uint32_t colours = 0) {
  std::string out;
  le(out, 40, 4);
  le(out, static_cast<std::uint32_t>(w), 4);
  le(out, static_cast<std::uint32_t>(h), 4);
  le(out, 1, 2);
  le(out, bpp, 2);
  le(out, compression, 4);
  le(out, 0, 4);
  le(out, 2835, 4);
  le(out, 2835, 4);
  le(out, colours, 4);
  le(out, 0, 4);
  return out;
}

// A whole BMP file: the file header, then the bitmap's header, masks and palette, then rows.
std::string bmp_file(const std::string& header_and_palette, const std::string& rows) {
  std::string out = "BM";
  le(out, static_cast<std::uint32_t>(14 + header_and_palette.size() + rows.size()), 4);
  le(out, 0, 4);
  // Where the rows begin, counted from the start of the file: 14 + 40 = 54 with a bare header, 62
  // once a palette of two four-byte entries follows.
  le(out, static_cast<std::uint32_t>(14 + header_and_palette.size()), 4);
  return out + header_and_palette + rows;
}

// One pixel's channels, with y counted from the top row however the file stored it. The index is
// not checked, so x and y must lie inside the picture.
std::vector<std::uint8_t> px(const Image& image, std::uint32_t x, std::uint32_t y) {
  const auto* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * image.channels];
  return {p, p + image.channels};
}

TEST(Image, BitmapsOfEveryCommonDepth) {
  // 24 bits, bottom row first, rows padded to four bytes: 2 x 2, blue-green-red order.
  const std::string rows24 = std::string("\x00\x00\xff" "\x00\xff\x00" "\x00\x00", 8) +  // bottom: red, green
                             std::string("\xff\x00\x00" "\xff\xff\xff" "\x00\x00", 8);   // top: blue, white
  // 8 bits with a palette of two, top row first (negative height).
  const std::string palette = std::string("\x10\x20\x30\x00" "\x40\x50\x60\x00", 8);
  // Indices 0 1 1 and then 1 0 0, each row padded from three bytes to four. Entry 1 is stored blue
  // first as 40 50 60, so pixel (1, 0) must come out as 60 50 40.
  const std::string rows8 = std::string("\x00\x01\x01\x00", 4) + std::string("\x01\x00\x00\x00", 4);
  // 1 bit: a 3 x 1 picture 1, 0, 1 over a black and white palette.
  const std::string bw = std::string("\x00\x00\x00\x00" "\xff\xff\xff\x00", 8);
  // 32 bits with alpha masks (BI_BITFIELDS after a 40-byte header): one half-clear pixel.
  std::string v5 = info_header(1, 1, 32, 6);
  // Read as a little-endian number, the pixel 33 22 11 80 is 0x80112233, so these masks pick red
  // 11, green 22, blue 33 and alpha 80. The plain 32-bit case has no alpha mask and expects 255
  // although its fourth byte is 0.
  le(v5, 0x00FF0000, 4), le(v5, 0x0000FF00, 4), le(v5, 0x000000FF, 4), le(v5, 0xFF000000, 4);
  // 16 bits, 5-5-5: pure red is 0x7C00.
  struct Case {
    const char* name;
    std::string file;
    std::uint32_t w, h, x, y;
    // The colour expected at (x, y). In the 1-bit cases the row byte A0 is 10100000, whose top bit
    // is the leftmost pixel, so x = 1 is black and x = 2 white.
    std::vector<std::uint8_t> rgba;
  } cases[] = {
      {"24-bit bottom-up", bmp_file(info_header(2, 2, 24), rows24), 2, 2, 0, 1, {255, 0, 0, 255}},
      {"24-bit top row", bmp_file(info_header(2, 2, 24), rows24), 2, 2, 1, 0, {255, 255, 255, 255}},
      {"8-bit palette top-down", bmp_file(info_header(3, -2, 8, 0, 2) + palette, rows8), 3, 2, 1, 0, {0x60, 0x50, 0x40, 255}},
      {"8-bit second row", bmp_file(info_header(3, -2, 8, 0, 2) + palette, rows8), 3, 2, 1, 1, {0x30, 0x20, 0x10, 255}},
      {"1-bit", bmp_file(info_header(3, 1, 1, 0, 2) + bw, std::string("\xa0\x00\x00\x00", 4)), 3, 1, 1, 0, {0, 0, 0, 255}},
      {"1-bit set", bmp_file(info_header(3, 1, 1, 0, 2) + bw, std::string("\xa0\x00\x00\x00", 4)), 3, 1, 2, 0, {255, 255, 255, 255}},
      {"32-bit alpha", bmp_file(v5, std::string("\x33\x22\x11\x80", 4)), 1, 1, 0, 0, {0x11, 0x22, 0x33, 0x80}},
      {"32-bit plain is opaque", bmp_file(info_header(1, 1, 32), std::string("\x33\x22\x11\x00", 4)), 1, 1, 0, 0, {0x11, 0x22, 0x33, 255}},
      {"16-bit 555", bmp_file(info_header(1, 1, 16), std::string("\x00\x7c\x00\x00", 4)), 1, 1, 0, 0, {255, 0, 0, 255}},
      {"16-bit masks 565", bmp_file(info_header(1, 1, 16, 3) + [] { std::string m; le(m, 0xF800, 4), le(m, 0x07E0, 4), le(m, 0x001F, 4); return m; }(),
                                     std::string("\xe0\x07\x00\x00", 4)), 1, 1, 0, 0, {0, 255, 0, 255}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(sniff_format(c.file), ImageFormat::Bmp) << c.name;
    auto image = decode(c.file, ImageFormat::Bmp, 4);
    ASSERT_TRUE(image) << c.name << ": " << image.error();
    EXPECT_EQ(image->width, c.w) << c.name;
    EXPECT_EQ(image->height, c.h) << c.name;
    EXPECT_EQ(px(*image, c.x, c.y), c.rgba) << c.name;
  }
  auto rgb = decode(cases[0].file, ImageFormat::Bmp, 3);
  ASSERT_TRUE(rgb);
  EXPECT_EQ(px(*rgb, 0, 1), (std::vector<std::uint8_t>{255, 0, 0}));

  const std::string broken[] = {
      bmp_file(info_header(2, 2, 24), rows24.substr(0, 12)),     // rows cut short
      bmp_file(info_header(2, 2, 7), rows24),                    // no such depth
      bmp_file(info_header(2, 2, 8, 1), rows24),                 // run-length compressed
      bmp_file(info_header(0, 2, 24), rows24),                   // no pixels
      "BM" + std::string(16, '\xff'),                            // not even a header
  };
  for (const auto& file : broken) EXPECT_FALSE(decode(file, ImageFormat::Bmp, 4));
}

// Writes an icon from (side, frame bytes) pairs: a 6-byte header, a 16-byte directory entry per
// frame, then the frames back to back. With two frames the first starts at 6 + 2 x 16 = 38 and the
// second at 38 plus the first one's length.
std::string ico_file(const std::vector<std::pair<std::uint32_t, std::string>>& frames) {
  std::string out;
  le(out, 0, 2), le(out, 1, 2), le(out, static_cast<std::uint32_t>(frames.size()), 2);
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(frames.size());
  for (const auto& [side, bytes] : frames) {
    // Each side has a single byte, so 256 wraps to 0, which the format reads as 256; a caller may
    // pass either.
    out += static_cast<char>(side % 256), out += static_cast<char>(side % 256), out += '\0', out += '\0';
    le(out, 1, 2), le(out, 32, 2), le(out, static_cast<std::uint32_t>(bytes.size()), 4), le(out, offset, 4);
    offset += static_cast<std::uint32_t>(bytes.size());
  }
  for (const auto& frame : frames) out += frame.second;
  return out;
}

TEST(Image, IconsGiveTheirLargestFrame) {
  // A 2 x 2 frame of 4-bit colours with its transparency mask (top-left clear), beside a 1 x 1.
  std::string small = info_header(1, 2, 24) + std::string("\x00\x00\xff\x00", 4) + std::string(4, '\0');
  // Height 4 stands for two picture rows plus two mask rows. Entry 0 is red and entry 1 green, and
  // the high half of a byte is the left pixel: 0x01 is red, green and 0x10 is green, red.
  std::string frame = info_header(2, 4, 4, 0, 2) + std::string("\x00\x00\xff\x00" "\x00\xff\x00\x00", 8);
  frame += std::string("\x01\x00\x00\x00", 4) + std::string("\x10\x00\x00\x00", 4);  // bottom: red green; top: green red
  frame += std::string("\x00\x00\x00\x00", 4) + std::string("\x80\x00\x00\x00", 4);  // mask: top-left set
  const std::string ico = ico_file({{1, small}, {2, frame}});
  ASSERT_EQ(sniff_format(ico), ImageFormat::Ico);
  auto image = decode(ico, ImageFormat::Ico, 4);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->width, 2u);
  EXPECT_EQ(image->height, 2u);
  EXPECT_EQ(px(*image, 0, 0)[3], 0);
  EXPECT_EQ(px(*image, 1, 0), (std::vector<std::uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(px(*image, 0, 1), (std::vector<std::uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(px(*image, 1, 1), (std::vector<std::uint8_t>{0, 255, 0, 255}));

  // A frame stored as PNG, as icons of 256 pixels usually are.
  const auto png = encode_png(solid(5, 5));
  // A side of 0 claims 256 and so outranks the 1 x 1 frame, yet the width answered is the 5 from
  // the PNG itself.
  auto from_png = decode(ico_file({{1, small}, {0, *png}}), ImageFormat::Ico, 4);
  ASSERT_TRUE(from_png);
  EXPECT_EQ(from_png->width, 5u);
  // A frame that does not decode gives way to the next one.
  auto fallback = decode(ico_file({{0, "\x89PNG\r\n\x1a\n broken"}, {1, small}}), ImageFormat::Ico, 4);
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->width, 1u);
  EXPECT_FALSE(decode(ico_file({{1, small.substr(0, 30)}}), ImageFormat::Ico, 4));
  std::string outside = ico_file({{1, small}});
  // The entry starts at 6 and its offset field 12 bytes later, so this changes the low byte from
  // 22 to 127 in a file of 70 bytes.
  outside[18] = '\x7f';  // the frame's offset points past the end
  EXPECT_FALSE(decode(outside, ImageFormat::Ico, 4));
}

// Headers of a few dozen bytes that claim 60000 x 60000 pixels: refused before any pixel buffer.
TEST(Image, BitmapAndIconBombsAreRefusedFromTheirHeaders) {
  const std::string bmp = bmp_file(info_header(60000, 60000, 32), std::string(64, '\0'));
  // 120000 is the doubled height, so this frame also claims 60000 rows.
  const std::string ico = ico_file({{0, info_header(60000, 120000, 32) + std::string(64, '\0')}});
  for (const auto& [bytes, format] : {std::pair{bmp, ImageFormat::Bmp}, {ico, ImageFormat::Ico}}) {
    auto decoded = decode(bytes, format, 4);
    ASSERT_FALSE(decoded);
    EXPECT_NE(decoded.error().find("exceeds the limit"), std::string::npos) << decoded.error();
  }
}

TEST(Image, ShrinkAndCoverGiveTheseSizes) {
  // The longer side is brought within `limit` but not enlarged, so 300 x 200 stays. 5000 x 100
  // gives 100 x 320 / 5000 = 6.4, cut to 6; 10000 x 10 would give 0.32 but is held at 1 so that no
  // side vanishes.
  struct Case {
    std::uint32_t w, h, limit, ew, eh;
  } cases[] = {{3840, 2160, 320, 320, 180}, {300, 200, 320, 300, 200},
               {5000, 100, 320, 320, 6},    {10000, 10, 320, 320, 1},
               {8000, 4000, 4096, 4096, 2048}};
  for (const auto& c : cases) {
    EXPECT_EQ(fit_size(c.w, c.h, c.limit), std::make_pair(c.ew, c.eh)) << c.w << "x" << c.h;
  }
  const Image small = shrink_to_fit(solid(640, 360, 3), 320);
  EXPECT_EQ(small.width, 320u);
  EXPECT_EQ(small.height, 180u);
  // The average of a 2 x 2 block.
  Image four = solid(2, 2, 3);
  // The first pixel is 100 and the other three 200, so each channel averages (100 + 3 x 200) / 4 =
  // 175.
  for (std::size_t i = 0; i < four.pixels.size(); ++i) four.pixels[i] = (i / 3) == 0 ? 100 : 200;
  EXPECT_EQ(shrink_to_fit(four, 1).pixels, (std::vector<std::uint8_t>{175, 175, 175}));

  const Image wide = cover_square(solid(1920, 1080), 256);
  EXPECT_EQ(wide.width, 256u);
  EXPECT_EQ(wide.height, 256u);
  EXPECT_EQ(cover_square(solid(100, 100), 256).width, 256u);
}

TEST(Image, OverAnOpaqueOrClearPixel) {
  Image base = solid(2, 1);
  base.pixels = {10, 20, 30, 255, 10, 20, 30, 255};
  Image over = solid(2, 1);
  // Alpha 255 replaces the base pixel and alpha 0 leaves it, whatever colour the clear pixel
  // carries.
  over.pixels = {200, 100, 50, 255, 1, 2, 3, 0};
  composite_over(base, over);
  EXPECT_EQ(base.pixels, (std::vector<std::uint8_t>{200, 100, 50, 255, 10, 20, 30, 255}));
}

}  // namespace
}  // namespace quarnel::platform
