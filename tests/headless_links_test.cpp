// The real program on a data folder with links planted in it: an instance or server folder that
// is a link elsewhere is not listed and no command acts on its id, a clean-up deletes nothing
// through a linked folder, and folders a player linked to another disk on purpose still take
// writes. An unknown id opens no folder and makes none.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "data_root/data_root.hpp"
#include "data_root/location/pointer.hpp"
#include "support/headless_app.hpp"
#include "support/temp_dir.hpp"
#include "worlds/level_dat_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using quarnel::testing::read_file;
using quarnel::testing::write_file;

json instance_record(const std::string& id) {
  return {{"id", id},           {"name", id},        {"mc_version", "1.20.1"},
          {"loader", "vanilla"}, {"loader_version", nullptr}, {"max_heap_mb", 2048},
          {"extra_jvm_args", ""}, {"created_unix_ms", 1700000000000.0}};
}

json server_record(const std::string& id) {
  return {{"id", id},           {"name", id},        {"mc_version", "1.20.4"},
          {"loader", "vanilla"}, {"loader_version", nullptr}, {"max_heap_mb", 2048},
          {"extra_jvm_args", ""}, {"created_unix_ms", 1700000000000.0}, {"eula_accepted", true}};
}

// Every file under `folder` with its content.
std::map<std::string, std::string> files_of(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) out[fs::relative(e.path(), folder).string()] = read_file(e.path());
  return out;
}

class HeadlessLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(quarnel::data_root::write_pointer(*quarnel::data_root::data_location_pointer_path(), root()));
    write_file(root() / "instances" / "inst" / "instance.json", instance_record("inst").dump());
    write_file(root() / "servers" / "real" / "server.json", server_record("real").dump());
    // Folders elsewhere that look like an instance and a server, linked in under their own names.
    write_file(outside() / "inst-like" / "instance.json", instance_record("planted").dump());
    write_file(outside() / "inst-like" / ".minecraft" / "crash-reports" / "crash-1-client.txt", "theirs");
    write_file(outside() / "server-like" / "server.json", server_record("planted").dump());
    write_file(outside() / "server-like" / "runtime" / "server.properties", "motd=theirs\n");
    fs::create_directory_symlink(outside() / "inst-like", root() / "instances" / "planted");
    fs::create_directory_symlink(outside() / "server-like", root() / "servers" / "planted");
    app_ = quarnel::testing::start_headless(QUARNEL_BINARY);
    ASSERT_GT(app_.port, 0) << app_.first_line;
  }
  void TearDown() override { quarnel::testing::stop_headless(app_); }

  std::pair<int, json> call(const std::string& command, const json& args) {
    return quarnel::testing::call_command(app_, command, args);
  }
  std::vector<std::string> ids(const std::string& command) {
    auto [status, listed] = call(command, json::object());
    EXPECT_EQ(status, 200) << listed;
    std::vector<std::string> out;
    for (const auto& item : listed) out.push_back(item["id"]);
    return out;
  }

  fs::path root() const { return data_.path() / "root"; }
  fs::path outside() const { return data_.path() / "outside"; }

  quarnel::testing::TempDataRoot data_;
  quarnel::testing::HeadlessApp app_;
};

TEST_F(HeadlessLinks, AnInstanceOrServerFolderThatIsALinkIsNotListedAndNoCommandActsOnIt) {
  const auto instances = ids("list_instances");
  EXPECT_EQ(std::count(instances.begin(), instances.end(), "inst"), 1);
  EXPECT_EQ(std::count(instances.begin(), instances.end(), "planted"), 0);
  EXPECT_EQ(ids("server_list"), std::vector<std::string>{"real"});

  const auto before = files_of(outside());
  struct Case {
    const char* command;
    json args;
  };
  const std::vector<Case> instance_cases = {
      {"set_instance_memory", {{"id", "planted"}, {"maxHeapMb", 3072}}},
      {"set_instance_name", {{"id", "planted"}, {"name", "Renamed"}}},
      {"set_instance_jvm_args", {{"id", "planted"}, {"args", "-Xss4m"}}},
      {"set_instance_icon", {{"instanceId", "planted"}, {"pngBase64", "iVBORw0KGgo="}}},
      {"list_worlds", {{"instanceId", "planted"}}},
      {"mods_list_installed", {{"instanceId", "planted"}}},
      {"list_log_files", {{"instanceId", "planted"}}},
      {"clear_old_logs", {{"instanceId", "planted"}}},
      {"open_mods_folder", {{"instanceId", "planted"}}},
  };
  for (const auto& c : instance_cases) {
    auto [status, body] = call(c.command, c.args);
    EXPECT_NE(status, 200) << c.command;
    EXPECT_EQ(body, (json{{"kind", "instance_not_found"}, {"id", "planted"}})) << c.command;
  }
  const std::vector<Case> server_cases = {
      {"server_read_properties", {{"id", "planted"}}},
      {"server_write_properties", {{"id", "planted"}, {"raw", "motd=ours\n"}}},
      {"server_backup_create", {{"id", "planted"}}},
      {"server_open_mods_folder", {{"id", "planted"}}},
  };
  for (const auto& c : server_cases) {
    auto [status, body] = call(c.command, c.args);
    EXPECT_NE(status, 200) << c.command;
    EXPECT_EQ(body.value("details", ""), "no such server") << c.command << ": " << body;
  }
  EXPECT_EQ(files_of(outside()), before) << "nothing outside the data folder changed";
}

TEST_F(HeadlessLinks, ACleanUpDeletesNothingThroughALinkedFolderAndLinkedSavesAndBackupsStillTakeWrites) {
  const fs::path game = root() / "instances" / "inst" / ".minecraft";
  const fs::path theirs = outside() / "inst-like" / ".minecraft" / "crash-reports" / "crash-1-client.txt";
  fs::create_directories(game);
  fs::create_directory_symlink(theirs.parent_path(), game / "crash-reports");
  write_file(game / "logs" / "2024-01-01-1.log.gz", "ours");

  auto [cleared_status, cleared] = call("clear_old_logs", {{"instanceId", "inst"}});
  EXPECT_EQ(cleared_status, 200) << cleared;
  EXPECT_EQ(cleared.value("deleted_count", 0.0), 1.0) << cleared;
  EXPECT_FALSE(fs::exists(game / "logs" / "2024-01-01-1.log.gz"));
  auto [deleted_status, deleted] = call("delete_log_file", {{"path", (game / "crash-reports" / theirs.filename()).string()}});
  EXPECT_NE(deleted_status, 200) << deleted;
  EXPECT_TRUE(fs::exists(theirs)) << "a file outside is never deleted through the link";

  // A saves and a backups folder on another disk, as a player may set them up.
  const fs::path disk = data_.path() / "disk";
  write_file(disk / "saves" / "World" / "level.dat", quarnel::worlds::test::level_bytes(std::nullopt));
  fs::create_directories(disk / "backups");
  fs::create_directory_symlink(disk / "saves", game / "saves");
  fs::create_directory_symlink(disk / "backups", root() / "instances" / "inst" / "backups");
  auto [backup_status, backup] = call("backup_world", {{"instanceId", "inst"}, {"worldFolderName", "World"}});
  ASSERT_EQ(backup_status, 200) << backup;
  EXPECT_TRUE(fs::exists(disk / "backups" / "World" / backup["filename"].get<std::string>()));
}

TEST_F(HeadlessLinks, AFolderOpenedForAnUnknownIdIsRefusedAndNotMade) {
  struct Case {
    const char* command;
    json args;
    json answer;
  };
  const json unknown_instance = {{"kind", "instance_not_found"}, {"id", "nosuch"}};
  const std::vector<Case> cases = {
      {"open_mods_folder", {{"instanceId", "nosuch"}}, unknown_instance},
      {"open_screenshots_folder", {{"instanceId", "nosuch"}}, unknown_instance},
      {"open_saves_folder", {{"instanceId", "nosuch"}}, unknown_instance},
      {"open_backups_folder", {{"instanceId", "nosuch"}, {"worldFolderName", "World"}}, unknown_instance},
      {"open_addon_folder", {{"instanceId", "nosuch"}, {"kind", "resource_pack"}}, unknown_instance},
      {"open_instance_folder", {{"id", "nosuch"}}, unknown_instance},
      {"server_open_mods_folder", {{"id", "nosuch"}}, nullptr},
      {"server_open_plugins_folder", {{"id", "nosuch"}}, nullptr},
      {"server_open_folder", {{"id", "nosuch"}}, nullptr},
  };
  for (const auto& c : cases) {
    auto [status, body] = call(c.command, c.args);
    EXPECT_NE(status, 200) << c.command;
    if (c.answer.is_null()) {
      EXPECT_EQ(body.value("details", ""), "no such server") << c.command << ": " << body;
    } else {
      EXPECT_EQ(body, c.answer) << c.command;
    }
  }
  EXPECT_FALSE(fs::exists(root() / "instances" / "nosuch"));
  EXPECT_FALSE(fs::exists(root() / "servers" / "nosuch"));
}

}  // namespace
