// Instances joining settings sync in the real program (`quarnel --headless`, with the engine it
// installs at start-up): a new instance joins with every kind when new instances are set to
// join, and a clone joins with the kinds its source syncs, whatever that setting says. A saved
// server goes only into an instance there is, and an edit whose sync cannot read the running-game
// marker says so in the launcher log.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "data_root/data_root.hpp"
#include "data_root/location/pointer.hpp"
#include "support/headless_app.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using quarnel::testing::read_file;
using quarnel::testing::write_file;

class HeadlessSettingsSync : public ::testing::Test {
 protected:
  void SetUp() override {
    // The data root named outright: an empty default folder would send the program to a
    // portable folder beside its binary.
    fs::create_directories(root());
    ASSERT_TRUE(quarnel::data_root::write_pointer(*quarnel::data_root::data_location_pointer_path(), root()));
    app_ = quarnel::testing::start_headless(QUARNEL_BINARY);
    ASSERT_GT(app_.port, 0) << app_.first_line;
    ASSERT_TRUE(quarnel::testing::wait_for_startup_sweep(root() / "logs" / "quarnel.log"));
  }
  void TearDown() override { quarnel::testing::stop_headless(app_); }

  json call(const std::string& command, const json& args) {
    auto [status, body] = quarnel::testing::call_command(app_, command, args);
    EXPECT_EQ(status, 200) << command << ": " << body;
    return body;
  }
  void new_instances_join(bool on) {
    call("app_settings_patch_general", {{"patch", {{"settings_sync_new_instances", on}}}});
  }
  std::string create(const std::string& name) {
    const json made = call("create_instance", {{"name", name}, {"mcVersion", "1.20.1"}, {"loader", "vanilla"},
                                               {"loaderVersion", nullptr}, {"maxHeapMb", nullptr}});
    return made.value("id", "");
  }
  std::string clone(const std::string& source, const std::string& name) {
    const json options{{"saves", false}, {"settings", true}, {"packs", false}, {"config", false},
                       {"options_txt", true}, {"playtime", false}};
    const json made = call("clone_instance", {{"sourceId", source}, {"newName", name}, {"options", options},
                                              {"onProgress", "__CHANNEL__:clone-" + name}});
    return made.value("id", "");
  }
  fs::path record_of(const std::string& id) const {
    return root() / "instances" / id / "quarnel" / "settings-sync.json";
  }
  // kind → join of each enabled kind in the instance's record.
  json kinds_of(const std::string& id) const {
    json out = json::object();
    const json record = json::parse(read_file(record_of(id)));
    for (const auto& [kind, state] : record["kinds"].items())
      if (state.value("enabled", false)) out[kind] = state["join"];
    return out;
  }

  fs::path root() const { return data_.path() / "root"; }

  quarnel::testing::TempDataRoot data_;
  quarnel::testing::HeadlessApp app_;
};

TEST_F(HeadlessSettingsSync, NewInstancesJoinWhenSetToAndClonesJoinWithTheirSourcesKinds) {
  const std::string plain = create("Plain");
  ASSERT_FALSE(plain.empty());
  EXPECT_FALSE(fs::exists(record_of(plain))) << "new instances do not join by default";

  new_instances_join(true);
  const std::string fresh = create("Fresh");
  ASSERT_FALSE(fresh.empty());
  ASSERT_TRUE(fs::exists(record_of(fresh)));
  EXPECT_EQ(json::parse(read_file(record_of(fresh)))["version"], 1);
  EXPECT_EQ(kinds_of(fresh), (json{{"servers", "use_shared"}, {"history", "use_shared"},
                                   {"hotbars", "use_shared"}, {"options", "use_shared"}}));

  // A clone takes its source's kinds, not the setting's: none from a source that does not sync.
  const std::string copy_of_plain = clone(plain, "Plain copy");
  ASSERT_FALSE(copy_of_plain.empty());
  EXPECT_FALSE(fs::exists(record_of(copy_of_plain)));

  new_instances_join(false);
  write_file(record_of(plain), json{{"version", 1},
                                    {"kinds",
                                     {{"hotbars", {{"enabled", true}, {"join", "done"}}},
                                      {"options", {{"enabled", true}, {"join", "make_shared"}}},
                                      {"servers", {{"enabled", false}, {"join", "done"}}}}}}
                                   .dump());
  const std::string copy = clone(plain, "Synced copy");
  ASSERT_FALSE(copy.empty());
  ASSERT_TRUE(fs::exists(record_of(copy)));
  EXPECT_EQ(kinds_of(copy), (json{{"hotbars", "use_shared"}, {"options", "use_shared"}}));
}

TEST_F(HeadlessSettingsSync, ASavedServerGoesOnlyIntoAnInstanceAndAMarkerThatCannotBeReadIsLogged) {
  const json server = {{"name", "A"}, {"address", "a.example"}};
  json args = server;
  args["instanceId"] = "ghost";
  const auto [status, body] = quarnel::testing::call_command(app_, "add_saved_server", args);
  EXPECT_NE(status, 200);
  EXPECT_EQ(body, (json{{"kind", "instance_not_found"}, {"id", "ghost"}}));
  EXPECT_FALSE(fs::exists(root() / "instances" / "ghost"));

  const std::string id = create("Synced");
  ASSERT_FALSE(id.empty());
  write_file(record_of(id), json{{"version", 1}, {"kinds", {{"servers", {{"enabled", true}, {"join", "done"}}}}}}.dump());
  // A folder where the marker goes: it cannot be read.
  fs::create_directories(root() / "instances" / id / "quarnel" / "settings-sync" / "running.json");
  args["instanceId"] = id;
  call("add_saved_server", args);
  EXPECT_TRUE(fs::is_regular_file(root() / "instances" / id / ".minecraft" / "servers.dat"));
  const fs::path log = root() / "logs" / "quarnel.log";
  EXPECT_TRUE(quarnel::testing::wait_until([&] {
    const std::string text = read_file(log);
    return text.find("settings sync: servers.dat did not sync (") != std::string::npos &&
           text.find("settings sync: the server list of " + id + " did not sync after an edit (") !=
               std::string::npos;
  })) << read_file(log);
}

}  // namespace
