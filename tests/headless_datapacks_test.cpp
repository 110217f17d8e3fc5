// The datapack library through the real program: `quarnel --headless`, commands over HTTP, real
// folders, level.dat files and links.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "data_root/data_root.hpp"
#include "data_root/location/pointer.hpp"
#include "support/headless_app.hpp"
#include "support/temp_dir.hpp"
#include "worlds/level_dat.hpp"
#include "worlds/level_dat_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using quarnel::testing::write_file;

// SetUp starts the program itself, after writing the instance, two worlds and an unpacked pack.
// Each test then changes them by commands and checks the answers against the files on disk.
class HeadlessDatapacks : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root());
    ASSERT_TRUE(quarnel::data_root::write_pointer(*quarnel::data_root::data_location_pointer_path(), root()));
    const fs::path instance = root() / "instances" / "inst";
    write_file(instance / "instance.json", json{{"id", "inst"},
                                                {"name", "inst"},
                                                {"mc_version", "1.20.1"},
                                                {"loader", "vanilla"},
                                                {"loader_version", nullptr},
                                                {"max_heap_mb", 2048},
                                                {"extra_jvm_args", ""},
                                                {"created_unix_ms", 1700000000000.0}}
                                                   .dump(2));
    for (const char* world : {"Alpha", "Beta"}) write_file(saves() / world / "level.dat", quarnel::worlds::test::level_bytes(std::nullopt));
    // The description differs from the folder name by one capital. That lets the test see that the
    // file name comes from the folder, "My Pack.zip", and the shown name from here, "My pack".
    write_file(picked() / "pack.mcmeta", R"({"pack":{"description":"My pack","pack_format":15}})");
    write_file(picked() / "data" / "my" / "functions" / "hello.mcfunction", "say hello");
    app_ = quarnel::testing::start_headless(QUARNEL_BINARY);
    ASSERT_GT(app_.port, 0) << app_.first_line;
    // Commands sent while the start-up sweep holds the instance could be answered as busy.
    ASSERT_TRUE(quarnel::testing::wait_for_startup_sweep(root() / "logs" / "quarnel.log"));
  }
  void TearDown() override { quarnel::testing::stop_headless(app_); }

  // Takes `args` by value so it can add the instance id to its own copy. It expects status 200, so
  // a command meant to be refused has to go through call_command directly.
  json call(const std::string& command, json args) {
    args["instanceId"] = "inst";
    auto [status, body] = quarnel::testing::call_command(app_, command, args);
    EXPECT_EQ(status, 200) << command << ": " << body;
    return body;
  }
  fs::path root() const { return data_.path() / "root"; }
  fs::path saves() const { return root() / "instances" / "inst" / ".minecraft" / "saves"; }
  fs::path picked() const { return data_.path() / "picked" / "My Pack"; }
  // Reads level.dat from disk instead of asking the program, so it shows what was really written.
  // Enabled packs come first with a "+", disabled ones follow with a "-". The world must have a
  // readable level.dat, as the result is used unchecked.
  std::vector<std::string> lists(const char* world) {
    auto level = quarnel::worlds::read_level_dat_packs(saves() / world);
    const auto packs = quarnel::worlds::read_pack_lists(level->root);
    std::vector<std::string> out;
    for (const auto& id : packs.enabled) out.push_back("+" + id);
    for (const auto& id : packs.disabled) out.push_back("-" + id);
    return out;
  }

  quarnel::testing::TempDataRoot data_;
  quarnel::testing::HeadlessApp app_;
};

TEST_F(HeadlessDatapacks, AFolderPackInstalledLinkedSwitchedAndRemoved) {
  const json installed = call("datapacks_install_from_file", {{"srcPath", picked().string()}});
  ASSERT_EQ(installed["pack"]["filename"], "My Pack.zip") << installed;
  EXPECT_EQ(installed["pack"]["name"], "My pack");
  // No world has the pack yet, so there is no copy to refresh.
  EXPECT_EQ(installed["refreshed"], json::array());

  for (const char* world : {"Alpha", "Beta"})
    EXPECT_EQ(call("datapacks_add_to_world", {{"world", world}, {"filename", "My Pack.zip"}}), "linked");
  struct stat a {}, b {};
  ::stat((saves() / "Alpha" / "datapacks" / "My Pack.zip").c_str(), &a);
  ::stat((saves() / "Beta" / "datapacks" / "My Pack.zip").c_str(), &b);
  // Equal inode numbers mean hard links to one file, and not copies that happen to hold the same
  // bytes.
  EXPECT_EQ(a.st_ino, b.st_ino);  // one file shared by the library and both worlds

  EXPECT_EQ(call("datapacks_set_enabled_in_world", {{"world", "Alpha"}, {"filename", "My Pack.zip"}, {"enabled", false}}),
            nullptr);
  // Switching a pack off moves it to the disabled list under the id "file/" plus its file name,
  // and leaves "vanilla" enabled.
  EXPECT_EQ(lists("Alpha"), (std::vector<std::string>{"+vanilla", "-file/My Pack.zip"}));
  const json listing = call("datapacks_list_for_world", {{"world", "Alpha"}});
  EXPECT_EQ(listing["level_dat"], "present");
  ASSERT_EQ(listing["packs"].size(), 1u) << listing;
  EXPECT_EQ(listing["packs"][0]["state"], "disabled");
  EXPECT_EQ(listing["packs"][0]["in_library"], true);

  const json library = call("datapacks_list_library", json::object());
  ASSERT_EQ(library["entries"].size(), 1u) << library;
  // One entry with two placements, one for each world: the pack is not listed once per world.
  EXPECT_EQ(library["entries"][0]["placements"].size(), 2u);
  EXPECT_EQ(library["worlds"].size(), 2u);
  EXPECT_EQ(library["library_folders"], json::array());

  // Without cascade the worlds keep their copies, which the library still shows as not in it.
  const json kept = call("datapacks_remove_from_library", {{"filename", "My Pack.zip"}, {"cascade", false}});
  EXPECT_EQ(kept["removed_from_library"], true) << kept;
  EXPECT_EQ(kept["worlds"].size(), 2u);
  const json after = call("datapacks_list_library", json::object());
  ASSERT_EQ(after["entries"].size(), 1u) << after;
  // The entry survives its removal because Alpha and Beta still hold the file. Only its library
  // flag changes.
  EXPECT_EQ(after["entries"][0]["in_library"], false);

  // Installed again it is the same bytes, so a cascading removal takes it out of both worlds.
  call("datapacks_install_from_file", {{"srcPath", picked().string()}});
  const json removed = call("datapacks_remove_from_library", {{"filename", "My Pack.zip"}, {"cascade", true}});
  EXPECT_EQ(removed["removed_from_library"], true) << removed;
  EXPECT_FALSE(fs::exists(saves() / "Alpha" / "datapacks" / "My Pack.zip"));
  EXPECT_FALSE(fs::exists(saves() / "Beta" / "datapacks" / "My Pack.zip"));
  // Alpha had the pack switched off, so the removal also has to take its id out of the disabled
  // list. A leftover would show here as "-file/My Pack.zip".
  EXPECT_EQ(lists("Alpha"), (std::vector<std::string>{"+vanilla"}));

  auto [status, refused] = quarnel::testing::call_command(
      app_, "datapacks_add_to_world", {{"instanceId", "inst"}, {"world", "../x"}, {"filename", "a.zip"}});
  EXPECT_NE(status, 200);
  // The world "../x" would lead out of the saves folder. "a.zip" is not in the library either, so
  // the kind shows that the world name is what was refused.
  EXPECT_EQ(refused["kind"], "world_path_invalid") << refused;
}

}  // namespace
