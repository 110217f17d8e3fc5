/*
 * Runs the update and changelog commands through an ipc::Dispatcher on a temporary data root and
 * compares each answer with what app.json then holds on disk. The fixture registers the commands
 * and sends calls by name, so argument decoding and the JSON of the answers are tested too. A
 * table test covers effective_skip by itself, the rule that decides whether a stored version is
 * still answered.
 */
#include "update/commands.hpp"

#include <gtest/gtest.h>

#include "core/app.hpp"
#include "instances/settings/app_file.hpp"
#include "quarnel/build_config.hpp"
#include "support/temp_dir.hpp"
#include "update/skip.hpp"

namespace quarnel::update {
namespace {

using nlohmann::json;

TEST(EffectiveSkip, OnlyANewerReleaseVersion) {
  struct Case {
    std::optional<std::string> stored;
    std::optional<std::string> answer;
  };
  // With 0.28.0 running, an equal version, an older one, text that is no plain version and a
  // missing value are each answered with nothing.
  const Case cases[] = {
      {"0.29.0", "0.29.0"}, {"0.28.1", "0.28.1"}, {"1.0.0", "1.0.0"},
      {"+0.29.0", "+0.29.0"},  // answered as stored, never normalised
      {"0.28.0", std::nullopt}, {"0.27.9", std::nullopt}, {"latest", std::nullopt},
      {"", std::nullopt},       {"v0.29.0", std::nullopt}, {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(effective_skip(c.stored, "0.28.0"), c.answer) << c.stored.value_or("<none>");
  }
  // When the running version cannot be parsed there is nothing to compare with, so even a
  // well-formed stored version is dropped.
  EXPECT_EQ(effective_skip(std::string("0.29.0"), "not a version"), std::nullopt);
}

class UpdateCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    register_update_commands(registry);
    register_changelog_command(registry);
    ipc::CallContext ctx;
    ctx.app = &app;
    dispatcher = std::make_unique<ipc::Dispatcher>(registry, ctx);
  }
  // For calls that must succeed: a failure is recorded but does not stop the test, and the error's
  // JSON is then returned. Tests that expect a refusal use invoke_and_wait directly.
  json call(std::string_view name, json args = json::object()) {
    auto answer = ipc::invoke_and_wait(*dispatcher, name, std::move(args));
    EXPECT_TRUE(answer.ok) << name << ": " << answer.json;
    return json::parse(answer.json);
  }
  // Reads the file afresh on each call, so it shows what was written to disk, not state kept in
  // memory. It throws when the file is missing or is not JSON.
  json app_json() { return json::parse(testing::read_file(app.data_root().app_file())); }

  // The order of the members matters: app is built from dir and events, and dispatcher from
  // registry, so each must outlive its user.
  testing::TempDir dir;
  ipc::EventHub events;
  core::App app{data_root::DataRoot(dir.path()), events};
  ipc::CommandRegistry registry;
  std::unique_ptr<ipc::Dispatcher> dispatcher;
};

TEST_F(UpdateCommands, SkipIsStoredAsGivenAndAnsweredWhileItMatters) {
  const auto file = app.data_root().app_file();
  // No app.json: nothing to mention and nothing written.
  EXPECT_EQ(call("update_skipped_version"), nullptr);
  EXPECT_EQ(call("update_clear_dismissed"), nullptr);
  EXPECT_FALSE(std::filesystem::exists(file));

  EXPECT_EQ(call("update_dismiss", {{"version", "99.0.0"}}), "99.0.0");
  EXPECT_EQ(app_json()["update_dismissed_version"], "99.0.0");
  EXPECT_EQ(call("update_skipped_version"), "99.0.0");

  // The answer is the effective skip, not an echo: 0.0.1 is written to the file, yet null comes
  // back because it is older than the running version.
  EXPECT_EQ(call("update_dismiss", {{"version", "0.0.1"}}), nullptr);
  EXPECT_EQ(app_json()["update_dismissed_version"], "0.0.1");
  EXPECT_EQ(call("update_skipped_version"), nullptr);

  EXPECT_EQ(call("update_clear_dismissed"), nullptr);
  EXPECT_FALSE(app_json().contains("update_dismissed_version"));
  // Clearing with nothing stored writes nothing.
  testing::write_file(file, "{ }");
  EXPECT_EQ(call("update_clear_dismissed"), nullptr);
  // Compares raw bytes, so a rewrite with equal content but other spacing would show as well.
  EXPECT_EQ(testing::read_file(file), "{ }");
}

TEST_F(UpdateCommands, ChangelogSeenIsStoredAndAnUnreadableFileIsKept) {
  EXPECT_EQ(call("changelog_mark_seen", {{"version", ""}}), nullptr);
  EXPECT_EQ(app_json()["changelog_seen_version"], "");
  EXPECT_EQ(call("changelog_mark_seen", {{"version", "0.28.0"}}), nullptr);
  const json stored = app_json();
  EXPECT_EQ(stored["changelog_seen_version"], "0.28.0");
  // The first write to a missing file must also bring in the default settings. The defaults are
  // dumped and parsed again into json, which sorts its keys, so key order cannot make the two
  // dumps differ.
  util::OrderedJson fresh;
  ipc::Codec<instances::AppFile>::write(fresh, instances::default_app_file());
  EXPECT_EQ(stored["general"].dump(), json::parse(fresh.dump())["general"].dump());

  testing::write_file(app.data_root().app_file(), "{");
  for (const char* name : {"update_dismiss", "changelog_mark_seen"}) {
    auto answer = ipc::invoke_and_wait(*dispatcher, name, {{"version", "1.0.0"}});
    EXPECT_FALSE(answer.ok) << name;
  }
  // Reading reports the broken file as an error too, instead of answering null as it does for a
  // missing one.
  EXPECT_FALSE(ipc::invoke_and_wait(*dispatcher, "update_skipped_version", json::object()).ok);
  EXPECT_EQ(testing::read_file(app.data_root().app_file()), "{");
}

TEST_F(UpdateCommands, ABuildWithoutAReleaseHostChecksNothing) {
  if (std::string_view(build::kReleaseHost) != "") GTEST_SKIP() << "built with a release host";
  auto answer = ipc::invoke_and_wait(*dispatcher, "update_check", json::object());
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(json::parse(answer.json), (json{{"kind", "update_host_unset"}}));
}

}  // namespace
}  // namespace quarnel::update
