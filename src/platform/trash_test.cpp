#include "platform/trash.hpp"

#include <gtest/gtest.h>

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
  ASSERT_FALSE(move_to_trash(dir.path() / "a b" / "pack" / "mod.jar", trash));
  ASSERT_FALSE(move_to_trash(dir.path() / "mod.jar", trash));
  ASSERT_FALSE(move_to_trash(dir.path() / "a b" / "pack", trash));
  EXPECT_EQ(testing::read_file(trash / "files" / "mod.jar"), "x");
  EXPECT_EQ(testing::read_file(trash / "files" / "mod.jar 2"), "y");
  EXPECT_TRUE(fs::is_directory(trash / "files" / "pack"));
  const std::string info = testing::read_file(trash / "info" / "mod.jar.trashinfo");
  EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + dir.path().string() +
                               "/a%20b/pack/mod.jar\n"
                               "DeletionDate="))
      << info;
  EXPECT_FALSE(fs::exists(dir.path() / "a b" / "pack"));
}

TEST(Trash, MissingPathLeavesNoRecord) {
  testing::TempDir dir;
  EXPECT_TRUE(move_to_trash(dir.path() / "nothing", dir.path() / "Trash"));
  EXPECT_FALSE(fs::exists(dir.path() / "Trash" / "info" / "nothing.trashinfo"));
}

}  // namespace
}  // namespace quarnel::platform
