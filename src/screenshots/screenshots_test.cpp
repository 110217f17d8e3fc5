/*
 * Tests the screenshot commands end to end, along with the listing and crop functions beneath
 * them. Each test gets a temporary home with two instances, Alpha and Beta, writes real picture
 * files into their screenshots folders, and mostly sends JSON through a dispatcher as the front
 * end would. Answers are checked by their JSON and by what is left on disk: the cache, the trash
 * and the written copies. The clipboard is replaced by a fake in the one test that needs it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "ipc/invoke.hpp"
#include "platform/clipboard.hpp"
#include "platform/image.hpp"
#include "screenshots/commands.hpp"
#include "screenshots/images.hpp"
#include "screenshots/listing.hpp"
#include "support/outside_files.hpp"
#include "support/temp_dir.hpp"
#include "util/base64.hpp"

namespace quarnel::screenshots {
namespace {

namespace fs = std::filesystem;

// Red follows x and green follows y, both wrapping at 256, so neighbouring pixels differ; blue is
// fixed at 128. With four channels the picture is fully opaque.
platform::Image gradient(std::uint32_t w, std::uint32_t h, std::uint32_t channels = 3) {
  platform::Image image;
  image.width = image.source_width = w;
  image.height = image.source_height = h;
  image.channels = channels;
  image.pixels.resize(static_cast<std::size_t>(w) * h * channels);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // Widened to size_t before multiplying, so the index is not computed in 32 bits.
      auto* p = &image.pixels[(static_cast<std::size_t>(y) * w + x) * channels];
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = 128;
      if (channels == 4) p[3] = 255;
    }
  }
  return image;
}

// Dereferences the encoder's result unchecked; a picture from gradient is expected to encode.
void write_png(const fs::path& path, std::uint32_t w, std::uint32_t h) {
  testing::write_file(path, *platform::encode_png(gradient(w, h)));
}
void write_jpeg(const fs::path& path, std::uint32_t w, std::uint32_t h) {
  testing::write_file(path, *platform::encode_jpeg(gradient(w, h), 90));
}

// Decodes the answer back to pixels, so that tests can check the real size of the picture and not
// just the text. The prefix check also pins the media type.
platform::Image from_data_url(const std::string& url) {
  const std::string prefix = "data:image/jpeg;base64,";
  EXPECT_EQ(url.substr(0, prefix.size()), prefix);
  auto bytes = util::base64_decode(url.substr(prefix.size()));
  return *platform::decode(*bytes, platform::ImageFormat::Jpeg, 3);
}

// Stands in for the system clipboard. Text is kept so that it can be read back; of a picture only
// the sizes are kept, which is all the test compares.
class FakeClipboard final : public platform::Clipboard {
 public:
  tl::expected<std::string, std::string> read_text() override { return text; }
  tl::expected<void, std::string> write_text(const std::string& t) override {
    text = t;
    return {};
  }
  tl::expected<void, std::string> write_image(std::uint32_t w, std::uint32_t h,
                                              std::vector<std::uint8_t> rgba) override {
    width = w;
    height = h;
    bytes = rgba.size();
    return {};
  }
  std::string text;
  std::uint32_t width = 0, height = 0;
  std::size_t bytes = 0;
};

// The order of the members matters: `app` is built from `home` and `events`, and the dispatcher,
// declared last, is destroyed before the registry and app it was given.
class ScreenshotsTest : public ::testing::Test {
 protected:
  ScreenshotsTest() : app(data_root::DataRoot(home.default_data_root()), events) {
    // The commands are registered before the dispatcher is built on the registry.
    register_screenshot_commands(registry);
    ipc::CallContext ctx;
    ctx.app = &app;
    dispatcher = std::make_unique<ipc::Dispatcher>(registry, ctx);
    // The record supplies the display name that listings show. No screenshots folder is made here;
    // tests create one by writing into it.
    testing::write_file(root().instances_dir() / "a" / "instance.json",
                        R"({"id":"a","name":"Alpha","mc_version":"1.20.1","loader":"vanilla",)"
                        R"("max_heap_mb":2048,"extra_jvm_args":"","created_unix_ms":1})");
    testing::write_file(root().instances_dir() / "b" / "instance.json",
                        R"({"id":"b","name":"Beta","mc_version":"1.20.1","loader":"vanilla",)"
                        R"("max_heap_mb":2048,"extra_jvm_args":"","created_unix_ms":2})");
  }
  const data_root::DataRoot& root() const { return app.data_root(); }
  fs::path shots(const std::string& id) { return root().instances_dir() / id / ".minecraft" / "screenshots"; }
  // Waits for the answer, so a test can look at the disk right after the call.
  ipc::Answer call(const char* command, const std::string& payload) {
    return ipc::invoke_and_wait(*dispatcher, command, util::Json::parse(payload));
  }
  // Expects a failure and returns its `kind`; the answer's JSON is printed if the call succeeded
  // after all. An error without a kind gives an empty string.
  std::string error_kind(const ipc::Answer& answer) {
    EXPECT_FALSE(answer.ok) << answer.json;
    return util::Json::parse(answer.json).value("kind", "");
  }
  // Follows the XDG default below the temporary home, so cached pictures can be counted without
  // touching the user's own.
  fs::path cache() { return home.home() / ".cache" / "com.quarnel.app" / "screenshots"; }

  testing::TempDataRoot home;
  ipc::EventHub events;
  core::App app;
  ipc::CommandRegistry registry;
  std::unique_ptr<ipc::Dispatcher> dispatcher;
};

// Sets explicit ages because files written one after another may get times too close to sort by.
void set_time(const fs::path& p, int seconds_ago) {
  fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(seconds_ago));
}

// Mixes two valid pictures with entries that must be left out, each for a different reason: wrong
// extension, leading dot, folder, link.
TEST_F(ScreenshotsTest, ListingKeepsOnlyScreenshotFilesNewestFirst) {
  const auto dir = shots("a");
  write_png(dir / "b.PNG", 4, 4);
  write_jpeg(dir / "a.jpeg", 4, 4);
  testing::write_file(dir / "c.gif", "GIF89a");
  testing::write_file(dir / ".hidden.png", "x");
  testing::write_file(dir / "notes.txt", "x");
  // A folder with a picture's name; only the file type rules it out.
  fs::create_directories(dir / "d.png");
  fs::create_symlink(dir / "b.PNG", dir / "e.png");
  set_time(dir / "b.PNG", 10);
  set_time(dir / "a.jpeg", 20);
  write_png(shots("b") / "z.png", 4, 4);
  // At 15 seconds this falls between the other two, so the combined list is right only if it is
  // sorted across instances.
  set_time(shots("b") / "z.png", 15);

  auto listed = list_instance_screenshots(root(), "a");
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].file_name, "b.PNG");
  EXPECT_EQ((*listed)[0].instance_name, "Alpha");
  EXPECT_EQ((*listed)[1].file_name, "a.jpeg");

  auto all = list_every_screenshot(root());
  ASSERT_TRUE(all);
  std::vector<std::string> order;
  for (const auto& s : *all) order.push_back(s.instance_id + "/" + s.file_name);
  EXPECT_EQ(order, (std::vector<std::string>{"a/b.PNG", "b/z.png", "a/a.jpeg"}));

  // No folder yet: empty; an unknown but valid id: empty; a bad id: not found.
  EXPECT_TRUE(list_instance_screenshots(root(), "nobody")->empty());
  // Goes through the command, so it also checks that the error reaches the front end with its
  // kind.
  EXPECT_EQ(error_kind(call("list_screenshots", R"({"instanceId": "../b"})")), "instance_not_found");
  // A file where the folder should be is an error naming it.
  testing::write_file(shots("nobody"), "x");
  // The plain file exists but cannot be opened as a folder, which sets it apart from the missing
  // folder above.
  auto broken = list_instance_screenshots(root(), "nobody");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().get<error::variants::Io>()->path, shots("nobody").string());
}

// Bad names must fail on the name itself with a reason, while well-formed names that match no
// plain file give screenshot_not_found.
TEST_F(ScreenshotsTest, PerFileCommandsRefuseBadNamesAndMissingFiles) {
  write_png(shots("a") / "x.png", 4, 4);
  // The target is a valid screenshot, so a refusal of link.png can only be due to the link.
  fs::create_symlink(shots("a") / "x.png", shots("a") / "link.png");
  struct Case {
    const char* file;
    const char* kind;
    const char* reason;
  } cases[] = {
      {"../x.png", "screenshot_path_invalid", "contains path separator or colon"},
      {".x.png", "screenshot_path_invalid", "starts with '.'"},
      {"con", "screenshot_path_invalid", "Windows reserved name"},
      {"", "screenshot_path_invalid", "empty name"},
      {"missing.png", "screenshot_not_found", ""},
      {"link.png", "screenshot_not_found", ""},
  };
  for (const auto& c : cases) {
    // Built as a JSON object so that any character in the name is escaped properly.
    const auto answer = call("screenshot_thumbnail",
                             util::Json{{"instanceId", "a"}, {"fileName", c.file}}.dump());
    EXPECT_EQ(error_kind(answer), c.kind) << c.file;
    // An empty reason marks the cases whose error has none to compare.
    if (*c.reason) {
      EXPECT_EQ(util::Json::parse(answer.json)["reason"], c.reason) << c.file;
    }
  }
}

TEST_F(ScreenshotsTest, AHugeFileIsRefusedUnread) {
  const fs::path big = shots("a") / "huge.png";
  // 2560 MiB by size, five times the 512 MiB limit, yet it takes up hardly any disk. The PNG
  // signature at its start makes it look like a picture.
  testing::make_sparse_file(big, 2560ull << 20, "\x89PNG\r\n\x1a\n");
  for (const char* command : {"screenshot_thumbnail", "screenshot_preview"}) {
    SCOPED_TRACE(command);
    testing::PeakMemory peak;
    const auto answer = call(command, R"({"instanceId":"a","fileName":"huge.png"})");
    // The memory bound is what shows that the file was turned down before it was loaded.
    EXPECT_LT(peak.growth_mib(), 32u);
    ASSERT_EQ(error_kind(answer), "io");
    EXPECT_EQ(util::Json::parse(answer.json)["details"], "larger than 512 MiB");
  }
}

// Covers reduction to both sizes, the number of cache entries, and the rule that path and
// modification time alone decide whether an entry is reused.
TEST_F(ScreenshotsTest, ThumbnailsComeFromTheCacheWhileTheFileIsUnchanged) {
  write_png(shots("a") / "big.png", 3840, 2160);
  write_jpeg(shots("a") / "small.jpg", 300, 200);
  const auto thumb = call("screenshot_thumbnail", R"({"instanceId":"a","fileName":"big.png"})");
  ASSERT_TRUE(thumb.ok) << thumb.json;
  const auto image = from_data_url(util::Json::parse(thumb.json).template get<std::string>());
  // 3840 / 320 is 12, and 2160 / 12 is 180, so the proportions are kept.
  EXPECT_EQ(image.width, 320u);
  EXPECT_EQ(image.height, 180u);
  const auto preview = call("screenshot_preview", R"({"instanceId":"a","fileName":"big.png"})");
  const auto large = from_data_url(util::Json::parse(preview.json).template get<std::string>());
  // Here the factor is 1.5: 3840 to 2560 and 2160 to 1440.
  EXPECT_EQ(large.width, 2560u);
  EXPECT_EQ(large.height, 1440u);
  const auto kept = call("screenshot_thumbnail", R"({"instanceId":"a","fileName":"small.jpg"})");
  // Already smaller than 320, so it is not enlarged.
  EXPECT_EQ(from_data_url(util::Json::parse(kept.json).template get<std::string>()).width, 300u);
  // Two entries for big.png, one for each kind, and one for small.jpg.
  EXPECT_EQ(std::distance(fs::directory_iterator(cache()), fs::directory_iterator()), 3);

  // The second request reads the cache: a screenshot that can no longer be decoded still
  // answers while its time is unchanged.
  const auto file = shots("a") / "big.png";
  // Taken before the overwrite and put back after it, since writing the file changes its time and
  // with it the cache key.
  const auto time = fs::last_write_time(file);
  testing::write_file(file, "corrupt now");
  fs::last_write_time(file, time);
  const auto again = call("screenshot_thumbnail", R"({"instanceId":"a","fileName":"big.png"})");
  EXPECT_EQ(again.json, thumb.json);
  // A new modification time is a new picture: decoded again, and here that fails.
  set_time(file, 0);
  const auto fresh = call("screenshot_thumbnail", R"({"instanceId":"a","fileName":"big.png"})");
  EXPECT_EQ(error_kind(fresh), "io");
  // The error names the screenshot and not the cache file.
  EXPECT_EQ(util::Json::parse(fresh.json)["path"], file.string());
}

// Both kinds are requested first, so that there are two entries to lose.
TEST_F(ScreenshotsTest, DeleteMovesToTheTrashAndDropsBothCacheEntries) {
  write_png(shots("a") / "gone.png", 64, 64);
  ASSERT_TRUE(call("screenshot_thumbnail", R"({"instanceId":"a","fileName":"gone.png"})").ok);
  ASSERT_TRUE(call("screenshot_preview", R"({"instanceId":"a","fileName":"gone.png"})").ok);
  ASSERT_EQ(std::distance(fs::directory_iterator(cache()), fs::directory_iterator()), 2);
  const auto deleted = call("delete_screenshot", R"({"instanceId":"a","fileName":"gone.png"})");
  ASSERT_TRUE(deleted.ok) << deleted.json;
  EXPECT_FALSE(fs::exists(shots("a") / "gone.png"));
  // The file is moved and not erased, so the user can still restore it.
  EXPECT_TRUE(fs::exists(home.data_home() / "Trash" / "files" / "gone.png"));
  // Zero entries also shows that the cache names were built from the time the file had before it
  // was moved.
  EXPECT_EQ(std::distance(fs::directory_iterator(cache()), fs::directory_iterator()), 0);
  EXPECT_EQ(error_kind(call("delete_screenshot", R"({"instanceId":"a","fileName":"gone.png"})")),
            "screenshot_not_found");
}

// Follows the whole path of an annotated copy: the proposed name, blending with and without a
// crop, refused destinations and a broken overlay.
TEST_F(ScreenshotsTest, AnnotationComposesCropsAndWritesWhereAllowed) {
  write_jpeg(shots("a") / "shot.jpg", 1920, 1080);
  auto proposed = call("annotated_default_path", R"({"instanceId":"a","fileName":"shot.jpg"})");
  ASSERT_TRUE(proposed.ok);
  const std::string dest = util::Json::parse(proposed.json).template get<std::string>();
  EXPECT_EQ(dest, (shots("a") / "shot-annotated.png").string());

  // A red, half-size overlay with one opaque pixel in its top-left corner.
  platform::Image overlay;
  overlay.width = overlay.source_width = 960;
  overlay.height = overlay.source_height = 540;
  // All zeros means fully transparent, so the overlay changes nothing except where a pixel is set
  // next.
  overlay.pixels.assign(960 * 540 * 4, 0);
  // Of the first pixel's four bytes, 0 is red and 3 is alpha; setting just these gives opaque red.
  for (int i = 0; i < 4; ++i) overlay.pixels[static_cast<std::size_t>(i)] = i == 0 || i == 3 ? 255 : 0;
  const std::string layer = util::base64_encode(*platform::encode_png(overlay));

  // The crop is sent as a plain array of x, y, w and h. Half of 1920 x 1080 in each direction
  // gives the 960 x 540 expected below.
  util::Json args{{"instanceId", "a"}, {"fileName", "shot.jpg"}, {"overlayPngBase64", layer},
                  {"crop", util::Json::array({0.25, 0.25, 0.5, 0.5})}, {"dest", dest}};
  auto saved = call("save_annotated_screenshot", args.dump());
  ASSERT_TRUE(saved.ok) << saved.json;
  auto written = platform::decode_file(dest, 4);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->width, 960u);
  EXPECT_EQ(written->height, 540u);

  // A null crop means none, so the full width comes back. The same `dest` is written again, which
  // also covers replacing an existing file.
  args["crop"] = nullptr;
  ASSERT_TRUE(call("save_annotated_screenshot", args.dump()).ok);
  written = platform::decode_file(dest, 4);
  EXPECT_EQ(written->width, 1920u);
  // The limits are loose because the screenshot is a JPEG and the overlay's single pixel is
  // smoothed as it is scaled to twice its size.
  EXPECT_GT(written->pixels[0], 200);  // the overlay's red corner, stretched over the picture
  EXPECT_LT(written->pixels[1], 60);

  // Refused destinations write nothing.
  for (const auto& bad : {(root().instances_dir() / "a" / ".minecraft" / "mods" / "x.png").string(),
                          (home.path() / "out.jpg").string(), std::string("relative.png")}) {
    args["dest"] = bad;
    // The three are a folder of the instance other than screenshots, a name not ending in .png,
    // and a relative path.
    EXPECT_EQ(error_kind(call("save_annotated_screenshot", args.dump())), "io") << bad;
    EXPECT_FALSE(fs::exists(bad)) << bad;
  }
  // An acceptable destination, so the failure that follows can come only from the overlay.
  args["dest"] = (home.path() / "elsewhere.png").string();
  args["overlayPngBase64"] = "not base64!";
  const auto bad_overlay = call("save_annotated_screenshot", args.dump());
  EXPECT_EQ(util::Json::parse(bad_overlay.json)["path"], "<overlay>");
  // The overlay is decoded before anything is written, so no file is left behind.
  EXPECT_FALSE(fs::exists(home.path() / "elsewhere.png"));
}

// Each case gives fractions and the pixel rectangle expected for 1920 x 1080. They cover an
// ordinary crop, zero size, too large a size, a negative origin, huge values and NaN; the result
// stays at least 1 x 1 and inside the picture.
TEST_F(ScreenshotsTest, CropIsClampedWhateverNumbersArrive) {
  struct Case {
    CropFrac crop;
    PixelRect rect;
  } cases[] = {
      {{0.25, 0.25, 0.5, 0.5}, {480, 270, 960, 540}},
      {{0.5, 0.5, 0, 0}, {960, 540, 1, 1}},
      {{0, 0, 2, 2}, {0, 0, 1920, 1080}},
      {{-3, 0, 1, 1}, {0, 0, 1920, 1080}},
      {{1e300, -1e300, 1e300, -5}, {1919, 0, 1, 1}},
      {{std::nan(""), 0, std::nan(""), 1}, {0, 0, 1, 1080}},
  };
  for (const auto& c : cases) EXPECT_EQ(crop_rect(c.crop, 1920, 1080), c.rect) << c.crop.x;
  // 0.999 of 100 is 99.9, which rounds to 100 and is pulled back to the last column, 99. That
  // leaves a width of 1.
  EXPECT_EQ(crop_rect({0.999, 0, 1, 1}, 100, 100), (PixelRect{99, 0, 1, 100}));
}

TEST_F(ScreenshotsTest, CopiesAndTheClipboard) {
  write_png(shots("a") / "x.png", 8000, 4000);
  const auto dest = home.path() / "copy.png";
  // An existing file at the destination must be replaced in full.
  testing::write_file(dest, "old");
  auto copied = call("save_screenshot_copy",
                     util::Json{{"instanceId", "a"}, {"fileName", "x.png"}, {"dest", dest.string()}}.dump());
  ASSERT_TRUE(copied.ok) << copied.json;
  // Compared byte for byte: the copy is the original file, not a picture encoded anew.
  EXPECT_EQ(testing::read_file(dest), testing::read_file(shots("a") / "x.png"));

  // Headless: no clipboard, and the commands say so.
  EXPECT_EQ(error_kind(call("clipboard_read_text", "{}")), "io");
  auto fake = std::make_shared<FakeClipboard>();
  // set_clipboard hands back the previous clipboard, which is put back at the end because the
  // setting outlives this test.
  auto before = platform::set_clipboard(fake);
  ASSERT_TRUE(call("copy_screenshot_to_clipboard", R"({"instanceId":"a","fileName":"x.png"})").ok);
  // 8000 x 4000 is reduced to fit 4096: the longer side becomes 4096 and the other half of that,
  // 2048.
  EXPECT_EQ(fake->width, 4096u);
  EXPECT_EQ(fake->height, 2048u);
  // Four bytes for each pixel, so the picture arrives as RGBA without padding.
  EXPECT_EQ(fake->bytes, 4096u * 2048u * 4u);
  ASSERT_TRUE(call("clipboard_write_text", R"({"text":"hello"})").ok);
  // The answer is JSON, hence the quotes around the text.
  EXPECT_EQ(call("clipboard_read_text", "{}").json, "\"hello\"");
  platform::set_clipboard(before);
}

}  // namespace
}  // namespace quarnel::screenshots
