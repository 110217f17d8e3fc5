// The real program on a data folder where a player keeps an instance and a server on another disk
// through links in instances/ and servers/: they are listed and changed as any other, deleting one
// takes only the link and says where its folder stays, a mod update a kill cut off there is settled
// by the next start as anywhere else, clean-ups delete nothing through a link,
// nothing follows a link an import brought, and the data folder is neither measured nor moved
// through one. A second link to a folder already listed, or to one another link shows, shows
// nothing new, and an unknown id opens no folder and makes none.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "data_root/location/pointer.hpp"
#include "network/digest.hpp"
#include "support/headless_app.hpp"
#include "support/http_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"
#include "worlds/level_dat_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using quarnel::testing::read_file;
using quarnel::testing::write_file;

json instance_record(const std::string& id, double created) {
  return {{"id", id},           {"name", id},        {"mc_version", "1.20.1"},
          {"loader", "vanilla"}, {"loader_version", nullptr}, {"max_heap_mb", 2048},
          {"extra_jvm_args", ""}, {"created_unix_ms", created}};
}

json server_record(const std::string& id) {
  return {{"id", id},           {"name", id},        {"mc_version", "1.20.4"},
          {"loader", "vanilla"}, {"loader_version", nullptr}, {"max_heap_mb", 2048},
          {"extra_jvm_args", ""}, {"created_unix_ms", 1700000000000.0}, {"eula_accepted", true}};
}

// Every file under `folder` with its content; links are listed as links, never followed.
std::map<std::string, std::string> files_of(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const std::string rel = fs::relative(e.path(), folder).string();
    if (e.is_symlink()) out[rel] = "-> " + fs::read_symlink(e.path()).string();
    else if (e.is_regular_file()) out[rel] = read_file(e.path());
  }
  return out;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Written as a kill would have left it a day ago: what a start-up clean-up takes from a real folder.
void leftover(const fs::path& file) {
  write_file(file, "left");
  fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(24));
  fs::last_write_time(file.parent_path(), fs::file_time_type::clock::now() - std::chrono::hours(24));
}

class HeadlessLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(quarnel::data_root::write_pointer(*quarnel::data_root::data_location_pointer_path(), root()));
    write_file(root() / "instances" / "inst" / "instance.json", instance_record("inst", 1700000000000.0).dump());
    write_file(root() / "servers" / "real" / "server.json", server_record("real").dump());
    fs::create_directories(root() / "servers" / "real" / "runtime");
    // The big instance and a server the player keeps on another disk, linked in under their names.
    write_file(big() / "instance.json", instance_record("big", 1700000000001.0).dump());
    write_file(big() / ".minecraft" / "config" / "a.toml", "a = 1\n");
    write_file(big() / ".minecraft" / "saves" / "World" / "level.dat", quarnel::worlds::test::level_bytes(std::nullopt));
    write_file(big() / ".minecraft" / "logs" / "2024-01-01-1.log.gz", "old log");
    write_file(srv() / "server.json", server_record("srv").dump());
    write_file(srv() / "runtime" / "server.properties", "motd=theirs\n");
    fs::create_directory_symlink(big(), root() / "instances" / "big");
    fs::create_directory_symlink(srv(), root() / "servers" / "srv");
    // A second name for an instance already listed.
    fs::create_directory_symlink(root() / "instances" / "inst", root() / "instances" / "alias");
    // What a kill left, in the real folders and in the linked ones alike.
    for (const fs::path& instance : {root() / "instances" / "inst", big()}) {
      leftover(instance / "instance.json.quarnel-tmp.1.1");
      leftover(instance / ".minecraft" / "saves" / ".tmp-deleting-Old-0" / "level.dat");
    }
    for (const fs::path& server : {root() / "servers" / "real", srv()}) leftover(server / ".runtime-old-x" / "old.txt");

    app_ = quarnel::testing::start_headless(QUARNEL_BINARY);
    ASSERT_GT(app_.port, 0) << app_.first_line;
    ASSERT_TRUE(quarnel::testing::wait_for_startup_sweep(root() / "logs" / "quarnel.log"));
  }
  void TearDown() override { quarnel::testing::stop_headless(app_); }

  std::pair<int, json> call(const std::string& command, const json& args) {
    return quarnel::testing::call_command(app_, command, args);
  }
  json ok(const std::string& command, const json& args) {
    auto [status, body] = call(command, args);
    EXPECT_EQ(status, 200) << command << ": " << body;
    return body;
  }
  std::vector<std::string> ids(const std::string& command) {
    std::vector<std::string> out;
    for (const auto& item : ok(command, json::object())) out.push_back(item["id"]);
    return out;
  }
  static long count(const std::vector<std::string>& ids, const std::string& id) {
    return std::count(ids.begin(), ids.end(), id);
  }

  fs::path root() const { return data_.path() / "root"; }
  fs::path disk() const { return data_.path() / "disk"; }
  fs::path big() const { return disk() / "big"; }
  fs::path srv() const { return disk() / "srv"; }

  quarnel::testing::TempDataRoot data_;
  quarnel::testing::HeadlessApp app_;
};

TEST_F(HeadlessLinks, ALinkedInstanceIsListedAndChanged) {
  const auto instances = ids("list_instances");
  EXPECT_EQ(count(instances, "inst"), 1);
  EXPECT_EQ(count(instances, "big"), 1);
  EXPECT_EQ(count(instances, "alias"), 0) << "one folder is listed once";

  EXPECT_EQ(ok("set_instance_memory", {{"id", "big"}, {"maxHeapMb", 3072}})["max_heap_mb"], 3072);
  EXPECT_EQ(ok("set_instance_jvm_args", {{"id", "big"}, {"args", "-Xss4m"}})["extra_jvm_args"], "-Xss4m");
  const json record = json::parse(read_file(big() / "instance.json"));
  EXPECT_EQ(record["max_heap_mb"], 3072);
  EXPECT_EQ(record["extra_jvm_args"], "-Xss4m");

  const json worlds = ok("list_worlds", {{"instanceId", "big"}});
  ASSERT_EQ(worlds.size(), 1u) << worlds;
  EXPECT_EQ(worlds[0]["folder_name"], "World");
  const json backup = ok("backup_world", {{"instanceId", "big"}, {"worldFolderName", "World"}});
  EXPECT_TRUE(fs::is_regular_file(big() / "backups" / "World" / backup.value("filename", "")));

  // A picked world holding a link: the import copies the world and never what the link reaches.
  const fs::path picked = data_.path() / "picked" / "Imported";
  write_file(picked / "level.dat", quarnel::worlds::test::level_bytes(std::nullopt));
  write_file(data_.path() / "secret" / "key.txt", "private");
  fs::create_directory_symlink(data_.path() / "secret", picked / "secret");
  EXPECT_EQ(ok("world_import", {{"instanceId", "big"}, {"sourcePath", picked.string()}})["folder_name"], "Imported");
  EXPECT_EQ(files_of(big() / ".minecraft" / "saves" / "Imported"),
            (std::map<std::string, std::string>{{"level.dat", read_file(picked / "level.dat")}}));

  // A clone reads the linked folder and is a real folder of the data root.
  const json clone = ok("clone_instance", {{"sourceId", "big"},
                                           {"newName", "Copy"},
                                           {"options", {{"saves", false}, {"settings", true}, {"packs", false},
                                                        {"config", true}, {"options_txt", false}, {"playtime", false}}},
                                           {"onProgress", "__CHANNEL__:c-1"}});
  const fs::path copy = root() / "instances" / clone.value("id", "");
  EXPECT_FALSE(fs::is_symlink(copy));
  EXPECT_EQ(read_file(copy / ".minecraft" / "config" / "a.toml"), "a = 1\n");
  EXPECT_EQ(clone["max_heap_mb"], 3072);

  // So does an export.
  const fs::path pack = data_.path() / "out" / "pack.mrpack";
  fs::create_directories(pack.parent_path());
  ok("export_modpack",
     {{"instanceId", "big"},
      {"options",
       {{"format", "modrinth"}, {"mode", "full"}, {"include_config", true}, {"include_resourcepacks", false},
        {"include_shaderpacks", false}, {"include_worlds", false}, {"bundle_shas", json::array()},
        {"metadata", {{"name", "Pack"}, {"version", "1"}, {"author", ""}, {"summary", ""}}}}},
      {"destPath", pack.string()},
      {"onProgress", "__CHANNEL__:e-1"}});
  const std::string listing = "unzip -Z1 '" + pack.string() + "' > '" + (data_.path() / "names").string() + "'";
  ASSERT_EQ(std::system(listing.c_str()), 0);
  EXPECT_NE(read_file(data_.path() / "names").find("overrides/config/a.toml"), std::string::npos);

  // A new folder name renames the link; the folder stays where the player put it.
  EXPECT_EQ(ok("rename_instance_dir", {{"id", "big"}, {"newName", "Huge"}})["id"], "Huge");
  EXPECT_EQ(fs::read_symlink(root() / "instances" / "Huge"), big());
  EXPECT_EQ(json::parse(read_file(big() / "instance.json"))["max_heap_mb"], 3072);

  // The second name of a listed instance names none.
  auto [status, body] = call("set_instance_memory", {{"id", "alias"}, {"maxHeapMb", 1024}});
  EXPECT_NE(status, 200);
  EXPECT_EQ(body, (json{{"kind", "instance_not_found"}, {"id", "alias"}}));
  EXPECT_EQ(json::parse(read_file(root() / "instances" / "inst" / "instance.json"))["max_heap_mb"], 2048);
}

TEST_F(HeadlessLinks, ALinkedServerIsListedAndChanged) {
  const auto servers = ids("server_list");
  EXPECT_EQ(servers, (std::vector<std::string>{"real", "srv"}));

  ok("server_write_properties", {{"id", "srv"}, {"raw", "motd=ours\n"}});
  EXPECT_NE(read_file(srv() / "runtime" / "server.properties").find("motd=ours"), std::string::npos);
  EXPECT_NE(ok("server_read_properties", {{"id", "srv"}}).get<std::string>().find("motd=ours"), std::string::npos);
  EXPECT_EQ(ok("server_rename", {{"id", "srv"}, {"name", "Renamed"}})["name"], "Renamed");
  EXPECT_EQ(json::parse(read_file(srv() / "server.json"))["name"], "Renamed");
  const json backup = ok("server_backup_create", {{"id", "srv"}});
  EXPECT_EQ(names_in(srv() / "backups"), std::vector<std::string>{backup.value("file_name", "")}) << backup;
}

// Two links to one folder elsewhere would be two ids with their own locks and claims on one
// record: the first by name is the instance (or server), the second names none.
TEST_F(HeadlessLinks, TwoLinksToOneFolderElsewhereAreOneInstanceOrServer) {
  const fs::path twin = disk() / "twin";
  write_file(twin / "instance.json", instance_record("TwinA", 1700000000002.0).dump());
  write_file(twin / ".minecraft" / "saves" / "World" / "level.dat", quarnel::worlds::test::level_bytes(std::nullopt));
  fs::create_directory_symlink(twin, root() / "instances" / "TwinA");
  fs::create_directory_symlink("../../disk/twin", root() / "instances" / "TwinB");
  const fs::path twin_srv = disk() / "twin-srv";
  write_file(twin_srv / "server.json", server_record("TwinA").dump());
  fs::create_directories(twin_srv / "runtime");
  fs::create_directory_symlink(twin_srv, root() / "servers" / "TwinA");
  fs::create_directory_symlink(twin_srv, root() / "servers" / "TwinB");

  const auto instances = ids("list_instances");
  EXPECT_EQ(count(instances, "TwinA"), 1);
  EXPECT_EQ(count(instances, "TwinB"), 0);
  EXPECT_EQ(ok("set_instance_memory", {{"id", "TwinA"}, {"maxHeapMb", 3072}})["max_heap_mb"], 3072);
  for (const auto& [command, args] : std::vector<std::pair<std::string, json>>{
           {"set_instance_memory", {{"id", "TwinB"}, {"maxHeapMb", 1024}}},
           {"set_instance_jvm_args", {{"id", "TwinB"}, {"args", "-Xss4m"}}},
           {"delete_world", {{"instanceId", "TwinB"}, {"worldFolderName", "World"}}},
           {"delete_instance", {{"id", "TwinB"}}}}) {
    SCOPED_TRACE(command);
    auto [status, body] = call(command, args);
    EXPECT_NE(status, 200);
    EXPECT_EQ(body, (json{{"kind", "instance_not_found"}, {"id", "TwinB"}}));
  }
  const json record = json::parse(read_file(twin / "instance.json"));
  EXPECT_EQ(record["max_heap_mb"], 3072);
  EXPECT_EQ(record["extra_jvm_args"], "");
  EXPECT_TRUE(fs::is_regular_file(twin / ".minecraft" / "saves" / "World" / "level.dat"));
  EXPECT_TRUE(fs::is_symlink(root() / "instances" / "TwinB"));

  const auto servers = ids("server_list");
  EXPECT_EQ(count(servers, "TwinA"), 1);
  EXPECT_EQ(count(servers, "TwinB"), 0);
  EXPECT_EQ(ok("server_rename", {{"id", "TwinA"}, {"name", "Renamed"}})["name"], "Renamed");
  auto [status, body] = call("server_rename", {{"id", "TwinB"}, {"name", "Other"}});
  EXPECT_NE(status, 200) << body;
  EXPECT_EQ(json::parse(read_file(twin_srv / "server.json"))["name"], "Renamed");
}

TEST_F(HeadlessLinks, DeletingALinkedInstanceOrServerTakesOnlyTheLinkAndSaysWhereItsFolderStays) {
  const auto before = files_of(disk());
  EXPECT_EQ(ok("delete_instance", {{"id", "big"}}), (json{{"linked_folder", fs::canonical(big()).string()}}));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root() / "instances" / "big")));
  EXPECT_EQ(count(ids("list_instances"), "big"), 0);

  EXPECT_EQ(ok("server_delete", {{"id", "srv"}})["linked_folder"], fs::canonical(srv()).string());
  EXPECT_FALSE(fs::exists(fs::symlink_status(root() / "servers" / "srv")));
  EXPECT_EQ(ids("server_list"), std::vector<std::string>{"real"});

  EXPECT_EQ(files_of(disk()), before) << "the player's folders are whole";
  EXPECT_TRUE(fs::exists(root() / "instances" / "inst" / "instance.json")) << "the second name's folder stays too";
}

TEST_F(HeadlessLinks, ACleanUpDeletesNothingThroughALink) {
  // The start-up clean-ups took what a kill left in the real folders, and only there.
  const fs::path inst = root() / "instances" / "inst";
  EXPECT_TRUE(quarnel::testing::wait_until([&] {
    return !fs::exists(inst / ".minecraft" / "saves" / ".tmp-deleting-Old-0") &&
           !fs::exists(root() / "servers" / "real" / ".runtime-old-x");
  }));
  EXPECT_FALSE(fs::exists(inst / "instance.json.quarnel-tmp.1.1"));
  EXPECT_EQ(read_file(big() / "instance.json.quarnel-tmp.1.1"), "left");
  EXPECT_EQ(read_file(big() / ".minecraft" / "saves" / ".tmp-deleting-Old-0" / "level.dat"), "left");
  EXPECT_EQ(read_file(srv() / ".runtime-old-x" / "old.txt"), "left");

  const json cleared = ok("clear_old_logs", {{"instanceId", "big"}});
  EXPECT_EQ(cleared.value("deleted_count", -1.0), 0.0) << cleared;
  EXPECT_EQ(read_file(big() / ".minecraft" / "logs" / "2024-01-01-1.log.gz"), "old log");

  // A real instance's crash reports linked elsewhere: its own logs go, nothing through the link.
  const fs::path game = inst / ".minecraft";
  const fs::path theirs = disk() / "reports" / "crash-1-client.txt";
  write_file(theirs, "theirs");
  fs::create_directory_symlink(theirs.parent_path(), game / "crash-reports");
  write_file(game / "logs" / "2024-01-01-1.log.gz", "ours");
  EXPECT_EQ(ok("clear_old_logs", {{"instanceId", "inst"}}).value("deleted_count", 0.0), 1.0);
  EXPECT_FALSE(fs::exists(game / "logs" / "2024-01-01-1.log.gz"));
  auto [status, body] = call("delete_log_file", {{"path", (game / "crash-reports" / theirs.filename()).string()}});
  EXPECT_NE(status, 200) << body;
  EXPECT_EQ(read_file(theirs), "theirs");

  // Saves and backups a player keeps on another disk still take writes.
  write_file(disk() / "saves" / "World" / "level.dat", quarnel::worlds::test::level_bytes(std::nullopt));
  fs::create_directories(disk() / "backups");
  fs::remove_all(game / "saves");
  fs::create_directory_symlink(disk() / "saves", game / "saves");
  fs::create_directory_symlink(disk() / "backups", inst / "backups");
  const json backup = ok("backup_world", {{"instanceId", "inst"}, {"worldFolderName", "World"}});
  EXPECT_TRUE(fs::exists(disk() / "backups" / "World" / backup.value("filename", "")));
}

TEST_F(HeadlessLinks, TheDataFolderIsNeitherMeasuredNorMovedThroughALinkedInstance) {
  constexpr std::size_t kBig = 16u << 20;
  write_file(big() / ".minecraft" / "mods" / "big.jar", std::string(kBig, 'x'));
  const double size = ok("data_root_size_bytes", json::object()).get<double>();
  EXPECT_GT(size, 0);
  EXPECT_LT(size, kBig) << "the linked folder lies on the other disk";

  // The linked instance alone keeps a move from starting; it would copy the other disk or leave
  // a link that the new folder does not own.
  fs::remove(root() / "instances" / "alias");

  const fs::path target = data_.path() / "moved";
  fs::create_directories(target);
  const auto before = files_of(disk());
  auto [status, body] = call("set_data_location", {{"newPath", target.string()}});
  EXPECT_NE(status, 200);
  EXPECT_EQ(body, (json{{"kind", "data_location_invalid"}, {"reason", "contains_links"}}));
  EXPECT_TRUE(fs::is_empty(target));
  EXPECT_EQ(files_of(disk()), before);
  EXPECT_TRUE(fs::is_symlink(root() / "instances" / "big"));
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

std::string sha1_of(std::string_view bytes) {
  return quarnel::network::hex_digest(quarnel::network::DigestKind::Sha1, bytes);
}

// The big instance on another disk, with one mod from the catalogue whose next two builds the
// fixture serves, and what an earlier kill left there that no record names.
class KilledInALinkedInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(quarnel::data_root::write_pointer(*quarnel::data_root::data_location_pointer_path(), root()));
    json record = instance_record("big", 1700000000000.0);
    record["loader"] = "fabric";
    record["loader_version"] = "0.15.7";
    write_file(big() / "instance.json", record.dump());
    write_file(big() / ".minecraft" / "mods" / "a.jar", jar(1));
    const json row = {{"filename", "a.jar"},   {"sha1", sha1_of(jar(1))}, {"source", "modrinth"},
                      {"project_id", "P"},     {"version_id", "P-1"},     {"name", "P"},
                      {"version_number", "1"}, {"installed_at", "2026-01-01T00:00:00+00:00"},
                      {"enabled", true}};
    write_file(big() / "quarnel" / "installed-mods.json", json{{"version", 4}, {"mods", {row}}}.dump());
    write_file(big() / ".minecraft" / "mods" / kStoreTemp, "half a copy");
    fs::create_directories(big() / "quarnel" / "txn" / kNeverBegun);
    fs::create_directories(root() / "instances");
    fs::create_directory_symlink(big(), root() / "instances" / "big");

    json builds = json::array();
    for (int n : {2, 3}) {
      builds.push_back({{"id", "P-" + std::to_string(n)}, {"project_id", "P"}, {"name", "P"},
                        {"version_number", std::to_string(n)}, {"game_versions", {"1.20.1"}}, {"loaders", {"fabric"}},
                        {"files", {{{"url", "https://cdn.modrinth.com/data/" + jar_name(n)}, {"filename", jar_name(n)},
                                    {"hashes", {{"sha1", sha1_of(jar(n))}}}, {"size", jar(n).size()}, {"primary", true}}}},
                        {"dependencies", json::array()}});
      catalogue_.serve_bytes("/data/" + jar_name(n), jar(n));
    }
    catalogue_.serve_json("/v2/project/P/version", builds);
  }
  void TearDown() override { quarnel::testing::stop_headless(app_); }

  void start(const std::string& stop_at = "") {
    quarnel::testing::stop_headless(app_);
    std::vector<std::pair<std::string, std::string>> env{
        {"QUARNEL_TEST_HOST_MAP",
         "api.modrinth.com=" + catalogue_.base_url() + ",cdn.modrinth.com=" + catalogue_.base_url()}};
    if (!stop_at.empty()) env.emplace_back("QUARNEL_TEST_TXN_STOP_AT", stop_at);
    app_ = quarnel::testing::start_headless(QUARNEL_BINARY, env);
    ASSERT_GT(app_.port, 0) << app_.first_line;
  }
  // The update from build `from` to build `to`, as the page asks for it.
  static json update_args(int from, int to) {
    return {{"instanceId", "big"},
            {"oldSha1", sha1_of(jar(from))},
            {"allowOffPlatform", false},
            {"target",
             {{"source", "modrinth"}, {"project_id", "P"}, {"version_id", "P-" + std::to_string(to)},
              {"name", "P"}, {"version_number", std::to_string(to)}, {"mc_versions", {"1.20.1"}},
              {"loaders", {"fabric"}},
              {"primary_file",
               {{"filename", jar_name(to)}, {"url", "https://cdn.modrinth.com/data/" + jar_name(to)},
                {"sha1", sha1_of(jar(to))}, {"size", jar(to).size()}, {"distribution_allowed", true}}},
              {"deps", json::array()}, {"published_at", nullptr}}}};
  }
  static std::string jar(int n) { return "jar of build " + std::to_string(n); }
  static std::string jar_name(int n) { return n == 1 ? "a.jar" : "a-" + std::to_string(n) + ".jar"; }
  // The mods folder on the other disk: the jar of build `n` with its row, and the kill's temporary.
  void expect_build(int n) const {
    EXPECT_EQ(files_of(big() / ".minecraft" / "mods"),
              (std::map<std::string, std::string>{{jar_name(n), jar(n)}, {kStoreTemp, "half a copy"}}));
    const json rows = json::parse(read_file(big() / "quarnel" / "installed-mods.json"))["mods"];
    ASSERT_EQ(rows.size(), 1u) << rows;
    EXPECT_EQ(rows[0]["filename"], jar_name(n));
    EXPECT_EQ(rows[0]["sha1"], sha1_of(jar(n)));
  }

  static constexpr const char* kStoreTemp = "b.jar.quarnel-tmp.999999.1";
  static constexpr const char* kNeverBegun = "5-00000005.tmp";
  fs::path root() const { return data_.path() / "root"; }
  fs::path big() const { return data_.path() / "disk" / "big"; }

  quarnel::testing::TempDataRoot data_;
  quarnel::testing::HttpFixture catalogue_;
  quarnel::testing::HeadlessApp app_;
};

// Killed at each step of its transaction, the update is undone at the next start (or finished,
// once it closed) in the folder on the other disk, and the next update goes through: the instance
// is never left answering that a change is unfinished. What no record names stays there.
TEST_F(KilledInALinkedInstance, TheNextStartSettlesTheUpdateAndTheNextOneGoesThrough) {
  const struct {
    const char* step;
    bool closed;
  } steps[] = {{"begun", false}, {"set-aside", false}, {"placed", false}, {"undoing", false}, {"closing", true}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.step);
    start(step.step);
    EXPECT_EQ(quarnel::testing::call_until_stopped_then_kill(app_, "mods_update_one", update_args(1, 2)), "");
    start();
    auto [status, report] = quarnel::testing::call_command(app_, "take_update_recovery_report", json::object());
    ASSERT_EQ(status, 200) << report;
    if (step.closed) {
      EXPECT_EQ(report, json::array());
      expect_build(2);
    } else {
      EXPECT_EQ(report, (json{{{"instance_id", "big"}, {"instance_name", "big"}, {"outcome", {{"kind", "restored"}}},
                               {"operation", {{"kind", "update"}}}}}));
      expect_build(1);
    }
    EXPECT_EQ(names_in(big() / "quarnel" / "txn"), std::vector<std::string>{kNeverBegun});
    ASSERT_TRUE(quarnel::testing::wait_for_startup_sweep(root() / "logs" / "quarnel.log"));
  }

  auto [status, body] = quarnel::testing::call_command(app_, "mods_update_one", update_args(2, 3));
  ASSERT_EQ(status, 200) << body;
  expect_build(3);
  EXPECT_TRUE(fs::is_symlink(root() / "instances" / "big"));
  EXPECT_EQ(names_in(big() / "quarnel" / "txn"), std::vector<std::string>{kNeverBegun});
}

// A removal cut off after its jar went to the trash is put back there by the next start, jar and
// row, as in a folder of the data root.
TEST_F(KilledInALinkedInstance, TheNextStartPutsBackARemovalCutOffThere) {
  start("uninstall-moved");
  EXPECT_EQ(quarnel::testing::call_until_stopped_then_kill(
                app_, "mods_uninstall_many", {{"instanceId", "big"}, {"sha1s", {sha1_of(jar(1))}}}),
            "");
  ASSERT_EQ(names_in(big() / "quarnel" / "trash").size(), 1u);
  start();
  ASSERT_TRUE(quarnel::testing::wait_for_startup_sweep(root() / "logs" / "quarnel.log"));
  expect_build(1);
  EXPECT_EQ(names_in(big() / "quarnel" / "trash"), std::vector<std::string>{});
}

}  // namespace
