/*
 * Checks folder picking, the launcher's own names, entry listing, data root size and free space
 * against real temporary trees. Expected sizes are built from file lengths that make a wrongly
 * counted or skipped file visible in the total. The cases concentrate on boundaries: names
 * differing only in case, links at several depths, the last depth allowed and the first one
 * refused, and paths that do not exist.
 */
#include "data_root/folders/measure.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace quarnel::data_root {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// The least that is_data_root accepts: a JSON object in app.json and an instances directory.
void make_data_root(const fs::path& dir) {
  write_file(dir / "app.json", "{}");
  fs::create_directories(dir / "instances");
}

TEST(PickedFolder, QuarnelDataIsAppliedExactlyOnce) {
  testing::TempDir dir;
  const fs::path& base = dir.path();
  make_data_root(base / "root-itself");
  make_data_root(base / "holder" / "QuarnelData");
  // Has the right name but no data, so it must be returned as it is, without a second QuarnelData
  // below it.
  fs::create_directories(base / "QuarnelData");
  fs::create_directories(base / "quarneldata");
  fs::create_directories(base / "plain");
  write_file(base / "broken" / "QuarnelData" / "app.json", "[1, 2]");  // not an object
  fs::create_directories(base / "broken" / "QuarnelData" / "instances");

  struct Case {
    fs::path picked;
    PickedFolder expected;
  };
  // The broken case has both markers, but its app.json holds an array, so the folder is still the
  // target and is not reported as existing. The not-yet folder is never created, which shows that
  // a pick need not exist.
  const Case cases[] = {
      {base / "root-itself", {true, base / "root-itself"}},
      {base / "holder", {true, base / "holder" / "QuarnelData"}},
      {base / "QuarnelData", {false, base / "QuarnelData"}},
      // Linux names are case-sensitive: this is some other folder, so the data goes inside.
      {base / "quarneldata", {false, base / "quarneldata" / "QuarnelData"}},
      {base / "plain", {false, base / "plain" / "QuarnelData"}},
      {base / "not-yet", {false, base / "not-yet" / "QuarnelData"}},
      {base / "broken", {false, base / "broken" / "QuarnelData"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picked.string());
    EXPECT_EQ(resolve_picked_folder(c.picked), c.expected);
  }
}

// logs and updates are expected to be false although kOsDefaultEntries lists them, so the two
// lists must not be merged.
TEST(OwnedEntries, OnlyTheLaunchersTopLevelNames) {
  const std::pair<const char*, bool> cases[] = {
      {"webview", true},
      {"recovery", true},
      {"data-location.json", true},
      {"data-location.tmp", true},
      {"data-location.corrupt.json", true},
      {"pending-cleanup.json", true},
      {"pending-cleanup.tmp", true},
      {"logs", false},
      {"updates", false},
      {"instances", false},
      {"WebView", false},
      {"webview/Default", false},
      {"/webview", false},
      {"", false},
  };
  for (const auto& [path, owned] : cases) EXPECT_EQ(is_quarnel_owned(path), owned) << path;
}

TEST(ExtraEntries, SortedByBytesWithoutTheSkippedNames) {
  testing::TempDir dir;
  // A missing folder is an empty list and not an error.
  EXPECT_EQ(list_extra_entries(dir.path() / "missing", kOsDefaultEntries).value(),
            std::vector<std::string>{});
  // The expected order follows byte values: B is 0x42, a is 0x61, b is 0x62, and the name starting
  // with 0xC3 comes last. Compared as signed bytes, that name would come first.
  for (const char* name : {"b", "B", "\xc3\xa9", "a", "logs", "data-location.json"}) {
    write_file(dir.path() / name, "");
  }
  fs::create_directories(dir.path() / "webview" / "Default");
  EXPECT_EQ(list_extra_entries(dir.path(), kOsDefaultEntries).value(),
            (std::vector<std::string>{"B", "a", "b", "\xc3\xa9"}));

  // Opening a regular file as a directory fails with a different error than not-found, so it must
  // surface as Io with the path that was asked for.
  auto not_a_folder = list_extra_entries(dir.path() / "a", kOsDefaultEntries);
  ASSERT_FALSE(not_a_folder.has_value());
  const auto* io = not_a_folder.error().get<error::variants::Io>();
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->path, (dir.path() / "a").string());
}

TEST(MeasureRoot, CountsTheUsersDataAndRefusesLinks) {
  testing::TempDir dir;
  const fs::path root = dir.path() / "root";
  // The three user files give 10 + 100 + 1000 = 1110. Counting the launcher's own files as well
  // would add 5000 and 7 and give 6117.
  write_file(root / "app.json", std::string(10, 'x'));
  write_file(root / "instances" / "alpha" / "instance.json", std::string(100, 'x'));
  write_file(root / "logs" / "quarnel.log", std::string(1000, 'x'));
  write_file(root / "webview" / "cache", std::string(5000, 'x'));  // the launcher's own
  write_file(root / "pending-cleanup.json", std::string(7, 'x'));
  fs::create_directories(root / "instances" / "empty");
  EXPECT_EQ(measure_root(root).value(), 1110u);

  // Owned top-level names are not looked at, even as links.
  fs::remove_all(root / "webview");
  // A link anywhere else makes measure_root refuse the tree; under an owned top-level name it is
  // skipped before its type is read.
  fs::create_directory_symlink(dir.path(), root / "webview");
  EXPECT_EQ(measure_root(root).value(), 1110u);

  struct Case {
    const char* name;
    fs::path link;
  };
  const Case cases[] = {
      {"top level", root / "shortcut"},
      {"deep inside", root / "instances" / "alpha" / "mods-link"},
      {"dangling", root / "instances" / "dangling"},
  };
  // Each link is removed at the end of its round, so every refusal is caused by that round's link
  // alone. The dangling one has no target, which shows that the link itself is detected and not
  // what it leads to.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_symlink(
        std::string(c.name) == "dangling" ? dir.path() / "nowhere" : root / "app.json", c.link);
    auto measured = measure_root(root);
    ASSERT_FALSE(measured.has_value());
    const auto* invalid = measured.error().get<error::variants::DataLocationInvalid>();
    ASSERT_NE(invalid, nullptr) << measured.error().debug();
    EXPECT_EQ(invalid->reason, "contains_links");
    fs::remove(c.link);
  }

  // Unlike list_extra_entries, measuring a missing root is an error, since 0 bytes would look like
  // a valid size.
  auto missing = measure_root(dir.path() / "missing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().get<error::variants::Io>(), nullptr);
}

TEST(MeasureRoot, RefusesATreeDeeperThanTheWalkGoes) {
  testing::TempDir dir;
  const fs::path root = dir.path() / "root";
  fs::path deepest = root;
  // Runs from 1 to 255 and so appends 255 folders. With the root as level 0, the deepest one is
  // level 255, the last that the walk enters.
  for (int level = 1; level < kMaxWalkDepth; ++level) deepest /= "d";
  write_file(deepest / "leaf", "12345");
  EXPECT_EQ(measure_root(root).value(), 5u) << "255 levels are measured";

  // Adds level 256 without a file in it: the depth alone causes the refusal, and the message names
  // that folder.
  fs::create_directories(deepest / "d");
  auto measured = measure_root(root);
  ASSERT_FALSE(measured.has_value());
  const auto* failed = measured.error().get<error::variants::DataLocationMigrationFailed>();
  ASSERT_NE(failed, nullptr) << measured.error().debug();
  EXPECT_EQ(failed->reason, (deepest / "d").string() + " is nested more than 256 directories deep");
  EXPECT_EQ(failed->partial_copy_left, std::nullopt);
  EXPECT_FALSE(failed->restore_incomplete);
}

TEST(FreeSpace, NearestExistingFolderInWholeMiB) {
  testing::TempDir dir;
  const auto exact = volume_free_bytes(dir.path());
  ASSERT_TRUE(exact.has_value());
  EXPECT_GT(*exact, 0u);

  // None of the three folders exists, so the lookup climbs three times and ends at the temporary
  // folder.
  const auto near = free_space_near(dir.path() / "not" / "yet" / "made");
  ASSERT_TRUE(near.has_value()) << "measured at the temporary folder";
  EXPECT_EQ(*near % (1024 * 1024), 0u);
  // The two readings are taken at different moments, so 64 MiB of slack allows for space freed in
  // between.
  EXPECT_LE(*near, *exact + 64 * 1024 * 1024) << "same volume, give or take other writers";

  write_file(dir.path() / "file", "");
  EXPECT_TRUE(free_space_near(dir.path() / "file" / "below").has_value()) << "a file is skipped";
  // Neither path has a parent to climb to: parent_path is empty for both, which ends the search
  // without a volume.
  EXPECT_EQ(free_space_near(""), std::nullopt);
  EXPECT_EQ(free_space_near("relative-and-missing"), std::nullopt);

  // volume_free_bytes asks about exactly the given path and does not climb, so the same kind of
  // missing folder is an error here.
  auto gone = volume_free_bytes(dir.path() / "missing");
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().get<error::variants::Io>()->path, (dir.path() / "missing").string());
}

}  // namespace
}  // namespace quarnel::data_root
