#include "instances/clone/clone.hpp"

#include <gtest/gtest.h>

#include "instances/store.hpp"
#include "process/game_registry.hpp"
#include "process/instance_claims.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::instances {
namespace {

namespace fs = std::filesystem;
namespace v = error::variants;
using testing::write_file;

struct CloneFixture : ::testing::Test {
  testing::TempDataRoot home;
  data_root::DataRoot root{home.default_data_root()};
  std::vector<CloneProgress> seen;
  CloneSink sink = [this](const CloneProgress& p) { seen.push_back(p); };

  std::string make_source() {
    NewInstance spec;
    spec.name = "Source";
    spec.mc_version = "1.20.1";
    spec.loader = LoaderKind::Fabric;
    spec.loader_version = "0.15.0";
    auto made = write_new_instance(root, spec);
    EXPECT_TRUE(made);
    auto record = load_instance_file(root, made->id);
    record->max_heap_mb = 5120;
    record->min_heap_mb = 1024;
    record->extra_jvm_args = "-XX:+UseG1GC";
    record->mrpack_name = "Pack";
    record->handled_log_sig = "sig";
    EXPECT_TRUE(store_instance_file(root, *record));
    const fs::path inst = root.instances_dir() / made->id;
    write_file(inst / ".minecraft" / "mods" / "a.jar", "a");
    write_file(inst / ".minecraft" / "mods" / "TL_Skin_Cape_1.2.jar", "skin");
    write_file(inst / ".minecraft" / "mods" / "sub" / "b.jar", "b");
    write_file(inst / "quarnel" / "installed-mods.json", "{}");
    write_file(inst / ".minecraft" / "saves" / "w" / "level.dat", "w");
    write_file(inst / ".minecraft" / "config" / "c.toml", "c");
    write_file(inst / ".minecraft" / "options.txt", "fov:70");
    write_file(inst / ".minecraft" / "schematics" / "s.litematic", "s");
    write_file(inst / "icon.png", "png");
    write_file(inst / ".quarnel" / "playtime.json", "{}");
    write_file(inst / "quarnel" / "journal.jsonl", "never copied");
    return made->id;
  }

  std::vector<std::string> instance_folders() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(root.instances_dir())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(CloneFixture, NamesAreCheckedBeforeAnythingIsCreated) {
  const std::string id = make_source();
  const auto folders = instance_folders();
  auto blank = clone_instance_body(root, id, "   ", {}, sink);
  ASSERT_FALSE(blank);
  EXPECT_TRUE(blank.error().get<v::InstanceNameEmpty>());
  auto long_name = clone_instance_body(root, id, std::string(33, 'n'), {}, sink);
  ASSERT_FALSE(long_name);
  EXPECT_EQ(long_name.error().get<v::InstanceNameTooLong>()->actual, 33u);
  auto unsafe = clone_instance_body(root, "../x", "ok", {}, sink);
  ASSERT_FALSE(unsafe);
  EXPECT_TRUE(unsafe.error().get<v::InstanceNotFound>());
  EXPECT_EQ(instance_folders(), folders);
  auto spaced = clone_instance_body(root, id, " " + std::string(30, 'n') + " ", {}, sink);
  ASSERT_TRUE(spaced);
  EXPECT_EQ(spaced->name, " " + std::string(30, 'n') + " ");
}

TEST_F(CloneFixture, ARunningSourceIsRefusedWithNothingCreated) {
  const std::string id = make_source();
  const auto folders = instance_folders();
  process::games().add_running({id, "acc", 4242, 2048});
  auto refused = clone_instance_body(root, id, "Copy", {}, sink);
  process::games().remove_running(id);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().get<v::InstanceBusy>());
  EXPECT_EQ(instance_folders(), folders);
  EXPECT_TRUE(seen.empty());
}

TEST_F(CloneFixture, AllOptionsOffTakesMods_RegistryAndPictureOnly) {
  const std::string id = make_source();
  auto made = clone_instance_body(root, id, "Copy", {}, sink);
  ASSERT_TRUE(made);
  const fs::path inst = root.instances_dir() / made->id;
  EXPECT_TRUE(fs::exists(inst / ".minecraft" / "mods" / "a.jar"));
  EXPECT_TRUE(fs::exists(inst / ".minecraft" / "mods" / "sub" / "b.jar"));
  EXPECT_FALSE(fs::exists(inst / ".minecraft" / "mods" / "TL_Skin_Cape_1.2.jar"));
  EXPECT_TRUE(fs::exists(inst / "quarnel" / "installed-mods.json"));
  EXPECT_TRUE(fs::exists(inst / "icon.png"));
  for (const char* absent : {".minecraft/saves", ".minecraft/config", ".minecraft/options.txt",
                             ".minecraft/schematics", ".quarnel/playtime.json", "quarnel/journal.jsonl"}) {
    EXPECT_FALSE(fs::exists(inst / absent)) << absent;
  }
  // The skin-and-cape jar is counted in the total but never copied.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen.back(), (CloneProgress{CloneStep::Mods, 2, 3}));
  auto record = load_instance_file(root, made->id);
  EXPECT_EQ(record->max_heap_mb, default_heap_mb(total_ram_mb()));
  EXPECT_FALSE(record->min_heap_mb);
  EXPECT_EQ(record->extra_jvm_args, "");
  EXPECT_EQ(record->mrpack_name, "Pack");
  EXPECT_FALSE(record->handled_log_sig);
  EXPECT_NE(record->uid, load_instance_file(root, id)->uid);
  EXPECT_EQ(record->loader_version, "0.15.0");
  EXPECT_TRUE(made->has_icon);
}

TEST_F(CloneFixture, SettingsAndEveryStepInItsFixedOrder) {
  const std::string id = make_source();
  CloneOptions all{true, true, true, true, true, true, true};
  auto made = clone_instance_body(root, id, "Copy", all, sink);
  ASSERT_TRUE(made);
  std::vector<CloneStep> steps;
  for (const auto& p : seen) {
    if (steps.empty() || steps.back() != p.step) steps.push_back(p.step);
  }
  EXPECT_EQ(steps, (std::vector<CloneStep>{CloneStep::Mods, CloneStep::Saves, CloneStep::Config,
                                           CloneStep::OptionsTxt, CloneStep::ModData}));
  auto record = load_instance_file(root, made->id);
  EXPECT_EQ(record->max_heap_mb, 5120u);
  EXPECT_EQ(record->min_heap_mb, 1024u);
  EXPECT_EQ(record->extra_jvm_args, "-XX:+UseG1GC");
  const fs::path inst = root.instances_dir() / made->id;
  EXPECT_TRUE(fs::exists(inst / ".minecraft" / "schematics" / "s.litematic"));
  EXPECT_TRUE(fs::exists(inst / ".quarnel" / "playtime.json"));
}

TEST_F(CloneFixture, FailuresAfterTheReservationLeaveNoFolder) {
  const std::string id = make_source();
  const auto folders = instance_folders();
  // A broken config link fails the clone naming the link.
  const fs::path game = root.instances_dir() / id / ".minecraft";
  fs::rename(game / "config", game / "config-real");
  fs::create_directory_symlink(game / "missing", game / "config");
  CloneOptions config{};
  config.config = true;
  auto broken = clone_instance_body(root, id, "Copy", config, sink);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().get<v::Io>()->path, (game / "config").string());
  EXPECT_TRUE(broken.error().get<v::Io>()->details.starts_with("links to a missing target: "));
  EXPECT_EQ(instance_folders(), folders);

  // A failure at options.txt after mods and saves were copied.
  set_clone_copy_hook_for_tests([](const fs::path& to) -> std::optional<std::error_code> {
    if (to.filename() == "options.txt") return std::make_error_code(std::errc::no_space_on_device);
    return std::nullopt;
  });
  CloneOptions saves_and_options{};
  saves_and_options.saves = true;
  saves_and_options.options_txt = true;
  auto failed = clone_instance_body(root, id, "Copy", saves_and_options, sink);
  set_clone_copy_hook_for_tests({});
  ASSERT_FALSE(failed);
  EXPECT_EQ(instance_folders(), folders);
  // The claim went with the failure: the source can be claimed again.
  EXPECT_TRUE(process::claim_write(id));
}

TEST(CloneOptionsWire, ObjectOrArrayOfSixOrSeven) {
  const auto read = [](const char* text) {
    CloneOptions o;
    auto err = ipc::Codec<CloneOptions>::read(util::Json::parse(text), o);
    return err ? std::optional<CloneOptions>() : std::optional<CloneOptions>(o);
  };
  EXPECT_EQ(read(R"({"saves":true,"settings":false,"packs":false,"config":false,"options_txt":false,"playtime":false})"),
            (CloneOptions{true, false, false, false, false, false, false}));
  EXPECT_FALSE(read(R"({"saves":true,"settings":false,"packs":false,"config":false,"options_txt":false})"));
  EXPECT_FALSE(read(R"({"saves":1,"settings":false,"packs":false,"config":false,"options_txt":false,"playtime":false})"));
  EXPECT_EQ(read("[true,true,true,true,true,true,true]"), (CloneOptions{true, true, true, true, true, true, true}));
  EXPECT_EQ(read("[false,false,false,false,false,true]"), (CloneOptions{false, false, false, false, false, true, false}));
  EXPECT_FALSE(read("[true,true,true,true,true,true,true,true]"));
  EXPECT_EQ(ipc::to_wire(CloneProgress{CloneStep::ResourcePacks, 3, 40}).dump(),
            R"({"step":"resource_packs","current":3,"total":40})");
}

}  // namespace
}  // namespace quarnel::instances
