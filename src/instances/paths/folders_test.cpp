/*
 * Checks the folder lookups and the opening of a folder, using temporary directories and a fake
 * shell so that no file manager starts. Lookups are compared by path or by the details of their
 * error.
 */
#include "instances/paths/folders.hpp"

#include <gtest/gtest.h>

#include "platform/fake_shell.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::instances {
namespace {

namespace fs = std::filesystem;

TEST(Folders, AddOnKindsAndTheirFolders) {
  const fs::path inst = "/x/instances/a";
  EXPECT_EQ(*addon_folder(inst, mods::ContentKind::Mod), inst / ".minecraft" / "mods");
  EXPECT_EQ(*addon_folder(inst, mods::ContentKind::Datapack), inst / "datapacks");
  auto plugin = addon_folder(inst, mods::ContentKind::Plugin);
  ASSERT_FALSE(plugin);
  EXPECT_EQ(plugin.error().get<error::variants::ModpackOverridesPathEscape>()->entry,
            "plugins (a client instance has no plugins folder)");
}

TEST(Folders, KeptFolderNamesMustBeOnePlainExistingFolder) {
  testing::TempDir dir;
  const fs::path inst = dir.path() / "a";
  fs::create_directories(inst / "quarnel" / "replaced" / "copy-1");
  testing::write_file(inst / "quarnel" / "replaced" / "file", "x");
  // Points at a real folder, so the refusal below shows that the link itself is judged and not its
  // target.
  fs::create_directory_symlink(inst, inst / "quarnel" / "replaced" / "link");
  // These fail on the name alone and share one message; the entries after the loop have good names
  // and fail on what the disk holds.
  for (const char* bad : {"..", ".", "", "..\\x", "a:b", "a/b"}) {
    auto r = kept_folder(inst, bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().get<error::variants::ModsInstancePath>()->details, "not a folder name") << bad;
  }
  EXPECT_EQ(kept_folder(inst, "file").error().get<error::variants::ModsInstancePath>()->details, "not a folder");
  EXPECT_EQ(kept_folder(inst, "link").error().get<error::variants::ModsInstancePath>()->details, "not a folder");
  EXPECT_EQ(std::string(kept_folder(inst, "missing").error().tag()), "io");
  // Asking for a missing folder must not create it.
  EXPECT_FALSE(fs::exists(inst / "quarnel" / "replaced" / "missing"));
  EXPECT_EQ(*kept_folder(inst, "copy-1"), inst / "quarnel" / "replaced" / "copy-1");
}

TEST(Folders, OpeningCreatesTheFolderAndReportsTheOpener) {
  testing::TempDir dir;
  auto shell = std::make_shared<platform::FakeShell>();
  // Returns the shell that was in place, which the last line restores because the setting outlives
  // this test.
  auto before = platform::set_shell(shell);
  const fs::path folder = dir.path() / "a" / "datapacks";
  ASSERT_TRUE(ensure_and_open_folder(folder));
  EXPECT_TRUE(fs::is_directory(folder));
  shell->fail_with("no file manager");
  auto failed = ensure_and_open_folder(folder);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().get<error::variants::OpenerFailed>()->details, "no file manager");
  // The failed attempt is recorded as well, hence two calls.
  EXPECT_EQ(shell->calls().size(), 2u);
  platform::set_shell(before);
}

}  // namespace
}  // namespace quarnel::instances
