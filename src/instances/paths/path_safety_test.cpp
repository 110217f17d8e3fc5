/*
 * Exercises segment checks, the locale rule for game folders and the save destination rules, using
 * real folders and links in temporary directories. The save tests share a fixture whose
 * screenshots folder is the allowed place although it lies inside the protected data folder, and
 * most go through one helper that turns a result into its refusal text. Expected texts are matched
 * in full, so rewording a refusal means changing these tests too.
 */
#include "instances/paths/path_safety.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace quarnel::instances {
namespace {

namespace fs = std::filesystem;

// Several names break more than one rule, which pins the order: "../x.png" also holds "..", yet
// the separator is reported, and "..a" also starts with a dot, yet ".." is reported. The names of
// 256 and 255 letters mark the two sides of the length limit.
TEST(ValidateSegment, GivesTheFirstReasonThatApplies) {
  const std::string long_name(256, 'a');
  struct Case {
    std::string name;
    std::optional<std::string_view> reason;
  } cases[] = {
      {"", "empty name"},
      {"../x.png", "contains path separator or colon"},
      {"a:b", "contains path separator or colon"},
      {"..a", "contains '..'"},
      {".x.png", "starts with '.'"},
      {long_name, "longer than 255 bytes"},
      {"LPT9", "Windows reserved name"},
      {"con", "Windows reserved name"},
      {"lpt0", std::nullopt},
      {"con.txt", std::nullopt},
      {std::string(255, 'a'), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(validate_segment(c.name), c.reason) << c.name;
}

TEST(PathStatus, FollowsTheLocaleJavaWillInherit) {
  testing::TempDataRoot home;
  const data_root::DataRoot root(home.path() / "данные");
  const auto id = *util::SafeName::from("Сборка");
  const auto ascii = *util::SafeName::from("pack");
  const char* saved = std::getenv("LC_ALL");
  // The value is copied because a later setenv may overwrite or free what getenv pointed to.
  const std::string before = saved ? saved : "";
  ::setenv("LC_ALL", "ru_RU.UTF-8", 1);
  EXPECT_EQ(game_dir_status(root, id), PathStatus::Ok);
  ::setenv("LC_ALL", "C", 1);
  // Data root and id are both Cyrillic here, and the data root is reported, since renaming the
  // instance alone would not make the path ASCII.
  EXPECT_EQ(game_dir_status(root, id), PathStatus::DataRoot);
  EXPECT_EQ(game_dir_status(data_root::DataRoot(home.path() / "data"), id), PathStatus::InstanceDir);
  EXPECT_EQ(game_dir_status(data_root::DataRoot(home.path() / "data"), ascii), PathStatus::Ok);
  // The null check keeps an unset variable apart from an empty one, so later tests get back the
  // exact environment.
  if (saved) {
    ::setenv("LC_ALL", before.c_str(), 1);
  } else {
    ::unsetenv("LC_ALL");
  }
}

class SaveDestination : public ::testing::Test {
 protected:
  SaveDestination() {
    fs::create_directories(shots);
    fs::create_directories(outside);
    folders.program = dir.path() / "program";
    folders.data = dir.path() / "data";
    folders.app_data = dir.path() / "appdata";
  }
  Result<void> check(const fs::path& dest, const std::vector<std::string_view>& ext = {"png"}) {
    return validate_save_destination(folders, dest.string(), shots, ext);
  }
  // Gives "accepted" or the details of the refusal, and checks in passing that the error is Io and
  // names the destination as passed in, not as resolved.
  std::string refusal(const fs::path& dest) {
    auto r = check(dest);
    if (r) return "accepted";
    const auto* io = r.error().get<error::variants::Io>();
    EXPECT_NE(io, nullptr);
    EXPECT_EQ(io->path, dest.string());
    return io ? io->details : "";
  }

  // Must stay declared before the paths below, whose initialisers call dir.path().
  testing::TempDir dir;
  const fs::path shots = dir.path() / "data" / "instances" / "a" / ".minecraft" / "screenshots";
  const fs::path outside = dir.path() / "pictures";
  ProtectedFolders folders;
};

TEST_F(SaveDestination, ChecksNameAndExtensionFirst) {
  EXPECT_EQ(refusal(""), "empty destination path");
  // The extension is wrong as well, so this shows that the absolute path is asked for first.
  EXPECT_EQ(refusal("rel/x.jpg"), "destination must be an absolute path");
  EXPECT_EQ(refusal(outside / "x.png."), "destination file name must not end with a dot or a space");
  EXPECT_EQ(refusal(outside / "x.jpg"), "destination must end in .png");
  EXPECT_EQ(refusal(outside / "x.PNG"), "accepted");
  auto two = validate_save_destination(folders, (outside / "x.txt").string(), std::nullopt,
                                       std::vector<std::string_view>{"png", "zip"});
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().get<error::variants::Io>()->details,
            "destination must end in .png or .zip");
}

TEST_F(SaveDestination, ScreenshotsFolderIsTheOnlyPlaceInsideTheData) {
  EXPECT_EQ(refusal(shots / "a.png"), "accepted");
  EXPECT_EQ(refusal(dir.path() / "data" / "instances" / "a" / ".minecraft" / "mods" / "a.png"),
            "refusing to write inside the Quarnel data directory");
  EXPECT_EQ(refusal(dir.path() / "PROGRAM" / "a.png"),  // letter case is ignored
            "refusing to write inside the Quarnel program directory");
  EXPECT_EQ(refusal(dir.path() / "program" / "a.png"),
            "refusing to write inside the Quarnel program directory");
  // A folder that cannot be located refuses even the screenshots folder, so the allowed folder
  // does not get round this check.
  folders.app_data.reset();
  EXPECT_EQ(refusal(outside / "a.png"), "cannot locate the Quarnel app-data directory to check against");
  EXPECT_EQ(refusal(shots / "a.png"), "cannot locate the Quarnel app-data directory to check against");
}

TEST_F(SaveDestination, ALinkOutOfTheFolderIsJudgedByWhereItLeads) {
  // A folder outside whose link leads into the data folder is the data folder.
  fs::create_directories(dir.path() / "data" / "instances" / "a" / "mods");
  fs::create_directory_symlink(dir.path() / "data" / "instances" / "a" / "mods", outside / "door");
  EXPECT_EQ(refusal(outside / "door" / "x.png"), "refusing to write inside the Quarnel data directory");
  // And a link inside the screenshots folder that leads out of it is no longer inside it.
  fs::create_directory_symlink(dir.path() / "data", shots / "up");
  EXPECT_EQ(refusal(shots / "up" / "x.png"), "refusing to write inside the Quarnel data directory");
  // A file link at the destination itself counts as its target.
  testing::write_file(dir.path() / "data" / "app.json", "{}");
  // The target app.png is never created, so the link dangles and still has to be judged by where
  // it points.
  fs::create_symlink(dir.path() / "data" / "app.png", shots / "evil.png");
  EXPECT_EQ(refusal(shots / "evil.png"), "refusing to write inside the Quarnel data directory");
}

}  // namespace
}  // namespace quarnel::instances
