#include "platform/image.hpp"

#include <gtest/gtest.h>

#include <zlib.h>

namespace quarnel::platform {
namespace {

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
  EXPECT_NE(decoded.error().find("exceeds the limit"), std::string::npos) << decoded.error();
}

TEST(Image, ShrinkAndCoverGiveTheseSizes) {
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
  over.pixels = {200, 100, 50, 255, 1, 2, 3, 0};
  composite_over(base, over);
  EXPECT_EQ(base.pixels, (std::vector<std::uint8_t>{200, 100, 50, 255, 10, 20, 30, 255}));
}

}  // namespace
}  // namespace quarnel::platform
