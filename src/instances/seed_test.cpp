/*
 * Runs the start-up step against temporary data roots and checks what is left on disk. The cases
 * cover a fresh root, a default folder that already has a record, an app.json that is broken,
 * dangling or sound, and one that cannot be looked at. Comparing whole file texts shows where
 * nothing may be rewritten.
 */
#include "instances/seed.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>

#include "instances/settings/app_file.hpp"
#include "instances/store.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::instances {
namespace {

namespace fs = std::filesystem;

class SeedTest : public ::testing::Test {
 protected:
  // Must stay before root, which is built from it.
  testing::TempDataRoot home;
  data_root::DataRoot root{home.default_data_root()};
};

TEST_F(SeedTest, AFreshRootGetsDefaultWithTheNewestRelease) {
  const auto versions = root.versions_dir();
  const auto now = fs::file_time_type::clock::now();
  // Ages are in hours. The three names aged 1 are the newest but are no release names, so 1.12.2
  // at 10 hours wins over 1.8.9 at 100.
  for (const auto& [name, age] : {std::pair{"1.8.9", 100}, {"1.12.2", 10}, {"1.12.2-forge", 1},
                                  {"23w13a", 1}, {"1.2.3.4", 1}}) {
    fs::create_directories(versions / name);
    fs::last_write_time(versions / name, now - std::chrono::hours(age));
  }
  ASSERT_TRUE(migrate_or_seed(root));
  auto record = load_instance_file(root, "Default");
  ASSERT_TRUE(record) << record.error().message();
  EXPECT_EQ(record->name, "Default");
  EXPECT_EQ(record->mc_version, "1.12.2");
  EXPECT_EQ(record->max_heap_mb, 2048u);
  EXPECT_EQ(record->loader, LoaderKind::Vanilla);
  EXPECT_TRUE(fs::is_directory(root.instances_dir() / "Default" / ".minecraft"));
  EXPECT_EQ(read_app_json(root.app_file())->active_instance, "Default");
}

TEST_F(SeedTest, AnExistingDefaultFolderKeepsItsRecord) {
  testing::write_file(root.instances_dir() / "default" / "instance.json",
                      R"({"id":"default","name":"Mine","mc_version":"1.7.10","loader":"forge",)"
                      R"("loader_version":"10","max_heap_mb":4096,"extra_jvm_args":"","created_unix_ms":5})");
  const std::string before = testing::read_file(root.instances_dir() / "default" / "instance.json");
  ASSERT_TRUE(migrate_or_seed(root));
  EXPECT_EQ(testing::read_file(root.instances_dir() / "default" / "instance.json"), before);
  EXPECT_EQ(read_app_json(root.app_file())->active_instance, "default");
  // One entry means that no "Default" was made beside "default", which Windows would treat as the
  // same folder.
  EXPECT_EQ(list_instance_files(root).size(), 1u);
}

// The three stages share one root and their order matters: the instances folder must still be
// missing after the first two, and only the third creates it.
TEST_F(SeedTest, AnExistingAppJsonIsOnlyRepairedNeverReplaced) {
  // Unreadable: left exactly as it is, and nothing is seeded.
  testing::write_file(root.app_file(), "{ not json");
  ASSERT_TRUE(migrate_or_seed(root));
  EXPECT_EQ(testing::read_file(root.app_file()), "{ not json");
  EXPECT_FALSE(fs::exists(root.instances_dir()));

  // Naming a deleted instance: the pointer is cleared.
  testing::write_file(root.app_file(), R"({"active_instance": "gone", "changelog_seen_version": "1.0"})");
  ASSERT_TRUE(migrate_or_seed(root));
  auto repaired = read_app_json(root.app_file());
  EXPECT_EQ(repaired->active_instance, std::nullopt);
  EXPECT_EQ(repaired->changelog_seen_version, "1.0");
  EXPECT_FALSE(fs::exists(root.instances_dir()));

  // Naming an existing instance: not rewritten.
  testing::write_file(root.instances_dir() / "here" / "instance.json", "{}");
  // The instance's record is just "{}", because the repair asks whether instance.json exists, not
  // what it holds.
  const std::string text = R"({"active_instance": "here"})";
  testing::write_file(root.app_file(), text);
  ASSERT_TRUE(migrate_or_seed(root));
  EXPECT_EQ(testing::read_file(root.app_file()), text);
}

TEST_F(SeedTest, AnAppJsonThatCannotBeLookedAtIsNotSeededOver) {
  fs::create_directories(root.app_dir());
  // Without search permission stat fails with EACCES rather than ENOENT, which must not count as a
  // missing file.
  fs::permissions(root.app_dir(), fs::perms::owner_write | fs::perms::owner_read);  // no search
  auto seeded = migrate_or_seed(root);
  // Restored before the checks and the skip, so the lookups below can see into the folder again.
  fs::permissions(root.app_dir(), fs::perms::owner_all);
  if (::geteuid() == 0) GTEST_SKIP() << "root can look into any folder";
  EXPECT_FALSE(seeded);
  EXPECT_FALSE(fs::exists(root.app_file()));
  EXPECT_FALSE(fs::exists(root.instances_dir()));
}

}  // namespace
}  // namespace quarnel::instances
