/*
 * Tests instance readiness, listing, summaries and deletion against real files in a temporary data
 * root. The fixture writes records, version files and links by hand, the tests call the library on
 * that root, and the results are compared with both the returned values and what is left on disk.
 * Since state lives in files, the order of steps inside a test matters: a later call sees what
 * earlier writes and deletions left behind.
 */
#include "instances/instance_summary.hpp"

#include <gtest/gtest.h>

#include "instances/instance_delete.hpp"
#include "instances/log_capture_test_util.hpp"
#include "instances/settings/app_file.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::instances {
namespace {

namespace fs = std::filesystem;
using error::ErrorKind;

// A data root with instance folders written as the record files would be.
class InstancesTest : public ::testing::Test {
 protected:
  InstancesTest() : root(dir.path()) {}

  fs::path folder(const std::string& id) const { return root.instances_dir() / id; }

  // The stored id is the same wrong value for every instance, so a test that sees the right id
  // proves it came from the folder name. `extra` is pasted straight after the creation time and
  // must therefore start with a comma. std::to_string gives a double six decimals, so 300 is
  // stored as 300.000000.
  void instance(const std::string& id, double created, const std::string& extra = "") {
    testing::write_file(folder(id) / "instance.json",
                        R"({"id": "stored", "name": ")" + id + R"(", "mc_version": "1.20.1",)" +
                            R"( "loader": "vanilla", "max_heap_mb": 2048, "extra_jvm_args": "",)" +
                            R"( "created_unix_ms": )" + std::to_string(created) + extra + "}");
  }

  // The content is not valid JSON on purpose: a row that expects ready can pass only if the
  // presence of the files decides, not what they hold.
  void touch_version(const std::string& id, const std::string& ext) const {
    testing::write_file(root.versions_dir() / id / (id + ext), "x");
  }

  std::vector<std::string> listed_ids() const {
    std::vector<std::string> ids;
    for (const auto& s : list_instances_with_status(root)) ids.push_back(s.id);
    return ids;
  }

  // Must stay declared before `root`: members are initialised in declaration order, and the
  // constructor builds `root` from this folder's path.
  testing::TempDir dir;
  data_root::DataRoot root;
};

TEST_F(InstancesTest, ReadyNeedsTheLaunchedVersionsJsonAndTheGameJar) {
  struct Row {
    const char* why;
    LoaderKind loader;
    std::optional<std::string> loader_version;
    std::string mc;
    std::vector<std::pair<std::string, std::string>> files;  // version id, extension
    bool ready;
  };
  // A Fabric version id holds the loader version first and the game version last; the rows below
  // place its json under this id but its jar under plain 1.20.1.
  const std::string fabric = "fabric-loader-0.15.0-1.20.1";
  const Row rows[] = {
      {"vanilla with json and jar",
       LoaderKind::Vanilla,
       {},
       "1.20.1",
       {{"1.20.1", ".json"}, {"1.20.1", ".jar"}},
       true},
      {"vanilla without its jar", LoaderKind::Vanilla, {}, "1.20.1", {{"1.20.1", ".json"}}, false},
      {"no game version", LoaderKind::Vanilla, {}, "", {{"1.20.1", ".json"}}, false},
      {"fabric without loader version",
       LoaderKind::Fabric,
       {},
       "1.20.1",
       {{"1.20.1", ".json"}, {"1.20.1", ".jar"}},
       false},
      {"fabric runs on the vanilla jar",
       LoaderKind::Fabric,
       "0.15.0",
       "1.20.1",
       {{fabric, ".json"}, {"1.20.1", ".jar"}},
       true},
      {"fabric without the vanilla jar",
       LoaderKind::Fabric,
       "0.15.0",
       "1.20.1",
       {{fabric, ".json"}, {fabric, ".jar"}},
       false},
      {"a game version that is a path",
       LoaderKind::Vanilla,
       {},
       "../1.20.1",
       {{"1.20.1", ".json"}, {"1.20.1", ".jar"}},
       false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    // Clears the files of the previous row, which could otherwise make this one ready. On the
    // first pass there may be no folder yet, and remove_all treats that as nothing to do.
    fs::remove_all(root.versions_dir());
    for (const auto& [id, ext] : r.files) touch_version(id, ext);
    InstanceFile record;
    record.loader = r.loader;
    record.loader_version = r.loader_version;
    record.mc_version = r.mc;
    EXPECT_EQ(instance_is_ready(root.versions_dir(), record), r.ready);
  }
  // Only the id is checked here, without any files: loader version 20.1.5 with game version 1.20.1
  // must give the loader version first.
  InstanceFile forge;
  forge.mc_version = "1.20.1";
  forge.loader = LoaderKind::NeoForge;
  forge.loader_version = "20.1.5";
  EXPECT_EQ(instance_version_id(forge), "neoforge-20.1.5-1.20.1");
}

TEST_F(InstancesTest, TheSummaryWritesEveryKeyAndNeverTheBookkeepingFields) {
  instance("alpha", 1700000000000,
           R"(, "uid": "u-1", "handled_log_sig": "sig", "min_heap_mb": 512)");
  auto summary = load_instance_with_status(root, "alpha");
  ASSERT_TRUE(summary) << summary.error().message();
  // Comparing the whole text pins the key order, null for absent values and the trailing .0 of the
  // creation time. It also shows that uid and handled_log_sig stay out although the record holds
  // them, and that the id is the folder's, not the stored one.
  EXPECT_EQ(util::dump_compact(ipc::to_wire(*summary)),
            R"({"id":"alpha","name":"alpha","mc_version":"1.20.1","loader":"vanilla",)"
            R"("loader_version":null,"max_heap_mb":2048,"min_heap_mb":512,"extra_jvm_args":"",)"
            R"("java":null,"created_unix_ms":1700000000000.0,"ready":false,"has_icon":false,)"
            R"("mrpack_name":null,"mrpack_version":null,"mrpack_project_id":null,)"
            R"("mrpack_source":null,"mrpack_summary":null,"mrpack_version_id":null,)"
            R"("integrity":null,"imported_from":null,"created_from_server":null})");

  // The icon flag follows the disk on the next call; a folder named icon.png is no icon.
  fs::create_directories(folder("alpha") / "icon.png");
  EXPECT_FALSE(load_instance_with_status(root, "alpha")->has_icon);
  fs::remove(folder("alpha") / "icon.png");
  testing::write_file(folder("alpha") / "icon.png", "png");
  EXPECT_TRUE(load_instance_with_status(root, "alpha")->has_icon);

  // An id that could lead out of the instances folder is refused as not found, while a well-formed
  // id without a record fails as the file read it is.
  EXPECT_EQ(load_instance_with_status(root, "..").error().kind(), ErrorKind::InstanceNotFound);
  EXPECT_EQ(load_instance_with_status(root, "missing").error().kind(), ErrorKind::Io);
}

TEST_F(InstancesTest, ListingIsOldestFirstAndSkipsWhatCannotBeRead) {
  LogCapture log;
  EXPECT_TRUE(listed_ids().empty()) << "no instances folder";
  EXPECT_TRUE(log.lines().empty());

  // Written neither by age nor by name: alphabetical order would give middle, newest, oldest, so
  // only sorting by creation time yields the expected list.
  instance("newest", 300);
  instance("oldest", 100);
  instance("middle", 200);
  testing::write_file(folder("broken") / "instance.json", "{");
  testing::write_file(root.instances_dir() / "stray.txt", "not a folder");
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"oldest", "middle", "newest"}));
  // One line for two unusable entries: the broken record is reported, the stray file is passed
  // over silently.
  ASSERT_EQ(log.lines().size(), 1u);
  // rfind with position 0 can match only at the start, so this is a prefix test; the parser's own
  // reason after the colon is left open.
  EXPECT_EQ(
      log.lines()[0].rfind(
          "[instances::scan] skipping " + (folder("broken") / "instance.json").string() + ": ", 0),
      0u)
      << log.lines()[0];
}

TEST_F(InstancesTest, EqualCreationTimesKeepTheFolderReadingOrder) {
  for (const char* id : {"a", "b", "c", "d"}) instance(id, 5);
  // The order of a directory iterator is unspecified, so the expected order is read from the disk
  // instead of assumed. With four equal times, the sort must leave it as it was.
  std::vector<std::string> read_order;
  for (const auto& e : fs::directory_iterator(root.instances_dir())) {
    read_order.push_back(e.path().filename().string());
  }
  EXPECT_EQ(listed_ids(), read_order);
}

// ---- deletion ----

TEST_F(InstancesTest, TheLastInstanceIsNeverDeleted) {
  instance("only", 1);
  testing::write_file(root.app_file(), R"({"active_instance":"only"})");
  const auto removed = remove_instance(root, "only");
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().kind(), ErrorKind::LastInstance);
  // A refusal must come before any change: both the record and app.json are still as written.
  EXPECT_TRUE(fs::exists(folder("only") / "instance.json"));
  EXPECT_EQ(testing::read_file(root.app_file()), R"({"active_instance":"only"})");
}

TEST_F(InstancesTest, DeletingTheActiveInstanceMakesTheOldestRemainingOneActive) {
  instance("first", 10);
  instance("second", 20);
  instance("third", 30);
  testing::write_file(root.app_file(), R"({"active_instance":"first"})");
  ASSERT_TRUE(remove_instance(root, "first"));
  EXPECT_FALSE(fs::exists(folder("first")));
  // The remaining creation times are 20 and 30, so the older one takes over.
  EXPECT_EQ(read_app_json(root.app_file())->active_instance, "second");

  // Another instance is active: app.json is not rewritten.
  const std::string before = testing::read_file(root.app_file());
  // Leaves only one instance, so the repeated call below also shows that a missing folder is
  // answered with success rather than with LastInstance.
  ASSERT_TRUE(remove_instance(root, "third"));
  EXPECT_EQ(testing::read_file(root.app_file()), before);

  // A folder that is already gone is no error.
  ASSERT_TRUE(remove_instance(root, "third"));
}

TEST_F(InstancesTest, DeletionRemovesLinksWithoutFollowingThemAndRefusesPathLikeIds) {
  // A second instance is needed, or deleting the other would be refused as the last one.
  instance("keep", 1);
  instance("gone", 2);
  const fs::path outside = dir.path() / "outside";
  testing::write_file(outside / "precious.txt", "mine");
  fs::create_directory_symlink(outside, folder("gone") / "linked-folder");
  fs::create_symlink(outside / "precious.txt", folder("gone") / "linked-file");

  // Joined to the instances folder, the empty id and a single dot name that folder itself and two
  // dots its parent. Backslash and drive forms are refused too, whatever the platform.
  for (const char* id : {"", ".", "..", "../outside", "a/b", "a\\b", "c:"}) {
    SCOPED_TRACE(id);
    const auto refused = remove_instance(root, id);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), ErrorKind::InstanceNotFound);
  }
  EXPECT_TRUE(fs::exists(root.instances_dir()));

  ASSERT_TRUE(remove_instance(root, "gone"));
  // symlink_status looks at the entry itself, so even a dangling link left behind would be
  // noticed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder("gone"))));
  EXPECT_EQ(testing::read_file(outside / "precious.txt"), "mine");
  EXPECT_TRUE(fs::exists(folder("keep") / "instance.json"));
}

// A big instance kept on another disk through a link is listed and deleted as any other, but its
// deletion takes only the link; a second link to an instance of the same folder shows nothing new.
TEST_F(InstancesTest, ALinkedInstanceIsListedOnceAndItsDeletionKeepsItsFolder) {
  instance("real", 1);
  const fs::path disk = dir.path() / "disk" / "big";
  testing::write_file(disk / "instance.json",
                      R"({"id": "x", "name": "Big", "mc_version": "1.20.1", "loader": "vanilla",)"
                      R"( "max_heap_mb": 2048, "extra_jvm_args": "", "created_unix_ms": 2})");
  testing::write_file(disk / ".minecraft" / "saves" / "World" / "level.dat", "world");
  fs::create_directory_symlink(disk, folder("big"));
  fs::create_directory_symlink(folder("real"), folder("alias"));
  // The alias leads to a folder already listed as real, so it adds no row; big leads outside and
  // counts as its own instance.
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"real", "big"}));
  EXPECT_EQ(load_instance_with_status(root, "big")->name, "Big");
  EXPECT_EQ(load_instance_with_status(root, "alias").error().kind(), ErrorKind::InstanceNotFound);

  testing::write_file(root.app_file(), R"({"active_instance":"big"})");
  const auto removed = remove_instance(root, "big");
  ASSERT_TRUE(removed) << removed.error().message();
  // The expected path is canonical because the temporary folder may itself be reached through
  // links.
  EXPECT_EQ(removed->linked_folder, fs::canonical(disk).string());
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder("big"))));
  EXPECT_EQ(testing::read_file(disk / ".minecraft" / "saves" / "World" / "level.dat"), "world");
  // The active instance is handed on for a linked instance as for a real folder.
  EXPECT_EQ(read_app_json(root.app_file())->active_instance, "real");

  instance("plain", 3);
  const auto plain = remove_instance(root, "plain");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->linked_folder, std::nullopt) << "a real folder names no folder that stays";
}

}  // namespace
}  // namespace quarnel::instances
