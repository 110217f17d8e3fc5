// A pack import and mod removals killed with SIGKILL at their steps: the next start lists only
// whole instances and whole mod sets, and leaves no stage of the cut-off work behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <functional>
#include <map>
#include <thread>

#include "data_root/data_root.hpp"
#include "data_root/location/pointer.hpp"
#include "network/digest.hpp"
#include "support/headless_app.hpp"
#include "support/http_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"
#include "util/zip_writer.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using quarnel::testing::HttpFixture;

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

json read_json(const fs::path& file) { return json::parse(read_text(file)); }

std::string sha1_of(std::string_view bytes) {
  return quarnel::network::hex_digest(quarnel::network::DigestKind::Sha1, bytes);
}

std::string zip_bytes(const fs::path& scratch, const std::vector<std::pair<std::string, std::string>>& entries) {
  auto zip = quarnel::util::ZipWriter::create(scratch, false);
  EXPECT_TRUE(zip);
  for (const auto& [name, bytes] : entries) EXPECT_TRUE(zip->add_bytes(name, bytes));
  EXPECT_TRUE(zip->finish());
  return read_text(scratch);
}

// Names in a folder, sorted; none when it is missing.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(it->path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class KilledModWork : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root());
    ASSERT_TRUE(quarnel::data_root::write_pointer(*quarnel::data_root::data_location_pointer_path(), root()));
  }
  void TearDown() override { quarnel::testing::stop_headless(app_); }

  fs::path root() const { return data_.path() / "root"; }
  fs::path instances() const { return root() / "instances"; }

  void start(const std::string& stop_at = "") {
    quarnel::testing::stop_headless(app_);
    std::vector<std::pair<std::string, std::string>> env{
        {"TMPDIR", (data_.path() / "tmp").string()},
        {"QUARNEL_TEST_HOST_MAP", "api.modrinth.com=" + modrinth_.base_url()}};
    if (!stop_at.empty()) env.emplace_back("QUARNEL_TEST_TXN_STOP_AT", stop_at);
    fs::create_directories(data_.path() / "tmp");
    app_ = quarnel::testing::start_headless(QUARNEL_BINARY, env);
    ASSERT_GT(app_.port, 0) << app_.first_line;
  }
  // The next start, once its recovery and then its sweep are through.
  void restart() {
    start();
    auto [status, report] = call("take_update_recovery_report", json::object());
    ASSERT_EQ(status, 200) << report;
    ASSERT_TRUE(quarnel::testing::wait_for_startup_sweep(root() / "logs" / "quarnel.log"));
  }
  std::pair<int, json> call(const std::string& command, const json& args) {
    return quarnel::testing::call_command(app_, command, args);
  }
  // Runs `command` until the program stops at its seam, checks `while_stopped`, then kills it.
  void run_until_stopped_then_kill(const std::string& command, const json& args,
                                   const std::function<void()>& while_stopped) {
    const std::string answer = quarnel::testing::call_until_stopped_then_kill(app_, command, args, while_stopped);
    EXPECT_EQ(answer, "") << command << " never reached its stop; it answered " << answer;
  }
  std::vector<std::string> listed_names() {
    auto [status, body] = call("list_instances", json::object());
    EXPECT_EQ(status, 200) << body;
    std::vector<std::string> out;
    for (const auto& i : body) out.push_back(i["name"].get<std::string>());
    return out;
  }

  quarnel::testing::TempDataRoot data_;
  HttpFixture modrinth_;
  quarnel::testing::HeadlessApp app_;
};

// A pack of 300 override files and an override jar, with no file to download.
fs::path write_pack(const fs::path& dir, const std::vector<std::pair<std::string, std::string>>& extra = {}) {
  const json index = {{"formatVersion", 1}, {"game", "minecraft"}, {"versionId", "1.0"}, {"name", "Crash Pack"},
                      {"dependencies", {{"minecraft", "1.20.1"}, {"fabric-loader", "0.15.7"}}},
                      {"files", json::array()}};
  std::vector<std::pair<std::string, std::string>> entries{{"modrinth.index.json", index.dump()}};
  for (int i = 0; i < 300; ++i)
    entries.emplace_back("overrides/config/c" + std::to_string(i) + ".txt", "value " + std::to_string(i));
  entries.emplace_back("overrides/mods/extra.jar",
                       zip_bytes(dir / "jar.zip", {{"fabric.mod.json", R"({"schemaVersion":1,"id":"extra","version":"1"})"}}));
  entries.insert(entries.end(), extra.begin(), extra.end());
  const fs::path pack = dir / "crash.mrpack";
  std::ofstream(pack, std::ios::binary) << zip_bytes(dir / "pack.zip", entries);
  return pack;
}

json import_args(const fs::path& pack) {
  return {{"path", pack.string()}, {"selectedShas", json::array()}, {"applyOverrides", true},
          {"hintProjectId", nullptr}, {"hintSource", nullptr}, {"hintVersionId", nullptr},
          {"onProgress", "__CHANNEL__:p-1"}, {"onInstallProgress", "__CHANNEL__:t-1"}};
}

// Killed after its files are placed and after its records are written, the import is never
// listed, not while it runs nor after the next start, and that start removes its stage and its
// reserved folder; the same pack then imports whole under the name it would have had.
TEST_F(KilledModWork, PackImportIsListedOnlyWhenWhole) {
  const fs::path pack = write_pack(data_.path());
  start();
  const auto seeded = listed_names();  // the first start's own instance
  const auto seeded_folders = names_in(instances());
  for (const std::string step : {"pack-placed", "pack-recorded"}) {
    SCOPED_TRACE(step);
    start(step);
    run_until_stopped_then_kill("modpack_import", import_args(pack), [&] {
      EXPECT_EQ(listed_names(), seeded);
      bool staged = false;
      for (const auto& name : names_in(instances())) staged |= name.starts_with(".staged-instance-");
      EXPECT_TRUE(staged) << "the import is built out of sight";
    });
    restart();
    EXPECT_EQ(listed_names(), seeded);
    EXPECT_EQ(names_in(instances()), seeded_folders) << "neither the stage nor its reservation stays";
  }

  auto [status, body] = call("modpack_import", import_args(pack));
  ASSERT_EQ(status, 200) << body;
  EXPECT_EQ(body["instance"]["name"], "Crash Pack");
  const std::string id = body["instance"]["id"];
  auto folders = seeded_folders;
  folders.push_back(id);
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(names_in(instances()), folders);
  const fs::path game = instances() / id / ".minecraft";
  EXPECT_EQ(names_in(game / "config").size(), 300u);
  EXPECT_TRUE(fs::is_regular_file(game / "mods" / "extra.jar"));
  auto [st, pack_status] = call("modpack_status", {{"instanceId", id}});
  ASSERT_EQ(st, 200) << pack_status;
  EXPECT_FALSE(pack_status.is_null());
  const std::string journal = read_text(instances() / id / ".quarnel" / "journal.jsonl");
  EXPECT_NE(journal.find("modpack_imported"), std::string::npos) << journal;
}

// A pack the import refuses part-way (an entry escaping the instance, a file over a folder of
// the pack's own) leaves no instance behind, listed or not, however often it is tried.
TEST_F(KilledModWork, RefusedPackLeavesNoInstance) {
  start();
  const auto seeded = listed_names();
  const auto seeded_folders = names_in(instances());
  const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> cases{
      {"modpack_overrides_path_escape", {{"overrides/../../evil.txt", "x"}}},
      {"", {{"overrides/config/c1.txt/inner", "x"}}},
  };
  for (const auto& [kind, extra] : cases) {
    SCOPED_TRACE(kind);
    const fs::path pack = write_pack(data_.path(), extra);
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto [status, body] = call("modpack_import", import_args(pack));
      EXPECT_NE(status, 200) << body;
      if (!kind.empty()) EXPECT_EQ(body.value("kind", ""), kind) << body;
    }
    EXPECT_EQ(listed_names(), seeded);
    EXPECT_EQ(names_in(instances()), seeded_folders);
  }
  EXPECT_FALSE(fs::exists(root() / "evil.txt"));
}

constexpr int kJars = 40;

// An instance with `kJars` mods the registry knows; its id.
std::string instance_with_mods(KilledModWork& t, const fs::path& instances,
                               const std::function<std::pair<int, json>(const std::string&, const json&)>& call) {
  auto [status, made] = call("create_instance", {{"name", "Modded"}, {"mcVersion", "1.20.1"}, {"loader", "fabric"},
                                                 {"loaderVersion", "0.15.7"}, {"maxHeapMb", nullptr}});
  EXPECT_EQ(status, 200) << made;
  const std::string id = made.value("id", "");
  const fs::path mods = instances / id / ".minecraft" / "mods";
  fs::create_directories(mods);
  for (int i = 0; i < kJars; ++i) std::ofstream(mods / ("m" + std::to_string(i) + ".jar")) << "jar " << i;
  auto [st, listed] = call("mods_list_installed", {{"instanceId", id}});
  EXPECT_EQ(st, 200) << listed;
  EXPECT_EQ(listed.size(), static_cast<std::size_t>(kJars));
  (void)t;
  return id;
}

// A removal of many mods killed half-way through its moves, after them, or after its registry
// write: the next start puts every jar and row back, with nothing left in the trash, and the
// removal then done whole is still one undo.
TEST_F(KilledModWork, ManyModUninstallIsAllOrNothing) {
  start();
  const auto caller = [this](const std::string& c, const json& a) { return call(c, a); };
  const std::string id = instance_with_mods(*this, instances(), caller);
  const fs::path inst = instances() / id;
  const auto jars = names_in(inst / ".minecraft" / "mods");
  json shas = json::array();
  for (int i = 0; i < kJars; ++i) shas.push_back(sha1_of("jar " + std::to_string(i)));

  for (const std::string step : {"uninstall-half", "uninstall-moved", "uninstall-saved"}) {
    SCOPED_TRACE(step);
    start(step);
    run_until_stopped_then_kill("mods_uninstall_many", {{"instanceId", id}, {"sha1s", shas}}, [] {});
    restart();
    EXPECT_EQ(names_in(inst / ".minecraft" / "mods"), jars);
    EXPECT_EQ(read_json(inst / "quarnel" / "installed-mods.json")["mods"].size(), static_cast<std::size_t>(kJars))
        << "the rows are back before any listing";
    EXPECT_EQ(names_in(inst / "quarnel" / "trash"), std::vector<std::string>{});
  }

  auto [status, receipt] = call("mods_uninstall_many", {{"instanceId", id}, {"sha1s", shas}});
  ASSERT_EQ(status, 200) << receipt;
  EXPECT_EQ(names_in(inst / ".minecraft" / "mods"), std::vector<std::string>{});
  auto [st, restored] = call("mods_restore_uninstalled", {{"instanceId", id}, {"token", receipt["token"]}});
  ASSERT_EQ(st, 200) << restored;
  EXPECT_EQ(restored["restored"].size(), static_cast<std::size_t>(kJars)) << restored;
  EXPECT_EQ(names_in(inst / ".minecraft" / "mods"), jars);
}

// What a switch, a removal or a local install cut off between its file and its row is settled
// by the next start itself: the registry matches the jars on disk before any listing, and the
// store's temporaries of the earlier run are gone.
TEST_F(KilledModWork, StartUpBringsTheRegistryInLineWithTheJars) {
  start();
  const auto caller = [this](const std::string& c, const json& a) { return call(c, a); };
  const std::string id = instance_with_mods(*this, instances(), caller);
  quarnel::testing::stop_headless(app_);
  const fs::path mods = instances() / id / ".minecraft" / "mods";
  fs::rename(mods / "m0.jar", mods / "m0.jar.disabled");  // switched off, its row not yet written
  fs::remove(mods / "m1.jar");                             // removed, its row not yet dropped
  std::ofstream(mods / "new.jar") << "placed";             // placed, its row not yet written
  std::ofstream(mods / "big.jar.quarnel-tmp.999999.3") << "half a co";
  restart();
  const json rows = read_json(instances() / id / "quarnel" / "installed-mods.json")["mods"];
  std::map<std::string, bool> enabled;
  for (const auto& row : rows) enabled[row["filename"].get<std::string>()] = row.value("enabled", true);
  EXPECT_EQ(enabled.size(), static_cast<std::size_t>(kJars)) << rows;
  EXPECT_FALSE(enabled.contains("m1.jar"));
  EXPECT_TRUE(enabled.contains("new.jar"));
  EXPECT_EQ(enabled["m0.jar"], false);
  EXPECT_FALSE(fs::exists(mods / "big.jar.quarnel-tmp.999999.3"));
}

// An undo refused while a world copy holds the instance keeps its jar through the next start's
// purge, and pressed again once the instance is free it brings the jar back.
TEST_F(KilledModWork, ABusyUndoKeepsItsJarThroughARestart) {
  start();
  const auto caller = [this](const std::string& c, const json& a) { return call(c, a); };
  const std::string id = instance_with_mods(*this, instances(), caller);
  auto [made_status, other] = call("create_instance", {{"name", "Other"}, {"mcVersion", "1.20.1"}, {"loader", "fabric"},
                                                       {"loaderVersion", "0.15.7"}, {"maxHeapMb", nullptr}});
  ASSERT_EQ(made_status, 200) << other;
  const fs::path inst = instances() / id;
  quarnel::testing::write_file(inst / ".minecraft" / "saves" / "World" / "level.dat", "level");

  // Removed in the run the copy stops in, as a start purges what earlier runs removed.
  start("world-migrate-linked");
  ASSERT_TRUE(quarnel::testing::wait_for_startup_sweep(root() / "logs" / "quarnel.log"));
  auto [removed_status, receipt] = call("mods_uninstall", {{"instanceId", id}, {"sha1", sha1_of("jar 7")}});
  ASSERT_EQ(removed_status, 200) << receipt;
  const std::string token = receipt["token"];
  const fs::path kept = inst / "quarnel" / "trash" / token / "m7.jar";
  ASSERT_TRUE(fs::exists(kept));
  run_until_stopped_then_kill("world_migrate",
                              {{"fromInstance", id}, {"worldFolder", "World"}, {"toInstance", other["id"]},
                               {"mode", "copy"}, {"onProgress", "__CHANNEL__:m-1"}},
                              [&] {
                                auto [status, body] = call("mods_restore_uninstalled", {{"instanceId", id}, {"token", token}});
                                EXPECT_EQ(body.value("kind", ""), "instance_busy") << status << " " << body;
                              });
  // An expired entry beside it: once it is gone, the start's purge has been through the trash.
  const fs::path expired = inst / "quarnel" / "trash" / "1-0a1b2c3d";
  quarnel::testing::write_file(expired / "record.json", R"({"items":[]})");
  restart();
  ASSERT_TRUE(quarnel::testing::wait_until([&] { return !fs::exists(expired); }));
  EXPECT_TRUE(fs::exists(kept)) << "the refused undo's jar is still in the trash";

  auto [status, restored] = call("mods_restore_uninstalled", {{"instanceId", id}, {"token", token}});
  ASSERT_EQ(status, 200) << restored;
  EXPECT_EQ(restored["restored"].size(), 1u) << restored;
  EXPECT_TRUE(fs::exists(inst / ".minecraft" / "mods" / "m7.jar"));
  EXPECT_EQ(names_in(inst / "quarnel" / "trash"), std::vector<std::string>{});
}

}  // namespace
