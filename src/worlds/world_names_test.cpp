/*
 * Checks the world listing against real folders built in a temporary directory. One test ages its
 * entries by hand, so the expected order needs no waiting; the other covers a missing folder,
 * which succeeds with an empty list, and ids that fail.
 */
#include "worlds/world_names.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/app.hpp"
#include "ipc/dispatcher.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::worlds {
namespace {
namespace fs = std::filesystem;

void touch(const fs::path& file, int seconds_ago) {
  fs::create_directories(file.parent_path());
  // The temporary stream closes at the end of this statement; a later flush would overwrite the
  // time set below.
  std::ofstream(file) << "x";
  fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::seconds(seconds_ago));
}

TEST(WorldNames, ListsWorldFoldersNewestFirstByLevelDatElseTheFolder) {
  testing::TempDir dir;
  const fs::path saves = dir.path() / "saves";
  touch(saves / "Old" / "level.dat", 3000);
  touch(saves / "New" / "level.dat", 10);
  fs::create_directories(saves / "No level");
  // At 500 seconds it falls between 10 and 3000. The folder of "Old" was only just made, so
  // ranking by folder times would put it ahead of this one.
  fs::last_write_time(saves / "No level", fs::file_time_type::clock::now() - std::chrono::seconds(500));
  // Not worlds: a file, a link, a parked folder with a leading dot.
  touch(saves / "notes.txt", 1);
  fs::create_directories(saves / ".tmp-restoring-x");
  // Its target is a listed world, so only being a link keeps it out.
  fs::create_directory_symlink(saves / "New", saves / "Linked");

  auto listed = world_names_in(saves);
  ASSERT_TRUE(listed) << listed.error().message();
  std::vector<std::string> names;
  for (const auto& w : *listed) names.push_back(w.folder_name);
  EXPECT_EQ(names, (std::vector<std::string>{"New", "No level", "Old"}));
  EXPECT_GT((*listed)[0].modified_unix_ms, (*listed)[1].modified_unix_ms);
}

TEST(WorldNames, MissingSavesFolderIsEmptyAndBadInstanceIdsAreRefused) {
  testing::TempDir dir;
  auto none = world_names_in(dir.path() / "absent");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  ipc::EventHub hub;
  core::App app{data_root::DataRoot(dir.path()), hub};
  for (const char* id : {"..", "a/b", ""}) {
    auto refused = list_world_names(app, id);
    ASSERT_FALSE(refused) << id;
    EXPECT_EQ(refused.error().tag(), "instance_not_found") << id;
  }
}

}  // namespace
}  // namespace quarnel::worlds
