/*
 * Runs the icon commands against a real temporary data root holding one instance folder, "a". Test
 * pictures are red on the left and blue on the right, so a look at one pixel near each edge shows
 * whether scaling, cropping and channel order came out right. Further tests cover refused input
 * and the shortcut's icon.ico.
 */
#include "app/integration/instance_icon_commands.hpp"

#include <gtest/gtest.h>

#include "platform/image.hpp"
#include "support/temp_dir.hpp"
#include "util/base64.hpp"

namespace quarnel::app {
namespace {

namespace fs = std::filesystem;

// Three bytes a pixel; green is never written and stays at the zero that resize gives it.
platform::Image picture(std::uint32_t w, std::uint32_t h) {
  platform::Image image;
  image.width = image.source_width = w;
  image.height = image.source_height = h;
  image.channels = 3;
  image.pixels.resize(static_cast<std::size_t>(w) * h * 3);
  // Left half red, right half blue: the crop keeps the middle.
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      auto* p = &image.pixels[(static_cast<std::size_t>(y) * w + x) * 3];
      p[0] = x < w / 2 ? 255 : 0;
      p[2] = x < w / 2 ? 0 : 255;
    }
  }
  return image;
}

class IconCommands : public ::testing::Test {
 protected:
  // app is built from home and events, so both must stay declared above it.
  IconCommands() : app(data_root::DataRoot(home.default_data_root()), events) {
    fs::create_directories(dir());
  }
  fs::path dir() { return app.data_root().instances_dir() / "a"; }
  // Dereferences without a check, so use it only on errors known to be Io.
  std::string details(const Error& e) { return e.get<error::variants::Io>()->details; }

  testing::TempDataRoot home;
  ipc::EventHub events;
  core::App app;
};

TEST_F(IconCommands, PicturesAreStoredAsTheCentre256Square) {
  // An instance without a picture answers null, not an error.
  EXPECT_EQ(*instance_icon(app, "a"), std::nullopt);
  // Covering 256 x 256 scales 1920 x 1080 to about 455 x 256, and the crop then drops about 100
  // columns on each side. The colour seam stays in the middle, at column 128.
  const auto jpeg = *platform::encode_jpeg(picture(1920, 1080), 90);
  ASSERT_TRUE(set_instance_icon(app, "a", util::base64_encode(jpeg)));
  auto icon = instance_icon(app, "a");
  ASSERT_TRUE(icon && *icon);
  const auto png = util::base64_decode((*icon)->png_base64);
  ASSERT_TRUE(png);
  EXPECT_EQ(platform::sniff_format(*png), platform::ImageFormat::Png);
  auto stored = platform::decode(*png, platform::ImageFormat::Png, 4);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->width, 256u);
  EXPECT_EQ(stored->height, 256u);
  // Both halves survive the crop around the middle.
  EXPECT_GT(stored->pixels[(128 * 256 + 10) * 4 + 0], 200);
  // Row 128, column 245, blue channel. The bound is 200 instead of 255 because JPEG and scaling
  // shift the values a little.
  EXPECT_GT(stored->pixels[(128 * 256 + 245) * 4 + 2], 200);
  EXPECT_FALSE(fs::exists(dir() / "icon.ico"));  // no shortcut, so no .ico appears

  ASSERT_TRUE(clear_instance_icon(app, "a"));
  // Clearing again with no picture left still succeeds.
  ASSERT_TRUE(clear_instance_icon(app, "a"));
  EXPECT_EQ(*instance_icon(app, "a"), std::nullopt);
}

// A 2 x 1 bitmap, red then blue, bottom row first.
std::string bmp_2x1() {
  std::string out = std::string("BM", 2) + std::string("\x3e\0\0\0\0\0\0\0\x36\0\0\0", 12);
  out += std::string("\x28\0\0\0\x02\0\0\0\x01\0\0\0\x01\0\x18\0", 16) + std::string(24, '\0');
  return out + std::string("\0\0\xff\xff\0\0\0\0", 8);
}

TEST_F(IconCommands, BitmapsAndIconsAreStoredAsPng) {
  // An icon file put together by hand around one PNG frame.
  std::string ico = std::string("\0\0\1\0\1\0", 6);
  const std::string png = *platform::encode_png(picture(32, 32));
  ico += std::string("\x20\x20\0\0\1\0\x20\0", 8);
  // The last two fields of the entry, size and offset, low byte first. The PNG starts at 6 + 8 + 8
  // = 22.
  for (const auto v : {static_cast<std::uint32_t>(png.size()), 22u}) {
    for (int i = 0; i < 4; ++i) ico += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  ico += png;
  for (const std::string& file : {bmp_2x1(), ico}) {
    ASSERT_TRUE(set_instance_icon(app, "a", util::base64_encode(file)));
    const auto stored = platform::decode(testing::read_file(dir() / "icon.png"), platform::ImageFormat::Png, 4);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->width, 256u);
    // Left red, right blue, as in both sources.
    EXPECT_GT(stored->pixels[(128 * 256 + 10) * 4 + 0], 200);
    EXPECT_GT(stored->pixels[(128 * 256 + 245) * 4 + 2], 200);
  }
}

TEST_F(IconCommands, RefusedPicturesLeaveTheOldOne) {
  ASSERT_TRUE(set_instance_icon(app, "a", util::base64_encode(*platform::encode_png(picture(100, 100)))));
  const std::string before = testing::read_file(dir() / "icon.png");
  auto not_base64 = set_instance_icon(app, "a", "abc");
  ASSERT_FALSE(not_base64);
  EXPECT_EQ(not_base64.error().get<error::variants::Io>()->path, "<instance icon>");
  // rfind with position 0 matches only at the start, so this is a prefix test; the rest of the
  // message is left open.
  EXPECT_EQ(details(not_base64.error()).rfind("decode base64: ", 0), 0u);
  EXPECT_EQ(details(set_instance_icon(app, "a", util::base64_encode("plain text")).error()).rfind("decode image: ", 0), 0u);
  // One byte over the limit, the smallest size that must be refused.
  const std::string too_big(instances::kMaxPictureBytes + 1, 'x');
  EXPECT_EQ(details(set_instance_icon(app, "a", util::base64_encode(too_big)).error()), "image too large");
  // Compared after all three refusals, so none of them may have touched the stored file.
  EXPECT_EQ(testing::read_file(dir() / "icon.png"), before);
  // This id would lead out of the instances folder; it fails as an unknown instance, before the
  // picture is considered.
  EXPECT_EQ(std::string(set_instance_icon(app, "../b", "").error().tag()), "instance_not_found");
}

TEST_F(IconCommands, AShortcutIconFollowsThePicture) {
  // The content doesn't matter: the file's existence alone makes the commands rebuild it.
  testing::write_file(dir() / "icon.ico", "old");
  ASSERT_TRUE(set_instance_icon(app, "a", util::base64_encode(*platform::encode_png(picture(64, 64)))));
  const std::string rebuilt = testing::read_file(dir() / "icon.ico");
  ASSERT_GE(rebuilt.size(), 6u);
  EXPECT_EQ(rebuilt.substr(0, 6), std::string("\0\0\1\0\4\0", 6));  // an ICO of four frames
  ASSERT_TRUE(clear_instance_icon(app, "a"));
  // Clearing keeps the file, since a shortcut may point at it, and fills it with the program's
  // icon.
  EXPECT_EQ(testing::read_file(dir() / "icon.ico"), builtin_icon_ico());
}

}  // namespace
}  // namespace quarnel::app
