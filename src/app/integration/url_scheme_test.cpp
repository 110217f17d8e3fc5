#include "app/integration/url_scheme.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "data_root/test_util.hpp"
#include "diag/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::app {
namespace {

namespace fs = std::filesystem;

struct UrlSchemeTest : ::testing::Test {
  testing::TempDir dir;
  SchemeLocations at{dir.path() / "config" / "mimeapps.list", dir.path() / "apps"};
  fs::path app_json = dir.path() / "root" / "app.json";
  diag::LogCapture log;

  void SetUp() override {
    fs::create_directories(at.applications);
    fs::create_directories(at.mimeapps.parent_path());
    fs::create_directories(app_json.parent_path());
  }
  // Besides our line, the list holds an unrelated type and a scheme whose name begins with ours,
  // which a removal must keep.
  void register_handler(const std::string& exec) {
    std::ofstream(at.mimeapps) << "[Default Applications]\ntext/html=firefox.desktop\n"
                                  "x-scheme-handler/quarnel=quarnel-url.desktop;\n"
                                  "x-scheme-handler/quarnelbeta=beta.desktop;\n";
    std::ofstream(at.applications / "quarnel-url.desktop")
        << "[Desktop Entry]\nType=Application\nExec=" << exec << "\n";
  }
  void consent(bool given) {
    std::ofstream(app_json) << R"({"general":{"register_url_scheme":)" << (given ? "true" : "false")
                            << "}}";
  }
  UrlSchemeOutcome retire(SchemeRegistration r) {
    return url_scheme_retire(app_json, r, [this] { return delete_scheme_registration(at); });
  }
};

TEST_F(UrlSchemeTest, ClassifiesTheRegisteredProgramExactly) {
  // Nothing has been registered yet, so mimeapps.list itself is missing.
  EXPECT_EQ(registered_scheme_command(at, "/opt/Quarnel/quarnel"), SchemeRegistration::Absent);
  struct Row {
    std::string exec;
    SchemeRegistration want;
  };
  // The last row never closes its quote, so no program is found and the entry can't be ours.
  const Row rows[] = {
      {"\"/opt/Quarnel/quarnel\" %u", SchemeRegistration::Ours},
      {"/opt/Quarnel/quarnel %u", SchemeRegistration::Ours},
      {"\"/opt/quarnel/quarnel\" %u", SchemeRegistration::Foreign},  // another file on Linux
      {"\"/opt/Quarnel/quarnel-old\" %u", SchemeRegistration::Foreign},
      {"\"/opt/Quarnel/quarnel %u", SchemeRegistration::Foreign},
  };
  for (const auto& row : rows) {
    register_handler(row.exec);
    EXPECT_EQ(registered_scheme_command(at, "/opt/Quarnel/quarnel"), row.want) << row.exec;
  }
}

TEST_F(UrlSchemeTest, OursIsRemovedWithoutTouchingTheSettings) {
  register_handler("/q/quarnel %u");
  consent(false);
  // An unchanged time stamp later shows that app.json wasn't rewritten, even with the same
  // content.
  const auto before = fs::last_write_time(app_json);
  const auto outcome = retire(SchemeRegistration::Ours);
  EXPECT_EQ(outcome.kind, UrlSchemeOutcome::Kind::Removed);
  EXPECT_FALSE(fs::exists(at.applications / "quarnel-url.desktop"));
  EXPECT_EQ(testing::read_file(at.mimeapps),
            "[Default Applications]\ntext/html=firefox.desktop\n"
            "x-scheme-handler/quarnelbeta=beta.desktop;\n");
  EXPECT_EQ(fs::last_write_time(app_json), before);
  log_url_scheme_outcome(outcome);
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"[url-scheme] removed the retired quarnel:// registration"});
}

TEST_F(UrlSchemeTest, ConsentDecidesForeignAndAbsent) {
  register_handler("/elsewhere/quarnel %u");
  consent(false);
  EXPECT_EQ(retire(SchemeRegistration::Foreign).kind, UrlSchemeOutcome::Kind::NotOptedIn);
  EXPECT_TRUE(fs::exists(at.applications / "quarnel-url.desktop"));

  // The handler files are still there, because the call above left them alone; the consent alone
  // changes the result to a removal.
  consent(true);
  EXPECT_EQ(retire(SchemeRegistration::Foreign).kind, UrlSchemeOutcome::Kind::Removed);
  EXPECT_FALSE(fs::exists(at.applications / "quarnel-url.desktop"));
  EXPECT_FALSE(instances::read_app_json(app_json)->general.register_url_scheme);

  // The flag was cleared by the call above, so it has to be set again. Absent then clears it
  // without calling the removal, hence Cleared and not Removed.
  consent(true);
  const auto cleared = retire(SchemeRegistration::Absent);
  EXPECT_EQ(cleared.kind, UrlSchemeOutcome::Kind::Cleared);
  EXPECT_FALSE(instances::read_app_json(app_json)->general.register_url_scheme);
}

TEST_F(UrlSchemeTest, CorruptSettingsCountAsNoConsent) {
  register_handler("/q/quarnel");
  std::ofstream(app_json) << "{broken";
  const auto outcome = retire(SchemeRegistration::Ours);
  EXPECT_EQ(outcome.kind, UrlSchemeOutcome::Kind::Removed);
  log_url_scheme_outcome(outcome);
  const auto lines = log.lines();
  // One line for the read error and one for the removal, in that order.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("[url-scheme] app.json unreadable, treated as not opted in: "));
  // The broken file must not be replaced by default settings.
  EXPECT_EQ(testing::read_file(app_json), "{broken");
}

TEST_F(UrlSchemeTest, FailedRemovalKeepsTheConsent) {
  consent(true);
  // This removal reports a failure, so the flag must survive for another attempt.
  const auto outcome =
      url_scheme_retire(app_json, SchemeRegistration::Ours, [] { return std::string("denied"); });
  EXPECT_EQ(outcome.kind, UrlSchemeOutcome::Kind::RemoveFailed);
  EXPECT_TRUE(instances::read_app_json(app_json)->general.register_url_scheme);
  log_url_scheme_outcome(outcome);
  EXPECT_EQ(log.lines().back(),
            "[url-scheme] could not remove the quarnel:// registration, will retry next start: "
            "denied");
}

// The consent stays for the next start to retry, and the line tells whether the registration
// itself is already gone.
TEST_F(UrlSchemeTest, SettingsThatCannotBeWrittenKeepTheConsent) {
  consent(true);
  // app.json stays readable while its folder refuses writes, so the consent is found and only the
  // write back fails.
  data_root::test::make_read_only_for_others(dir.path(), app_json.parent_path());
  const std::string lines = data_root::test::as_unprivileged([this] {
    // The log is captured inside the callback and handed back as text, because the checks happen
    // outside it.
    diag::LogCapture child_log;
    // The removal reports success without doing anything, which makes key_removed true.
    log_url_scheme_outcome(url_scheme_retire(app_json, SchemeRegistration::Ours,
                                             [] { return std::optional<std::string>(); }));
    std::string out;
    for (const auto& line : child_log.lines()) out += line + "\n";
    return out;
  });
  EXPECT_TRUE(
      lines.starts_with("[url-scheme] could not clear the quarnel:// setting (key "
                        "removed: true), will retry next start: "))
      << lines;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1);
  EXPECT_TRUE(instances::read_app_json(app_json)->general.register_url_scheme);
}

}  // namespace
}  // namespace quarnel::app
