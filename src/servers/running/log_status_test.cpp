/*
 * Checks the badge logic at two levels. A table drives the pure decision from rule, signature and
 * exit code, and a temporary server folder then takes the same decision through real files, from
 * marking a log to reading the stored signature back. The folder test runs as one sequence in
 * which each step builds on the files left by the one before, so its steps cannot be reordered
 * freely. A small injected diagnoser keeps it apart from the real rules, which the last test
 * covers.
 */
#include "servers/running/log_status.hpp"

#include <gtest/gtest.h>

#include "network/digest.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::servers {
namespace {

namespace fs = std::filesystem;
using records::DiagnosisStatus;
using testing::write_file;

TEST(ServerLogStatus, BadgeFromTheRuleTheSignatureAndTheExit) {
  const std::string text = "the log";
  const std::string sig = network::hex_digest(network::DigestKind::Sha1, text);
  // Builds a rule with both flags off unless given, so a table row shows only what matters to it.
  const auto rule = [](std::string id, bool own = false, bool mods = false) {
    return std::optional<ServerLogRule>(ServerLogRule{
        .pattern_id = std::move(id), .has_own_repair = own, .names_missing_mods = mods});
  };
  struct Case {
    std::optional<ServerLogRule> rule;
    std::optional<std::string> sig;
    std::optional<std::int32_t> exit;
    DiagnosisStatus want;
  };
  // Rows differ from a neighbour in one input where they can: the client-only crash gives None for
  // exits 0 and -1, but Actionable for 1 and for no exit code at all.
  const Case cases[] = {
      {std::nullopt, std::nullopt, 1, DiagnosisStatus::None},
      {rule("server-eula-not-accepted"), std::nullopt, 0, DiagnosisStatus::Actionable},
      {rule("server-eula-not-accepted"), sig, 0, DiagnosisStatus::Handled},
      {rule("server-eula-not-accepted"), std::string(40, '0'), 0, DiagnosisStatus::Actionable},
      {rule("server-client-only-mod-crash"), std::nullopt, 0, DiagnosisStatus::None},
      {rule("server-client-only-mod-crash"), std::nullopt, -1, DiagnosisStatus::None},
      {rule("server-client-only-mod-crash"), std::nullopt, 1, DiagnosisStatus::Actionable},
      {rule("server-client-only-mod-crash"), std::nullopt, std::nullopt,
       DiagnosisStatus::Actionable},
      {rule("server-session-lock"), std::nullopt, 1, DiagnosisStatus::Advisory},
      {rule("server-session-lock", true), std::nullopt, 1, DiagnosisStatus::Actionable},
      {rule("server-missing-dep"), std::nullopt, 1, DiagnosisStatus::Advisory},
      {rule("server-fabric-api-missing", false, true), std::nullopt, 1,
       DiagnosisStatus::Actionable},
      {rule("server-mod-conflict"), std::nullopt, 1, DiagnosisStatus::Actionable},
      {rule("something-else"), std::nullopt, 1, DiagnosisStatus::Advisory},
  };
  for (const auto& c : cases) {
    // 999 merely stands for a missing exit code in the failure message.
    EXPECT_EQ(log_diagnosis_status(c.rule, text, c.sig, c.exit), c.want)
        << (c.rule ? c.rule->pattern_id : "no rule") << " exit " << c.exit.value_or(999);
  }
}

TEST(ServerLogStatus, MarkingStoresTheDiagnosedLogsSignature) {
  testing::TempDir dir;
  const auto paths = data_root::server_paths(dir.path(), *util::SafeName::from("s"));
  // The version is set so that a later check can show that marking leaves other fields alone.
  records::ServerFile record{.id = "s", .name = "s", .mc_version = "1.20.4"};
  ASSERT_TRUE(records::write_server_file(paths.server_json, record));
  // Finds the EULA refusal, wherever it is.
  const ServerLogDiagnoser eula = [](std::string_view text) -> std::optional<ServerLogRule> {
    if (text.find("agree to the EULA") == std::string_view::npos) return std::nullopt;
    return ServerLogRule{.pattern_id = "server-eula-not-accepted"};
  };
  // Computes the expected signature apart from the code under test, from the exact text written to
  // disk.
  const auto sig_of = [](const std::string& text) {
    return network::hex_digest(network::DigestKind::Sha1, text);
  };

  // With neither a report nor a console the text is empty, so the record is not touched.
  mark_log_handled(paths, eula);
  EXPECT_FALSE(records::read_server_file(paths.server_json)->handled_log_sig) << "no log yet";
  const std::string console = "[Server thread/WARN]: You need to agree to the EULA\n";
  write_file(paths.logs / "server-latest.log", console);
  // No signature is passed in, so the rule alone decides.
  EXPECT_EQ(server_diagnosis_status(paths, std::nullopt, 1, eula), DiagnosisStatus::Actionable);
  mark_log_handled(paths, eula);
  const auto marked = records::read_server_file(paths.server_json);
  EXPECT_EQ(marked->handled_log_sig, sig_of(console));
  EXPECT_EQ(marked->mc_version, "1.20.4") << "the rest of the record stays";
  EXPECT_EQ(server_diagnosis_status(paths, marked->handled_log_sig, 1, eula),
            DiagnosisStatus::Handled);

  // A crash report the rule matches wins over the console; one older than the console does not.
  const fs::path report = paths.runtime / "crash-reports" / "crash-1.txt";
  const std::string crash = "Crash: agree to the EULA first\n";
  // Written after the console, so its time is not earlier and it qualifies.
  write_file(report, crash);
  EXPECT_EQ(server_diagnosis_text(paths, eula), crash);
  // Setting the time one hour before the console's makes the report stale without waiting.
  fs::last_write_time(report, fs::last_write_time(paths.logs / "server-latest.log") -
                                  std::chrono::hours(1));
  EXPECT_EQ(server_diagnosis_text(paths, eula), console);

  // Nothing found: nothing marked, and an unreadable record is no failure.
  write_file(paths.logs / "server-latest.log", "all fine\n");
  // The old report would still match the rule, but it is older than the rewritten console, so the
  // harmless console text is what gets diagnosed.
  mark_log_handled(paths, eula);
  EXPECT_EQ(records::read_server_file(paths.server_json)->handled_log_sig, sig_of(console));
  write_file(paths.server_json, "{broken");
  // The extra line gives a text that does match, so this time the call gets as far as updating the
  // record.
  write_file(paths.logs / "server-latest.log", console + "again\n");
  mark_log_handled(paths, eula);
  // The broken file must survive byte for byte, not be replaced by a fresh record.
  EXPECT_EQ(testing::read_file(paths.server_json), "{broken");
}


// The badge's default diagnosis is the log diagnosis's own server rules.
TEST(ServerLogStatus, TheDefaultDiagnosisReadsTheServerRules) {
  const auto eula = diagnose_server_text(
      "[12:00:00] [ServerMain/WARN]: Failed to load eula.txt\n"
      "[12:00:00] [ServerMain/INFO]: You need to agree to the EULA in order to run the server. "
      "Go to eula.txt for more info.\n");
  ASSERT_TRUE(eula);
  EXPECT_EQ(eula->pattern_id, "server-eula-not-accepted");
  // The text can be anything here, because without a handled signature it is never hashed.
  EXPECT_EQ(log_diagnosis_status(eula, "x", std::nullopt, 1), DiagnosisStatus::Actionable);
  // A normal start-up line must not match a rule.
  EXPECT_FALSE(diagnose_server_text("[12:00:00] [Server thread/INFO]: Done (1.2s)!\n"));
}

}  // namespace
}  // namespace quarnel::servers
