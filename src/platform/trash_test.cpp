/*
 * Checks Trash moves on real temporary folders by reading back the moved file under files/ and its
 * record under info/. The functions return an error text or nothing, so ASSERT_FALSE here means
 * that a move worked and EXPECT_TRUE that it was refused. The test across devices needs a second
 * one at /dev/shm and is skipped without it.
 */
#include "platform/trash.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "support/temp_dir.hpp"

namespace quarnel::platform {
namespace {

namespace fs = std::filesystem;

TEST(Trash, MovesWithARecordAndKeepsNamesApart) {
  testing::TempDir dir;
  const fs::path trash = dir.path() / "Trash";
  fs::create_directories(dir.path() / "a b" / "pack");
  std::ofstream(dir.path() / "a b" / "pack" / "mod.jar") << "x";
  std::ofstream(dir.path() / "mod.jar") << "y";
  // The order matters: the first mod.jar keeps its name, the second becomes "mod.jar 2", and the
  // pack folder goes only after its jar has been taken out.
  ASSERT_FALSE(move_to_trash(dir.path() / "a b" / "pack" / "mod.jar", trash));
  ASSERT_FALSE(move_to_trash(dir.path() / "mod.jar", trash));
  ASSERT_FALSE(move_to_trash(dir.path() / "a b" / "pack", trash));
  EXPECT_EQ(testing::read_file(trash / "files" / "mod.jar"), "x");
  EXPECT_EQ(testing::read_file(trash / "files" / "mod.jar 2"), "y");
  EXPECT_TRUE(fs::is_directory(trash / "files" / "pack"));
  const std::string info = testing::read_file(trash / "info" / "mod.jar.trashinfo");
  // Only the start is compared, since the date changes with each run. The space is encoded and the
  // slashes are kept.
  EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + dir.path().string() +
                               "/a%20b/pack/mod.jar\n"
                               "DeletionDate="))
      << info;
  EXPECT_FALSE(fs::exists(dir.path() / "a b" / "pack"));
}

TEST(Trash, MissingPathLeavesNoRecord) {
  testing::TempDir dir;
  // move_to_trash looks for the item before it makes the Trash folders or reserves a name.
  EXPECT_TRUE(move_to_trash(dir.path() / "nothing", dir.path() / "Trash"));
  EXPECT_FALSE(fs::exists(dir.path() / "Trash" / "info" / "nothing.trashinfo"));
}

// A folder on another device than the temp folder, removed with its content at the end.
struct OtherDevice {
  fs::path dir;
  OtherDevice() {
    char name[] = "/dev/shm/quarnel-trash-XXXXXX";
    // mkdtemp fills in the X's in place, so the name must be a writable array. On failure `dir`
    // stays empty, which makes the test skip and the destructor do nothing.
    if (::mkdtemp(name)) dir = name;
  }
  ~OtherDevice() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

// A rename cannot leave its device: an item elsewhere goes to the Trash of its own volume, which
// must be this user's own folder.
TEST(Trash, ItemOnAnotherDeviceGoesToItsVolumesTrash) {
  testing::TempDir home;
  OtherDevice other;
  struct stat a {
  }, b{};
  if (other.dir.empty() || ::stat(home.path().c_str(), &a) != 0 ||
      ::stat(other.dir.c_str(), &b) != 0 || a.st_dev == b.st_dev) {
    GTEST_SKIP() << "no second device to try";
  }
  EXPECT_EQ(mount_top(other.dir), fs::path("/dev/shm"));
  // A subfolder plays the volume's top, so the test's Trash is not made in /dev/shm itself and
  // goes away with `other`.
  const auto top = [&](const fs::path&) { return std::optional(other.dir / "volume"); };
  const fs::path trash = other.dir / "volume" / (".Trash-" + std::to_string(::getuid()));
  fs::create_directories(other.dir / "volume" / "screens");
  std::ofstream(other.dir / "volume" / "screens" / "a.png") << "png";
  std::ofstream(home.path() / "b.png") << "home";

  ASSERT_FALSE(
      recycle_path_into(other.dir / "volume" / "screens" / "a.png", home.path() / "Trash", top));
  EXPECT_EQ(testing::read_file(trash / "files" / "a.png"), "png");
  EXPECT_TRUE(fs::exists(trash / "info" / "a.png.trashinfo"));
  // The same `top` is passed, but this item shares the home Trash's device, so `top` is not asked.
  ASSERT_FALSE(recycle_path_into(home.path() / "b.png", home.path() / "Trash", top));
  EXPECT_EQ(testing::read_file(home.path() / "Trash" / "files" / "b.png"), "home");

  // A link planted as the volume's Trash is not followed.
  fs::remove_all(trash);
  fs::create_directories(other.dir / "elsewhere");
  // The link leads to a folder this user owns, so only a check of the link itself can refuse it.
  fs::create_directory_symlink(other.dir / "elsewhere", trash);
  std::ofstream(other.dir / "volume" / "screens" / "c.png") << "c";
  EXPECT_TRUE(
      recycle_path_into(other.dir / "volume" / "screens" / "c.png", home.path() / "Trash", top));
  // A refusal must leave the item in place and write nothing through the link.
  EXPECT_TRUE(fs::exists(other.dir / "volume" / "screens" / "c.png"));
  EXPECT_TRUE(fs::is_empty(other.dir / "elsewhere"));
}

}  // namespace
}  // namespace quarnel::platform
