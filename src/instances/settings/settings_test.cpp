/*
 * Pins down how settings are decoded from JSON, how the window action is worked out from an old
 * switch, and how a patch is merged. Most tests are tables: each row gives a JSON text and either
 * the exact error or the expected value, and SCOPED_TRACE names the failing row. Decoding goes
 * through `read_as`, which folds success and failure into one string. Patches go through `apply`,
 * which decodes first and merges only if that worked. A last test keeps the field lists of the
 * settings and of their patch identical.
 */
#include "instances/settings/settings.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "diag/log_capture.hpp"

namespace quarnel::instances {
namespace {

using util::Json;

template <class T>
std::string read_as(const std::string& text, T& out) {
  // The codec answers an error text or nothing, and nothing becomes "ok", so a row needs only one
  // string for either outcome. The text must be well-formed JSON, since it is parsed before the
  // codec sees it.
  auto err = ipc::Codec<T>::read(Json::parse(text), out);
  return err ? *err : std::string("ok");
}

using LogRecorder = diag::LogCapture;

TEST(SettingsVocabulary, EnumerationsReadOnlyTheirExactNames) {
  struct Row {
    const char* json;
    const char* want;
  };
  // A variant may be written as a plain string or as a map with one key whose value is null. Case
  // and surrounding blanks count, so "Dark" and " dark" are unknown. A map with no key or with two
  // is refused before any name matters.
  const Row rows[] = {
      {R"("dark")", "ok"},
      {R"({"dark": null})", "ok"},
      {R"("Dark")", "unknown variant `Dark`, expected one of `system`, `light`, `dark`"},
      {R"(" dark")", "unknown variant ` dark`, expected one of `system`, `light`, `dark`"},
      {R"("dark ")", "unknown variant `dark `, expected one of `system`, `light`, `dark`"},
      {R"({"dark": {}})", "invalid type: map, expected unit"},
      {R"({"dark": null, "light": null})", "invalid value: map, expected map with a single key"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"(2)", "invalid type: integer `2`, expected string or map"},
      {R"(null)", "invalid type: null, expected string or map"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.json);
    ThemePreference theme{};
    EXPECT_EQ(read_as(r.json, theme), r.want);
    // Every accepted row spells the same variant, so one expected value serves them all.
    if (std::string(r.want) == "ok") {
      EXPECT_EQ(theme, ThemePreference::Dark);
    }
  }
}

TEST(SettingsVocabulary, LogRetentionFillsMissingMembersWithTheirDefaults) {
  struct Row {
    const char* json;
    const char* want;
    LogRetentionPolicy policy;
  };
  // 4294967295 is the largest u32 and is accepted, while one more is refused. 10.0 is refused too,
  // although it is a whole number, because the JSON type counts. Unknown members are ignored here,
  // unlike at the top level of a patch.
  const Row rows[] = {
      {R"({})", "ok", {false, 10, 100}},
      {R"({"enabled": true})", "ok", {true, 10, 100}},
      {R"({"max_total_mb": 0, "unknown": [1], "max_files": 4294967295})",
       "ok",
       {false, 4294967295u, 0}},
      {R"({"max_files": -1})", "invalid value: integer `-1`, expected u32", {}},
      {R"({"max_files": 4294967296})", "invalid value: integer `4294967296`, expected u32", {}},
      {R"({"max_files": 10.0})", "invalid type: floating point `10.0`, expected u32", {}},
      {R"({"enabled": 1})", "invalid type: integer `1`, expected a boolean", {}},
      {R"(null)", "invalid type: null, expected struct LogRetentionPolicy", {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.json);
    LogRetentionPolicy policy;
    EXPECT_EQ(read_as(r.json, policy), r.want);
    // On an error only the message is compared; what the read left in `policy` is not part of the
    // contract.
    if (std::string(r.want) == "ok") {
      EXPECT_EQ(policy, r.policy);
    }
  }
}

// Two members describe one choice: the older on/off switch and the newer window action. These rows
// fix which of them wins and when a message is logged.
TEST(GeneralSettingsRead, WindowActionIsDecidedFromTheLegacySwitchWhenUnusable) {
  struct Row {
    const char* json;
    GameStartWindow window;
    bool legacy;
    const char* logged;  // null: nothing logged
  };
  // A usable window action wins and the switch is recomputed from it, so switch on with "minimise"
  // ends as Minimise and false. If the action is absent or null, the switch decides in silence. If
  // it is present but unusable, the switch decides as well and the rejected value is logged:
  // "fullscreen" with the switch on gives HideToTray, and 5 with no switch gives Keep.
  const Row rows[] = {
      {R"({})", GameStartWindow::Keep, false, nullptr},
      {R"({"hide_to_tray_during_game": true})", GameStartWindow::HideToTray, true, nullptr},
      {R"({"hide_to_tray_during_game": true, "game_start_window": "minimise"})",
       GameStartWindow::Minimise, false, nullptr},
      {R"({"hide_to_tray_during_game": false, "game_start_window": "hide_to_tray"})",
       GameStartWindow::HideToTray, true, nullptr},
      {R"({"hide_to_tray_during_game": true, "game_start_window": null})",
       GameStartWindow::HideToTray, true, nullptr},
      {R"({"game_start_window": {"minimise": null}})", GameStartWindow::Minimise, false, nullptr},
      {R"({"hide_to_tray_during_game": true, "game_start_window": "fullscreen"})",
       GameStartWindow::HideToTray, true,
       "settings: unknown game_start_window \"fullscreen\" \u2014 using the old checkbox's "
       "meaning"},
      {R"({"game_start_window": 5})", GameStartWindow::Keep, false,
       "settings: unknown game_start_window 5 \u2014 using the old checkbox's meaning"},
      {R"({"game_start_window": true})", GameStartWindow::Keep, false,
       "settings: unknown game_start_window true \u2014 using the old checkbox's meaning"},
      {R"({"game_start_window": {"keep": 1}})", GameStartWindow::Keep, false,
       "settings: unknown game_start_window {\"keep\":1} \u2014 using the old checkbox's meaning"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.json);
    // A new recorder for each row, created before the read, so that it holds the messages of this
    // row alone.
    LogRecorder log;
    GeneralSettings settings;
    // A bad window action must not fail the read here; the strict reading is reserved for patches.
    ASSERT_EQ(read_as(r.json, settings), "ok");
    // The expected pair is checked after this step, which settles the action and the switch
    // together.
    settings = resolved(settings);
    EXPECT_EQ(settings.game_start_window.value, r.window);
    EXPECT_EQ(settings.hide_to_tray_during_game, r.legacy);
    if (r.logged) {
      EXPECT_EQ(log.lines(), std::vector<std::string>{r.logged});
    } else {
      EXPECT_TRUE(log.lines().empty());
    }
  }
}

TEST(GeneralSettingsRead, ValuesAreTypedButNeverClamped) {
  struct Row {
    const char* json;
    const char* want;
    std::function<void(const GeneralSettings&)> check;
  };
  // Zero and 17 come through unchanged: only the type's range is enforced, so 65536 fails for the
  // 16-bit port and 4294967296 for a u32. A `null` member is an error here, whereas in a patch it
  // means no change. Unknown members such as `newer_key` are ignored.
  const Row rows[] = {
      {R"({"sftp_upload_concurrency": 0, "mod_metadata_ttl_days": 0, "ai_local_port": 0})", "ok",
       [](const GeneralSettings& s) {
         EXPECT_EQ(s.sftp_upload_concurrency, 0u);
         EXPECT_EQ(s.mod_metadata_ttl_days, 0u);
         EXPECT_EQ(s.ai_local_port, 0u);
       }},
      {R"({"sftp_upload_concurrency": 17, "language": "", "ai_model": "x", "newer_key": {"a": 1}})",
       "ok",
       [](const GeneralSettings& s) {
         EXPECT_EQ(s.sftp_upload_concurrency, 17u);
         EXPECT_EQ(s.language, "");
       }},
      {R"({"java_defaults": [{"major": 17, "path": "/j17", "vendor": "x"}, [21, "/j21"]]})", "ok",
       [](const GeneralSettings& s) {
         // An entry can be an object, whose unknown `vendor` is dropped, or a bare pair in the
         // order major, path.
         EXPECT_EQ(s.java_defaults, (std::vector<JavaDefault>{{17, "/j17"}, {21, "/j21"}}));
       }},
      {R"({"check_updates_on_startup": null})", "invalid type: null, expected a boolean", nullptr},
      {R"({"language": null})", "invalid type: null, expected a string", nullptr},
      {R"({"mod_metadata_ttl_days": -1})", "invalid value: integer `-1`, expected u32", nullptr},
      {R"({"mod_metadata_ttl_days": 4294967296})",
       "invalid value: integer `4294967296`, expected u32", nullptr},
      {R"({"ai_local_port": 65536})", "invalid value: integer `65536`, expected u16", nullptr},
      {R"({"gpu_preference": "discrete"})",
       "unknown variant `discrete`, expected one of `auto`, `high_performance`, `power_saving`",
       nullptr},
      {R"({"java_defaults": [{"major": 4294967296, "path": "/j"}]})",
       "invalid value: integer `4294967296`, expected u32", nullptr},
      {R"({"java_defaults": [{"path": "/j"}]})", "missing field `major`", nullptr},
      {R"({"hidden_sidebar_buttons": ["a", 1]})", "invalid type: integer `1`, expected a string",
       nullptr},
      {R"("x")", "invalid type: string \"x\", expected struct GeneralSettings", nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.json);
    GeneralSettings settings;
    EXPECT_EQ(read_as(r.json, settings), r.want);
    // Error rows pass nullptr, which makes an empty std::function, so nothing is checked beyond
    // the message.
    if (r.check) r.check(settings);
  }
}

// The patch as the front end sends it, decoded and merged into `stored`.
struct PatchOutcome {
  std::string error;  // empty: merged
  GeneralSettings merged;
};
PatchOutcome apply(const GeneralSettings& stored, const char* patch_json) {
  GeneralSettingsPatch patch;
  const std::string read = read_as(patch_json, patch);
  // A patch that fails to decode never reaches the merge, which is why one bad member rejects all
  // the others with it.
  if (read != "ok") return {read, {}};
  return {"", merge_general_patch(stored, patch)};
}

TEST(GeneralSettingsPatchRules, MergeFieldByFieldAndKeepTheWindowPairInStep) {
  const GeneralSettings defaults = default_general_settings();
  // Each call edits its own copy of the defaults, so an expected value spells out only what
  // differs from them.
  auto with = [&](std::function<void(GeneralSettings&)> edit) {
    GeneralSettings s = defaults;
    edit(s);
    return s;
  };
  const GeneralSettings minimise =
      with([](GeneralSettings& s) { s.game_start_window.value = GameStartWindow::Minimise; });
  // The two members are set together because HideToTray is the one action for which the switch is
  // on.
  const GeneralSettings hidden = with([](GeneralSettings& s) {
    s.game_start_window.value = GameStartWindow::HideToTray;
    s.hide_to_tray_during_game = true;
  });
  // Every member set here differs from its default, so a merge that fell back to defaults instead
  // of stored values would be noticed.
  const GeneralSettings customised = with([](GeneralSettings& s) {
    s.log_retention = {true, 30, 500};
    s.java_defaults = {{17, "/j17"}, {21, "/j21"}};
    s.hidden_sidebar_buttons = {"a", "b"};
    s.language = "en";
    s.gpu_preference = GpuPreference::PowerSaving;
  });
  // The message lists the accepted members in a fixed order, so adding, renaming or moving a field
  // changes this text too.
  const std::string unknown_tail =
      ", expected one of `hide_to_tray_during_game`, `game_start_window`, `theme`, "
      "`check_updates_on_startup`, `language`, `explanation_level`, `compact_mode`, "
      "`gpu_preference`, `log_retention`, `mod_metadata_ttl_days`, `sftp_upload_concurrency`, "
      "`hidden_sidebar_buttons`, `java_defaults`, `allow_server_ping`, "
      "`settings_sync_new_instances`, `register_url_scheme`, `allow_ai_translation`, "
      "`ai_provider`, `ai_model`, `ai_local_port`, `ai_endpoints`, `discord_presence_enabled`, "
      "`auto_update_enabled`, `discord_presence_hide_server`";

  struct Row {
    const char* name;
    // A reference, so the records it names must outlive the table; they are locals declared above
    // it.
    const GeneralSettings& stored;
    const char* patch;
    std::string error;
    GeneralSettings want;
  };
  // The switch rows show that one member can mean different things. Turned on, it always hides:
  // Minimise becomes HideToTray. Turned off, it undoes only hiding: HideToTray goes back to Keep,
  // while Minimise stays. When a patch names both, the window action wins and the switch is
  // derived from it.
  const Row rows[] = {
      {"empty patch keeps everything", customised, "{}", "", customised},
      {"null is no change", customised, R"({"gpu_preference": null, "language": null})", "",
       customised},
      {"plain members replace", defaults,
       R"({"theme": "dark", "language": "system", "compact_mode": true, "ai_local_port": 8080,)"
       R"( "sftp_upload_concurrency": 100, "ai_provider": {"local": null}})",
       "", with([](GeneralSettings& s) {
         s.theme = ThemePreference::Dark;
         s.language = "system";
         s.compact_mode = true;
         s.ai_local_port = 8080;
         s.sftp_upload_concurrency = 100;
         s.ai_provider = AiProvider::Local;
       })},
      {"lists are replaced whole", customised,
       R"({"java_defaults": [], "hidden_sidebar_buttons": ["mods"]})", "",
       [&] {
         // Starts from the customised record, so the members the patch does not name must come
         // through with their stored values.
         GeneralSettings s = customised;
         s.java_defaults.clear();
         s.hidden_sidebar_buttons = {"mods"};
         return s;
       }()},
      {"retention is replaced whole, missing members at their defaults", customised,
       R"({"log_retention": {"enabled": true, "ignored": 1}})", "",
       [&] {
         GeneralSettings s = customised;
         // The stored limits 30 and 500 are not carried over: members missing from the patch's
         // block take the defaults 10 and 100.
         s.log_retention = {true, 10, 100};
         return s;
       }()},
      {"window named: the switch follows", defaults, R"({"game_start_window": "hide_to_tray"})", "",
       hidden},
      {"window wins over the switch", defaults,
       R"({"hide_to_tray_during_game": true, "game_start_window": "minimise"})", "", minimise},
      {"switch on hides", minimise, R"({"hide_to_tray_during_game": true})", "", hidden},
      {"switch off keeps a minimise choice", minimise, R"({"hide_to_tray_during_game": false})", "",
       minimise},
      {"switch off undoes hiding", hidden, R"({"hide_to_tray_during_game": false})", "", defaults},
      {"unknown member rejects the whole patch",
       defaults,
       R"({"theme": "dark", "colour": "red"})",
       "unknown field `colour`" + unknown_tail,
       {}},
      {"member names are exact",
       defaults,
       R"({"Theme": "dark"})",
       "unknown field `Theme`" + unknown_tail,
       {}},
      {"the window is read strictly here",
       defaults,
       R"({"game_start_window": "fullscreen"})",
       "unknown variant `fullscreen`, expected one of `keep`, `minimise`, `hide_to_tray`",
       {}},
      {"numbers keep their type",
       defaults,
       R"({"mod_metadata_ttl_days": 1.5})",
       "invalid type: floating point `1.5`, expected u32",
       {}},
      {"ports are 16-bit",
       defaults,
       R"({"ai_local_port": 70000})",
       "invalid value: integer `70000`, expected u16",
       {}},
      {"a patch is an object",
       defaults,
       R"("theme")",
       "invalid type: string \"theme\", expected struct GeneralSettingsPatch",
       {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const PatchOutcome out = apply(r.stored, r.patch);
    EXPECT_EQ(out.error, r.error);
    if (r.error.empty()) {
      EXPECT_EQ(out.merged, r.want);
      // Holds for every accepted patch, including those that touch neither window member: the
      // switch is on exactly when the action is HideToTray.
      EXPECT_EQ(out.merged.hide_to_tray_during_game,
                out.merged.game_start_window.value == GameStartWindow::HideToTray);
    }
  }
}

TEST(GeneralSettingsPatchRules, EveryGeneralFieldHasItsPatchMember) {
  std::vector<std::string_view> general, patch;
  // std::apply unpacks the tuple of field descriptors, and the fold collects their names in
  // declaration order.
  std::apply([&](const auto&... f) { (general.push_back(f.name), ...); }, GeneralSettings::kFields);
  std::apply([&](const auto&... f) { (patch.push_back(f.name), ...); },
             GeneralSettingsPatch::kFields);
  // The fixed count catches a field that is added to or dropped from both lists at once, which the
  // comparison below would not notice.
  EXPECT_EQ(general.size(), 24u);
  // Compares the order as well as the names.
  EXPECT_EQ(general, patch);
}

}  // namespace
}  // namespace quarnel::instances
