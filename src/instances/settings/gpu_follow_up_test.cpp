/*
 * Tests the GPU preference from the token text up to the settings command that triggers it. The
 * first tests check pure functions: token editing, the two plans and the launch environment. The
 * fixture tests then run follow_gpu_preference on a temporary data root with an in-memory store
 * and compare the store, the record file and the log lines, since the function itself returns
 * nothing. One test uses the file-backed store and the real command instead, and the last one
 * fixes the JSON form of the status records.
 */
#include "instances/settings/gpu_follow_up.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "diag/diag.hpp"
#include "instances/settings/gpu_status.hpp"
#include "instances/settings/settings_commands.hpp"
#include "ipc/invoke.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::instances {
namespace {

namespace fs = std::filesystem;
using platform::EnvVar;

// The per-executable values in memory, with executables whose read or write fails.
class FakeGpuStore final : public platform::GpuValueStore {
 public:
  // An executable without a value gives an empty optional and not an error. The plans treat the
  // two differently: the first can be written, the second stops the work.
  Result<std::optional<std::string>> read(const fs::path& exe) override {
    if (unreadable.contains(exe.string())) return fail(exe);
    auto it = values.find(exe.string());
    if (it == values.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  Result<void> set(const fs::path& exe, const std::string& value) override {
    // Fails before the map is touched, so a refused write leaves the old value for the test to
    // find.
    if (unwritable.contains(exe.string())) return fail(exe);
    values[exe.string()] = value;
    return {};
  }
  Result<void> remove(const fs::path& exe) override {
    if (unwritable.contains(exe.string())) return fail(exe);
    values.erase(exe.string());
    return {};
  }

  // Public so that tests can seed values as if the user had set them and look at what is left.
  std::map<std::string, std::string> values;
  std::set<std::string> unreadable, unwritable;

 private:
  static tl::unexpected<Error> fail(const fs::path& exe) {
    return error::fail(error::variants::Io{.path = exe.string(), .details = "access denied"});
  }
};

// Runs setting, removing and reading of the token on the same texts, so that the three agree on
// what counts as a token.
TEST(GpuValueText, OnlyTheGpuPreferenceTokenChanges) {
  struct Row {
    const char* value;
    std::string set_to_2;
    std::string removed;
    std::optional<std::string> token;
  };
  // An existing token is replaced in its place and a missing one is added at the end. Empty
  // segments are dropped and the last segment gains its semicolon. A longer name such as
  // GpuPreferenceX, or the bare name without a value, is no token and is kept as it is.
  const Row rows[] = {
      {"", "GpuPreference=2;", "", std::nullopt},
      {"SwapEffectUpgradeEnable=1;", "SwapEffectUpgradeEnable=1;GpuPreference=2;",
       "SwapEffectUpgradeEnable=1;", std::nullopt},
      {"GpuPreference=1;Other=x", "GpuPreference=2;Other=x;", "Other=x;", "1"},
      {";;A=1;;GpuPreference=2", "A=1;GpuPreference=2;", "A=1;", "2"},
      {"GpuPreferenceX=1;GpuPreference;", "GpuPreferenceX=1;GpuPreference;GpuPreference=2;",
       "GpuPreferenceX=1;GpuPreference;", std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.value);
    EXPECT_EQ(platform::gpu_token_set(r.value, "2"), r.set_to_2);
    EXPECT_EQ(platform::gpu_token_removed(r.value), r.removed);
    EXPECT_EQ(platform::gpu_token(r.value), r.token);
  }
}

// The two entries differ only in the previous token, which decides whether a revert deletes the
// token or puts the user's one back.
TEST(GpuValuePlans, WriteRemembersTheUsersTokenAndRevertTakesBackOnlyOurs) {
  const GpuPrefEntry ours_2{"/j/bin/java", "2", std::nullopt};
  const GpuPrefEntry ours_2_was_1{"/j/bin/java", "2", "1"};
  const auto value = [](const char* text) {
    return GpuValueRead(std::optional<std::string>(text));
  };

  EXPECT_EQ(*plan_gpu_value_write(value("GpuPreference=2;"), &ours_2, "2"), std::nullopt);
  // The same text as above but with no entry: the "2" is the user's own, so a write is planned
  // just to record it.
  EXPECT_EQ(*plan_gpu_value_write(value("GpuPreference=2;"), nullptr, "2"),
            (GpuValueWrite{"GpuPreference=2;", "2"}));
  EXPECT_EQ(*plan_gpu_value_write(value("GpuPreference=2;"), &ours_2_was_1, "1"),
            (GpuValueWrite{"GpuPreference=1;", "1"}))
      << "our own token from an earlier run keeps the user's previous one";
  // With no value at all the token is written and no previous one is remembered, so a later revert
  // removes it.
  EXPECT_EQ(*plan_gpu_value_write(GpuValueRead(std::nullopt), nullptr, "1"),
            (GpuValueWrite{"GpuPreference=1;", std::nullopt}));

  // A default GpuValueRevert means that the whole value is deleted, as nothing but the launcher's
  // token was in it.
  EXPECT_EQ(*plan_gpu_value_revert(value("GpuPreference=2;"), ours_2), GpuValueRevert{});
  EXPECT_EQ(*plan_gpu_value_revert(value("A=1;GpuPreference=2;"), ours_2_was_1),
            (GpuValueRevert{.leave_alone = false, .value = "A=1;GpuPreference=1;"}));
  // The stored "1" is not the "2" that was written, so it belongs to someone else and stays.
  EXPECT_TRUE(plan_gpu_value_revert(value("GpuPreference=1;"), ours_2)->leave_alone);
  EXPECT_TRUE(plan_gpu_value_revert(GpuValueRead(std::nullopt), ours_2)->leave_alone);

  // A failed read must come out of both plans as an error; taking it for a missing value would
  // lead to a write over unknown text.
  const GpuValueRead failed = error::fail(error::variants::Io{.path = "x", .details = "denied"});
  EXPECT_FALSE(plan_gpu_value_write(failed, nullptr, "2"));
  EXPECT_FALSE(plan_gpu_value_revert(failed, ours_2));
}

TEST(GpuLaunchEnvironment, PrimeOffloadForTheChosenGpu) {
  EXPECT_EQ(gpu_launch_env(GpuPreference::HighPerformance),
            (std::vector<EnvVar>{{"DRI_PRIME", "1"},
                                 {"__NV_PRIME_RENDER_OFFLOAD", "1"},
                                 {"__GLX_VENDOR_LIBRARY_NAME", "nvidia"}}));
  // Power saving sets the variable to 0 explicitly, unlike auto, which sets nothing.
  EXPECT_EQ(gpu_launch_env(GpuPreference::PowerSaving), (std::vector<EnvVar>{{"DRI_PRIME", "0"}}));
  EXPECT_TRUE(gpu_launch_env(GpuPreference::Auto).empty());
}

// Gives each test its own data root and store, and collects the log lines through the diagnostic
// observer.
class GpuFollowUpTest : public ::testing::Test {
 protected:
  GpuFollowUpTest() : root(dir.path()) {
    previous_sink = diag::set_observer([this](std::string_view l) { lines.emplace_back(l); });
  }
  // The observer captures this fixture, so it must be replaced before the members go away.
  ~GpuFollowUpTest() override { diag::set_observer(std::move(previous_sink)); }

  // Returns the path of the executable even if with_java is false and the file isn't made. The
  // content doesn't matter, because the code under test only asks whether the file exists.
  fs::path runtime(const std::string& name, bool with_java = true) const {
    const fs::path dir = root.jres_dir() / name;
    fs::create_directories(dir);
    if (with_java) testing::write_file(runtime_executable(dir), "#!");
    return runtime_executable(dir);
  }
  fs::path record() const { return *gpu_preferences_path(root); }
  void follow(GpuPreference before, GpuPreference after) {
    follow_gpu_preference(root, store, before, after);
  }

  // Must stay above root, which is built from its path; members are initialized in the order of
  // their declaration.
  testing::TempDir dir;
  data_root::DataRoot root;
  FakeGpuStore store;
  std::vector<std::string> lines;
  diag::Observer previous_sink;
};

TEST_F(GpuFollowUpTest, AutomaticWithNothingRecordedTouchesNothing) {
  runtime("jre-17");
  follow(GpuPreference::Auto, GpuPreference::Auto);
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(store.values.empty());
  EXPECT_FALSE(fs::exists(record()));

  // The earlier choice makes the retire run and log its counts even though there is no record. The
  // auto to auto call above returned without a line.
  follow(GpuPreference::PowerSaving, GpuPreference::Auto);
  EXPECT_EQ(lines, (std::vector<std::string>{"[gpu] retired: 0 restored, 0 forgotten, 0 kept"}));
  EXPECT_FALSE(fs::exists(record())) << "an absent record is not written";
}

TEST_F(GpuFollowUpTest, AppliesToEveryManagedRuntimeThenRetiresOnlyWhatIsStillOurs) {
  const fs::path a = runtime("jre-17");
  const fs::path b = runtime("jre-21");
  // A folder without the executable is no runtime: it must get neither a value nor a log line.
  runtime("jre-broken", false);
  // A value with a foreign segment and the user's own token, so both must survive the round trip.
  store.values[b.string()] = "Other=1;GpuPreference=1;";

  follow(GpuPreference::Auto, GpuPreference::HighPerformance);
  // The message is evaluated only when the expectation fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(lines.empty()) << lines.front();
  // Two values for three folders show that the one without the executable was passed over.
  EXPECT_EQ(store.values.size(), 2u);
  EXPECT_EQ(store.values[a.string()], "GpuPreference=2;");
  EXPECT_EQ(store.values[b.string()], "Other=1;GpuPreference=2;");
  auto entries = read_gpu_preferences(record());
  ASSERT_TRUE(entries && *entries);
  // Folder listing has no fixed order, so the entries are looked up by executable and not by
  // position.
  std::map<std::string, GpuPrefEntry> by_exe;
  for (const auto& e : **entries) by_exe[e.exe] = e;
  EXPECT_EQ(by_exe[a.string()], (GpuPrefEntry{a.string(), "2", std::nullopt}));
  EXPECT_EQ(by_exe[b.string()], (GpuPrefEntry{b.string(), "2", "1"}));

  // Applying again with an unrelated change rewrites nothing and loses no previous value.
  follow(GpuPreference::HighPerformance, GpuPreference::HighPerformance);
  // Had the second run taken the stored "2" for the user's token, the previous "1" of the second
  // runtime would be lost here.
  EXPECT_EQ(read_gpu_preferences(record())->value(), **entries);

  store.values[b.string()] = "Other=1;GpuPreference=0;";  // the user changed it meanwhile
  follow(GpuPreference::HighPerformance, GpuPreference::Auto);
  // The first runtime still holds the launcher's "2" and is restored. The second now holds "0", so
  // its entry is forgotten and its value stays.
  EXPECT_EQ(lines, (std::vector<std::string>{"[gpu] retired: 1 restored, 1 forgotten, 0 kept"}));
  EXPECT_FALSE(store.values.contains(a.string())) << "the value held only our token";
  EXPECT_EQ(store.values[b.string()], "Other=1;GpuPreference=0;");
  // The file remains after the retire, with an empty list of entries.
  EXPECT_TRUE(read_gpu_preferences(record())->value().empty());
}

TEST_F(GpuFollowUpTest, StoreFailuresAreLoggedAndKeptForALaterRetire) {
  const fs::path a = runtime("jre-17");
  const fs::path b = runtime("jre-21");
  // The second runtime can't be read, so it is refused while the first one still gets its value.
  store.unreadable.insert(b.string());
  follow(GpuPreference::Auto, GpuPreference::PowerSaving);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "[gpu] refused for " + b.string() + ": IO error at " + b.string() + ": access denied");
  EXPECT_FALSE(store.values.contains(b.string())) << "nothing written over an unread value";

  lines.clear();
  store.unreadable.clear();
  // The first runtime held only the launcher's token, so the retire tries to remove the whole
  // value, and that removal now fails.
  store.unwritable.insert(a.string());
  follow(GpuPreference::PowerSaving, GpuPreference::Auto);
  // The refused runtime never entered the record, so it doesn't show up in any of the counts.
  EXPECT_EQ(lines, (std::vector<std::string>{"[gpu] could not restore " + a.string() +
                                                 ": IO error at " + a.string() + ": access denied",
                                             "[gpu] retired: 0 restored, 0 forgotten, 1 kept"}));

  // Automatic again: the kept entry is retried without the preference having changed.
  lines.clear();
  store.unwritable.clear();
  // Auto to auto would normally do nothing; the entry kept in the record is what makes the retire
  // run again.
  follow(GpuPreference::Auto, GpuPreference::Auto);
  EXPECT_EQ(lines, (std::vector<std::string>{"[gpu] retired: 1 restored, 0 forgotten, 0 kept"}));
  EXPECT_TRUE(store.values.empty());
}

// The record says what may be taken back. If it can't be read, writing would lose track of the
// previous tokens, so the store must stay untouched in both directions.
TEST_F(GpuFollowUpTest, AnUnreadableRecordStopsEveryWrite) {
  const fs::path a = runtime("jre-17");
  // JSON cut off in the middle of the list, so the file exists but can't be decoded.
  testing::write_file(record(), "{\"entries\": [");
  follow(GpuPreference::Auto, GpuPreference::HighPerformance);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("[gpu] apply failed for " + a.string() + ": IO error at ", 0), 0u)
      << lines[0];
  lines.clear();
  follow(GpuPreference::HighPerformance, GpuPreference::Auto);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("[gpu] retire failed: ", 0), 0u) << lines[0];
  EXPECT_TRUE(store.values.empty());
}

// Goes the whole way from the patch command through the registered follow-up into the value file,
// and reads it back as a launch would.
TEST_F(GpuFollowUpTest, TheSettingsPatchDrivesTheLinuxStoreThatTheLaunchReads) {
  const fs::path java = runtime("jre-17");
  // Shared, because the follow-up and the test work on the same store.
  auto store_file = std::make_shared<platform::FileGpuValueStore>(*gpu_values_path(root));
  set_settings_follow_up(gpu_settings_follow_up(root, store_file));
  ipc::EventHub events;
  core::App app(root, events);
  ipc::CommandRegistry registry;
  register_settings_commands(registry);
  ipc::CallContext ctx;
  ctx.app = &app;
  ipc::Dispatcher dispatcher(registry, ctx);
  // Builds {"patch": {"gpu_preference": "auto"}} for "auto" and waits for the answer, so the
  // checks after it see the finished change.
  const auto patch = [&](const char* preference) {
    return ipc::invoke_and_wait(
        dispatcher, "app_settings_patch_general",
        util::Json::parse(std::string(R"({"patch": {"gpu_preference": ")") + preference + "\"}}"));
  };

  ASSERT_TRUE(patch("high_performance").ok);
  EXPECT_EQ(platform::gpu_launch_env(*store_file, java),
            gpu_launch_env(GpuPreference::HighPerformance));
  // An executable outside the managed runtimes has no stored value, so its launch gets no
  // variables.
  EXPECT_TRUE(platform::gpu_launch_env(*store_file, "/usr/bin/java").empty()) << "not ours";

  ASSERT_TRUE(patch("auto").ok);
  EXPECT_TRUE(platform::gpu_launch_env(*store_file, java).empty());
  EXPECT_EQ(lines, (std::vector<std::string>{"[gpu] retired: 1 restored, 0 forgotten, 0 kept"}));
  // The follow-up is registered globally, so it is cleared here to keep later tests from running
  // it against this test's folder.
  set_settings_follow_up(nullptr);
}

// Compares complete compact JSON, so a renamed key, a changed order or a dropped member shows up.
TEST(GpuStatusRecords, WireForms) {
  GpuStatus status{GpuMechanism::LinuxEnv,
                   {GpuCapability::Available{
                       {{"Intel UHD 630"}, {"NVIDIA RTX 3060"}}, "NVIDIA RTX 3060", std::nullopt}}};
  // The kind key sits beside the members of the chosen alternative. The missing low entry is
  // written as null and not left out.
  EXPECT_EQ(util::dump_compact(ipc::to_wire(status)),
            R"({"mechanism":"linux_env","capability":{"kind":"available","gpus":[)"
            R"({"name":"Intel UHD 630"},{"name":"NVIDIA RTX 3060"}],"high":"NVIDIA RTX 3060",)"
            R"("low":null}})");
  GpuStatus unknown{GpuMechanism::None, {GpuCapability::Unknown{"lspci missing"}}};
  EXPECT_EQ(util::dump_compact(ipc::to_wire(unknown)),
            R"({"mechanism":"none","capability":{"kind":"unknown","details":"lspci missing"}})");
}

}  // namespace
}  // namespace quarnel::instances
