/*
 * Runs the read, write and update functions of app.json against real files in temporary folders.
 * The write test compares exact text, the read test feeds rows of raw JSON and expects a record or
 * an Io error, and the consent test rewrites the file between calls of one settings function. The
 * update tests cover skipped writes, a refused file and threads. A direct write_app_file needs
 * app_file_lock() held by the test, while update_app_file takes that lock itself, so a test must
 * not hold it around an update.
 */
#include "instances/settings/app_file.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace quarnel::instances {
namespace {

namespace fs = std::filesystem;

// Throws instead of asserting, because GoogleTest's fatal assertions only work in functions that
// return void. The reference is valid only as long as the error passed in, so callers pass the
// error of a result they still hold.
const error::variants::Io& app_io_of(const Error& e) {
  const auto* io = e.get<error::variants::Io>();
  if (!io) throw std::runtime_error("not an Io error: " + e.debug());
  return *io;
}

// The general block of a fresh root as app.json holds it.
const char* const kDefaultGeneral =
    "  \"general\": {\n"
    "    \"hide_to_tray_during_game\": false,\n"
    "    \"game_start_window\": \"keep\",\n"
    "    \"theme\": \"system\",\n"
    "    \"check_updates_on_startup\": true,\n"
    "    \"language\": \"ru\",\n"
    "    \"explanation_level\": \"basic\",\n"
    "    \"compact_mode\": false,\n"
    "    \"gpu_preference\": \"auto\",\n"
    "    \"log_retention\": {\n"
    "      \"enabled\": false,\n"
    "      \"max_files\": 10,\n"
    "      \"max_total_mb\": 100\n"
    "    },\n"
    "    \"mod_metadata_ttl_days\": 7,\n"
    "    \"sftp_upload_concurrency\": 4,\n"
    "    \"hidden_sidebar_buttons\": [],\n"
    "    \"java_defaults\": [],\n"
    "    \"allow_server_ping\": true,\n"
    "    \"settings_sync_new_instances\": false,\n"
    "    \"register_url_scheme\": false,\n"
    "    \"allow_ai_translation\": false,\n"
    "    \"ai_provider\": \"anthropic\",\n"
    "    \"ai_model\": \"\",\n"
    "    \"ai_local_port\": 11434,\n"
    "    \"ai_endpoints\": {\n"
    "      \"anthropic\": \"\",\n"
    "      \"gemini\": \"\",\n"
    "      \"groq\": \"\"\n"
    "    },\n"
    "    \"discord_presence_enabled\": true,\n"
    "    \"auto_update_enabled\": true,\n"
    "    \"discord_presence_hide_server\": false\n"
    "  }";

// Checks the two extremes, a record with no optional member and one with all of them, and then
// reads the second one back.
TEST(AppFileWrite, WritesEveryGeneralKeyAndOnlyThePresentOptionalMembers) {
  testing::TempDataRoot root;
  const fs::path file = root.default_data_root() / "app.json";  // the folder is made here

  {
    // The block gives the lock up before the next one takes it. std::mutex is not recursive, so
    // one guard for the whole test would clash with the second lock further down.
    std::lock_guard lock(app_file_lock());
    ASSERT_TRUE(write_app_file(file, default_app_file()));
  }
  // The absent optional members leave no key at all. The onboarding field is not skipped when
  // empty, so it is written as {} although its only member is absent. The text ends at the closing
  // brace, without a final newline.
  EXPECT_EQ(testing::read_file(file),
            std::string("{\n  \"onboarding\": {},\n") + kDefaultGeneral + "\n}");

  AppFile full = default_app_file();
  full.active_instance = "alpha";
  full.onboarding.tour_completed_version = "1.4.0";
  full.update_dismissed_version = "1.5.0";
  full.changelog_seen_version = "1.4.1";
  full.general.java_defaults = {{17, "/usr/lib/jvm/java-17/bin/java"}};
  full.general.hidden_sidebar_buttons = {"servers"};
  {
    std::lock_guard lock(app_file_lock());
    ASSERT_TRUE(write_app_file(file, full));
  }
  const std::string text = testing::read_file(file);
  // With 0 as its position argument, rfind can match only at the very start, so a result of 0
  // means that the text begins with this block.
  EXPECT_EQ(text.rfind("{\n"
                       "  \"active_instance\": \"alpha\",\n"
                       "  \"onboarding\": {\n"
                       "    \"tour_completed_version\": \"1.4.0\"\n"
                       "  },\n"
                       "  \"general\": {\n",
                       0),
            0u)
      << text;
  // A filled list is spread over several lines, where an empty one is written as [] on the line of
  // its key.
  EXPECT_NE(text.find("    \"hidden_sidebar_buttons\": [\n"
                      "      \"servers\"\n"
                      "    ],\n"
                      "    \"java_defaults\": [\n"
                      "      {\n"
                      "        \"major\": 17,\n"
                      "        \"path\": \"/usr/lib/jvm/java-17/bin/java\"\n"
                      "      }\n"
                      "    ],\n"),
            std::string::npos)
      << text;
  const std::string tail =
      "    \"discord_presence_hide_server\": false\n"
      "  },\n"
      "  \"update_dismissed_version\": \"1.5.0\",\n"
      "  \"changelog_seen_version\": \"1.4.1\"\n"
      "}";
  // A text shorter than the tail would make the unsigned subtraction below wrap round, and substr
  // would throw instead of showing a useful failure.
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  auto back = read_app_json(file);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, full);
}

// Each row overwrites the same file and reads it back. A bad member anywhere fails the whole read,
// so no row expects a half-filled record.
TEST(AppFileRead, MissingMembersTakeTheirDefaultsAndBadFilesFailWhole) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "app.json";
  struct Row {
    std::string text;
    std::string details;  // empty: reads as `want`
    // Does nothing by default, so a row with neither details nor an edit expects exactly the
    // default record.
    std::function<void(AppFile&)> want = [](AppFile&) {};
  };
  // Null counts as absent for an optional member but is an error for a nested record such as
  // general. An unknown key is ignored, while a repeated key fails even inside general. A whole
  // number written as 4096.0 is refused for an integer field, and so is a byte order mark before
  // the first brace.
  const Row rows[] = {
      {"{}", ""},
      {R"({"active_instance": null, "update_dismissed_version": null, "onboarding": {"tour_completed_version": null}})",
       ""},
      {R"({"general": {"theme": "light"}, "from_a_newer_version": [1, 2]})", "",
       [](AppFile& a) { a.general.theme = ThemePreference::Light; }},
      {R"({"active_instance": "beta", "changelog_seen_version": "2.0"})", "",
       [](AppFile& a) {
         a.active_instance = "beta";
         a.changelog_seen_version = "2.0";
       }},
      {"", "parse: EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF{}", "parse: expected value at line 1 column 1"},
      {"{\n  \"general\": null\n}", "parse: invalid type: null, expected struct GeneralSettings"},
      {"{\n  \"onboarding\": null\n}",
       "parse: invalid type: null, expected struct OnboardingState"},
      {"{\n  \"active_instance\": \"a\",\n  \"active_instance\": \"b\"\n}",
       "parse: duplicate field `active_instance` at line 3 column 20"},
      {"{\n  \"general\": {\n    \"mod_metadata_ttl_days\": 4096.0\n  }\n}",
       "parse: invalid type: floating point `4096.0`, expected u32 at line 4 column 0"},
      {"{\n  \"general\": {\n    \"theme\": \"dark\",\n    \"theme\": \"light\"\n  }\n}",
       "parse: duplicate field `theme` at line 4 column 12"},
      {"{\n  \"general\": {\n    \"log_retention\": {\"max_files\": -1}\n  }\n}",
       "parse: invalid value: integer `-1`, expected u32"},
      {"{\n  \"general\": {\n    \"java_defaults\": [\n      {\"path\": \"/j\"}\n    ]\n  }\n}",
       "parse: missing field `major` at line 5 column 0"},
      {"true", "parse: invalid type: boolean `true`, expected struct AppFile at line 1 column 4"},
      {"{\"general\": {\"ai_model\": \"\xFF\"}}", "stream did not contain valid UTF-8"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    testing::write_file(file, r.text);
    auto read = read_app_json(file);
    if (r.details.empty()) {
      ASSERT_TRUE(read) << read.error().message();
      // Built afresh for each row, so the edit of one row can't leak into the next.
      AppFile want = default_app_file();
      r.want(want);
      EXPECT_EQ(*read, want);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(app_io_of(read.error()).path, file.string());
      // the rows that name a place give the whole text; the others how it starts
      const std::string& details = app_io_of(read.error()).details;
      if (r.details.find(" at line ") != std::string::npos) {
        EXPECT_EQ(details, r.details);
      } else {
        EXPECT_EQ(details.substr(0, r.details.size()), r.details);
      }
    }
  }
}

// One settings function serves the whole test, so every change in the answers comes from the file
// and not from building a new function.
TEST(AppFileConsent, EachCallReadsTheFileAsItStandsNow) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "app.json";
  // Created before the file exists, so a read made here and kept would give the defaults in all
  // later calls.
  const network::ConsentSettings settings = consent_settings(file);

  auto missing = settings();  // no file: the defaults, pings allowed
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->allow_server_ping);
  EXPECT_FALSE(missing->allow_ai_translation);

  testing::write_file(file,
                      R"({"general": {"allow_server_ping": false, "allow_ai_translation": true}})");
  auto off = settings();
  ASSERT_TRUE(off);
  EXPECT_FALSE(off->allow_server_ping);
  EXPECT_TRUE(off->allow_ai_translation);

  // The block no longer names the switch, so it returns to its default of true; the false from the
  // previous content isn't carried over.
  testing::write_file(file, R"({"general": {}})");
  EXPECT_TRUE(settings()->allow_server_ping);

  // Broken text gives an error, not the last good answer and not the defaults, which would allow
  // pings again.
  testing::write_file(file, "{");
  auto broken = settings();
  ASSERT_FALSE(broken);
  EXPECT_EQ(app_io_of(broken.error()).path, file.string());
}

TEST(AppFileUpdate, ChangesOnlyWhatItMustAndNeverOverwritesAnUnreadableFile) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "app.json";

  // missing file: the default record, and nothing created
  auto fresh = read_app_json(file);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(*fresh, default_app_file());
  // An empty folder shows that the read created neither the file nor anything beside it.
  EXPECT_TRUE(fs::is_empty(dir.path()));

  // a change that changes nothing writes nothing
  auto untouched = update_app_file(file, [](AppFile&) { return false; });
  ASSERT_TRUE(untouched);
  EXPECT_FALSE(fs::exists(file));

  // the first write creates the file from the default record with the one change
  auto created = update_app_file(file, [](AppFile& a) {
    a.update_dismissed_version = "1.2.0";
    return true;
  });
  ASSERT_TRUE(created);
  EXPECT_EQ(created->update_dismissed_version, "1.2.0");
  auto reread = read_app_json(file);
  ASSERT_TRUE(reread);
  EXPECT_EQ(*reread, *created);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
      << "no temporary file is left beside app.json";

  // an unreadable file stays exactly as it is
  const std::string damaged = "{\"general\": {\"theme\": \"sepia\"}}";
  testing::write_file(file, damaged);
  bool ran = false;
  auto refused = update_app_file(file, [&](AppFile&) {
    ran = true;
    return true;
  });
  ASSERT_FALSE(refused);
  // The read fails before the change is called, so a change can rely on being given a record that
  // was read in full.
  EXPECT_FALSE(ran);
  EXPECT_EQ(app_io_of(refused.error()).details.rfind("parse: unknown variant `sepia`", 0), 0u);
  EXPECT_EQ(testing::read_file(file), damaged);
}

// Eight threads add 25 distinct strings each, so 200 must remain. If the lock covered only the
// write, two threads could start from the same record and the later write would drop the other's
// string.
TEST(AppFileUpdate, ConcurrentUpdatesLoseNothing) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "app.json";
  constexpr int kThreads = 8;
  constexpr int kEach = 25;
  std::vector<std::thread> threads;
  // Worker threads only count failures here; the assertions stay on the main thread.
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is copied because the loop goes on changing t. Everything else is captured
    // by reference and stays alive until the joins below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        auto r = update_app_file(file, [&](AppFile& a) {
          a.general.hidden_sidebar_buttons.push_back(std::to_string(t) + "." + std::to_string(i));
          return true;
        });
        if (!r) ++failures;
        // readers without the lock always see a whole file
        if (!read_app_json(file)) ++failures;
      }
    });
  }
  // The joins must come before the checks, as only then are the count and the file final.
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  auto final_record = read_app_json(file);
  ASSERT_TRUE(final_record);
  EXPECT_EQ(final_record->general.hidden_sidebar_buttons.size(),
            static_cast<std::size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace quarnel::instances
