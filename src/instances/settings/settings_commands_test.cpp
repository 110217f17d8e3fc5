/*
 * Drives the settings commands through a real dispatcher against an `app.json` in a temporary data
 * root. Requests go in as JSON text, and the checks compare the answer with the file as it is read
 * back. One test installs a follow-up to watch when it runs and what it is given, and another runs
 * the commands from several threads at once. Because the follow-up slot belongs to the whole
 * process, the fixture empties it after each test.
 */
#include "instances/settings/settings_commands.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace quarnel::instances {
namespace {

namespace fs = std::filesystem;
using instances::GpuPreference;

// Holds one data root, app and dispatcher per test. Members are initialised in the order they are
// declared, so `root` and `events` must stay above `app`, which is built from them, and `registry`
// above `dispatcher`.
class SettingsCommandTest : public ::testing::Test {
 protected:
  SettingsCommandTest() : app(data_root::DataRoot(root.default_data_root()), events) {
    register_settings_commands(registry);
    ipc::CallContext ctx;
    ctx.app = &app;
    dispatcher = std::make_unique<ipc::Dispatcher>(registry, ctx);
  }
  // A test's follow-up may capture its locals by reference. Clearing the slot here keeps it from
  // being called by a later test.
  ~SettingsCommandTest() override { set_settings_follow_up(nullptr); }

  fs::path app_json() const { return app.data_root().app_file(); }

  ipc::Answer call(const char* command, const std::string& payload) {
    // Json::parse sees the payload first, so it has to be well-formed JSON; the refusals tested
    // here concern its shape and not its syntax.
    return ipc::invoke_and_wait(*dispatcher, command, util::Json::parse(payload));
  }

  // The compact wire text of a record.
  template <class T>
  static std::string wire(const T& value) {
    return util::dump_compact(ipc::to_wire(value));
  }

  testing::TempDataRoot root;
  ipc::EventHub events;
  core::App app;
  ipc::CommandRegistry registry;
  std::unique_ptr<ipc::Dispatcher> dispatcher;
};

TEST_F(SettingsCommandTest, GetOnAFreshRootAnswersTheDefaultsAndCreatesNothing) {
  const ipc::Answer answer = call("app_settings_get", "{}");
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.json, wire(instances::default_app_file()));
  // rfind with start position 0 can only match at the beginning, so a result of 0 means that the
  // answer starts with this text. It pins the member order as well as the values.
  EXPECT_EQ(answer.json.rfind(R"({"onboarding":{},"general":{"hide_to_tray_during_game":false,)"
                              R"("game_start_window":"keep",)",
                              0),
            0u)
      << answer.json;
  EXPECT_FALSE(fs::exists(root.default_data_root())) << "not even the data folder";
}

TEST_F(SettingsCommandTest, PatchesAreMergedOrRejectedWhole) {
  // The seed differs from the defaults in the window action, the retention and the theme, so a
  // patch that reset an unrelated member would show in the answer.
  testing::write_file(
      app_json(), R"({"active_instance": "alpha", "general": {"game_start_window": "minimise", )"
                  R"("log_retention": {"enabled": false, "max_files": 30}, "theme": "dark"}})");
  const std::string prefix = "invalid args `patch` for command `app_settings_patch_general`: ";
  struct Row {
    const char* name;
    std::string payload;
    bool ok;
    std::string answer_piece;  // a piece of the answer
  };
  // The rows share one file and run in order, so an accepted patch is the starting point of the
  // next row. In the last one the stored `max_files` of 30 becomes 10: the retention block is
  // replaced as a whole, and members the patch leaves out take their defaults, not the stored
  // values.
  const Row rows[] = {
      {"unknown member", R"({"patch": {"theme": "light", "colour": "red"}})", false,
       prefix + "unknown field `colour`, expected one of `hide_to_tray_during_game`,"},
      {"unknown window name", R"({"patch": {"game_start_window": "fullscreen"}})", false,
       prefix + "unknown variant `fullscreen`, expected one of `keep`, `minimise`, `hide_to_tray`"},
      {"negative count", R"({"patch": {"sftp_upload_concurrency": -4}})", false,
       prefix + "invalid value: integer `-4`, expected u32"},
      {"no patch", R"({})", false,
       prefix + "command app_settings_patch_general missing required key patch"},
      {"the switch off keeps minimise", R"({"patch": {"hide_to_tray_during_game": false}})", true,
       R"("hide_to_tray_during_game":false,"game_start_window":"minimise","theme":"dark",)"},
      {"retention replaced whole", R"({"patch": {"log_retention": {"enabled": true}}})", true,
       R"("log_retention":{"enabled":true,"max_files":10,"max_total_mb":100})"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Read again for each row, since an accepted row before it may have rewritten the file.
    const std::string before = testing::read_file(app_json());
    const ipc::Answer answer = call("app_settings_patch_general", r.payload);
    EXPECT_EQ(answer.ok, r.ok);
    EXPECT_NE(answer.json.find(r.answer_piece), std::string::npos) << answer.json;
    if (!r.ok) {
      EXPECT_EQ(testing::read_file(app_json()), before)
          << "a rejected patch leaves the file as it was";
      continue;
    }
    auto stored = instances::read_app_json(app_json());
    ASSERT_TRUE(stored);
    EXPECT_EQ(answer.json, wire(stored->general)) << "the answer is the block as persisted";
    EXPECT_EQ(stored->active_instance, "alpha") << "the rest of app.json stays";
  }
}

TEST_F(SettingsCommandTest, AnUnreadableFileFailsEveryCommandAndStaysAsItWas) {
  // The `null` fills columns 30 to 33 of this text, and the expected error names column 34, just
  // behind it.
  const std::string damaged = "{\"general\": {\"compact_mode\": null}}";
  testing::write_file(app_json(), damaged);
  const std::string parse_error = util::dump_compact(
      util::Json{{"details", "parse: invalid type: null, expected a boolean at line 1 column 34"},
                 {"kind", "io"},
                 {"path", app_json().string()}});
  EXPECT_EQ(call("app_settings_get", "{}").json, parse_error);
  // An empty patch changes nothing but still has to read the file, so it meets the same parse
  // error as the other commands.
  EXPECT_EQ(call("app_settings_patch_general", R"({"patch": {}})").json, parse_error);
  EXPECT_EQ(call("app_settings_mark_tour_completed", R"({"version": "1.0"})").json, parse_error);
  EXPECT_EQ(testing::read_file(app_json()), damaged);
}

TEST_F(SettingsCommandTest, TheTourMarkCreatesTheFileAndOverwritesTheVersion) {
  const ipc::Answer first = call("app_settings_mark_tour_completed", R"({"version": ""})");
  EXPECT_TRUE(first.ok);
  // A command that returns std::monostate answers JSON `null`.
  EXPECT_EQ(first.json, "null");
  auto stored = instances::read_app_json(app_json());
  ASSERT_TRUE(stored);
  instances::AppFile want = instances::default_app_file();
  want.onboarding.tour_completed_version = "";
  EXPECT_EQ(*stored, want);

  ASSERT_TRUE(call("app_settings_mark_tour_completed", R"({"version": "1.4.0"})").ok);
  const std::string once = testing::read_file(app_json());
  ASSERT_TRUE(call("app_settings_mark_tour_completed", R"({"version": "1.4.0"})").ok);
  // Marking the same version twice must leave the file byte for byte the same.
  EXPECT_EQ(testing::read_file(app_json()), once);
  EXPECT_NE(once.find("\"tour_completed_version\": \"1.4.0\""), std::string::npos);
}

TEST_F(SettingsCommandTest, TheFollowUpSeesBothPreferencesOutsideTheLock) {
  struct Seen {
    GpuPreference before;
    GpuPreference after;
    bool lock_free;
  };
  std::vector<Seen> seen;
  set_settings_follow_up([&](GpuPreference before, const instances::GeneralSettings& merged) {
    // try_lock tests the lock without waiting. When it succeeds the lock is now held here, so it
    // is released at once; otherwise the next patch would block.
    const bool free = instances::app_file_lock().try_lock();
    if (free) instances::app_file_lock().unlock();
    seen.push_back({before, merged.gpu_preference, free});
  });

  ASSERT_TRUE(
      call("app_settings_patch_general", R"({"patch": {"gpu_preference": "high_performance"}})")
          .ok);
  // A `null` member changes nothing, yet the follow-up still runs. It is given HighPerformance on
  // both sides, so a follow-up has to cope with equal preferences.
  ASSERT_TRUE(call("app_settings_patch_general", R"({"patch": {"gpu_preference": null}})").ok);
  EXPECT_FALSE(call("app_settings_patch_general", R"({"patch": {"gpu": "auto"}})").ok);

  // An ASSERT, because the lines below index both entries.
  ASSERT_EQ(seen.size(), 2u) << "a rejected patch has no follow-up";
  EXPECT_EQ(seen[0].before, GpuPreference::Auto);
  EXPECT_EQ(seen[0].after, GpuPreference::HighPerformance);
  EXPECT_EQ(seen[1].before, GpuPreference::HighPerformance);
  EXPECT_EQ(seen[1].after, GpuPreference::HighPerformance);
  EXPECT_TRUE(seen[0].lock_free && seen[1].lock_free);
}

// Nine patches and one tour mark each change a different member of the same file. If two updates
// read the same old record, the later write would drop the earlier change.
TEST_F(SettingsCommandTest, ConcurrentPatchesOfDifferentFieldsAllLand) {
  const std::vector<std::string> patches = {
      R"({"patch": {"theme": "light"}})",
      R"({"patch": {"language": "en"}})",
      R"({"patch": {"compact_mode": true}})",
      R"({"patch": {"ai_model": "m"}})",
      R"({"patch": {"ai_local_port": 8080}})",
      R"({"patch": {"ai_endpoints": {"groq": "https://api.groq.com/openai/v1/chat/completions"}}})",
      R"({"patch": {"allow_server_ping": false}})",
      R"({"patch": {"mod_metadata_ttl_days": 0}})",
      R"({"patch": {"hidden_sidebar_buttons": ["x"]}})",
  };
  std::vector<std::thread> threads;
  for (const auto& p : patches) {
    threads.emplace_back([&, p] { EXPECT_TRUE(call("app_settings_patch_general", p).ok); });
  }
  threads.emplace_back(
      [&] { EXPECT_TRUE(call("app_settings_mark_tour_completed", R"({"version": "2"})").ok); });
  // All writers must be finished before the file is read back.
  for (auto& t : threads) t.join();

  auto stored = instances::read_app_json(app_json());
  ASSERT_TRUE(stored);
  instances::AppFile want = instances::default_app_file();
  want.general.theme = instances::ThemePreference::Light;
  want.general.language = "en";
  want.general.compact_mode = true;
  want.general.ai_model = "m";
  want.general.ai_local_port = 8080;
  want.general.ai_endpoints.groq = "https://api.groq.com/openai/v1/chat/completions";
  want.general.allow_server_ping = false;
  want.general.mod_metadata_ttl_days = 0;
  want.general.hidden_sidebar_buttons = {"x"};
  want.onboarding.tour_completed_version = "2";
  // Comparing whole records catches a lost change and also a stray one in a member nobody patched.
  EXPECT_EQ(*stored, want);
}

}  // namespace
}  // namespace quarnel::instances
