/*
 * Checks launch helpers that can be tested without starting a game: template text and rules, JVM
 * flags, loader ids, the registry of running games and the memory warning. The larger tests are
 * tables whose rows pair an input with the expected result, and a failing row prints part of its
 * input. Rules are decoded from JSON through the codec, so those rows also depend on how it reads
 * them. The log observer is swapped in one test and has to be restored there.
 */
#include "launch/args.hpp"

#include <gtest/gtest.h>

#include "diag/diag.hpp"
#include "launch/guardrail.hpp"
#include "launch/spawn.hpp"
#include "process/game_registry.hpp"
#include "util/json.hpp"

namespace quarnel::launch {
namespace {

using versions::Rule;

// The codec's answer converts to true on failure, hence EXPECT_FALSE. A bad text marks the test as
// failed but still returns `out`, since EXPECT does not stop the test.
Rule rule(const char* json) {
  Rule out;
  EXPECT_FALSE(ipc::Codec<Rule>::read(util::Json::parse(json), out));
  return out;
}

TEST(Placeholders, SubstitutionLeavesUnknownAndUnclosedNamesAsWritten) {
  const Placeholders table{{"a", "1"}, {"b", "${a}"}};
  // A replaced value is not scanned again: "${b}" gives the text "${a}", not "1". In "$${a}}" just
  // the inner "${a}" is replaced, which leaves "$1}".
  const std::pair<const char*, const char*> cases[] = {
      {"x${a}y", "x1y"},   {"${b}", "${a}"},       {"${missing}", "${missing}"},
      {"${}", "${}"},      {"${a", "${a"},         {"${ ${a}", "${ ${a}"},
      {"$${a}}", "$1}"},   {"plain", "plain"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(substitute_placeholders(in, table), out) << in;
}

TEST(Rules, LastApplyingRuleDecidesAndFeaturesStandAlone) {
  const std::vector<std::string> none;
  const std::vector<std::string> sp{"is_quick_play_singleplayer"};
  struct Case {
    std::vector<const char*> rules;
    // A reference, so `none` and `sp` have to outlive the table.
    const std::vector<std::string>& features;
    bool allowed;
  };
  // An empty list allows nothing here. A rule that does not apply leaves the earlier decision
  // alone, so the osx disallow changes nothing on linux. The "^10\\." version is not held against
  // the platform, and a rule with a feature set ignores its os part: the last row is allowed
  // although it names osx.
  const Case cases[] = {
      {{}, none, false},
      {{R"({"action":"allow"})", R"({"action":"disallow","os":{"name":"osx"}})"}, none, true},
      {{R"({"action":"allow","os":{"name":"linux","version":"^10\\."}})"}, none, true},
      {{R"({"action":"allow","os":{"arch":"x86"}})"}, none, false},
      {{R"({"action":"allow","os":{"name":"windows"}})"}, none, false},
      {{R"({"action":"allow","features":{"is_quick_play_singleplayer":true}})"}, sp, true},
      {{R"({"action":"allow","features":{"is_quick_play_singleplayer":true}})"}, none, false},
      {{R"({"action":"allow","features":{"is_demo_user":false}})"}, none, false},
      {{R"({"action":"allow","features":{}})"}, none, true},
      {{R"({"action":"allow","features":{"is_quick_play_singleplayer":true},"os":{"name":"osx"}})"},
       sp, true},
  };
  for (const auto& c : cases) {
    std::vector<Rule> rules;
    for (const char* r : c.rules) rules.push_back(rule(r));
    EXPECT_EQ(rules_allow(rules, "linux", "x64", c.features), c.allowed)
        << (c.rules.empty() ? "[]" : c.rules.front());
  }
}

TEST(ExtraJvmArgs, TokensWithControlCharactersOrPastTheCapAreDropped) {
  std::string logged;
  auto previous = diag::set_observer([&](std::string_view line) { logged += line; });
  const std::string big(5000, 'x');
  // U+00A0 separates tokens just as blanks and tabs do.
  EXPECT_EQ(sanitize_extra_jvm_args("  -Da=1 \t\t-Db=2\u00a0-Dc=3 "),
            (std::vector<std::string>{"-Da=1", "-Db=2", "-Dc=3"}));
  EXPECT_TRUE(logged.empty());
  // The bell character costs the first token and its 5000 bytes the second; "-Dshort" after them
  // is still taken.
  EXPECT_EQ(sanitize_extra_jvm_args("-Dx=\x07 " + big + " -Dshort"),
            (std::vector<std::string>{"-Dshort"}));
  EXPECT_NE(logged.find("dropped 2 extra_jvm_args token(s) (control chars or 4096-byte cap)"),
            std::string::npos);
  // Put back before `logged` goes out of scope, as the observer writes to it by reference.
  diag::set_observer(previous);
}

TEST(Heap, FlagsAndBounds) {
  EXPECT_EQ(heap_arguments(std::nullopt, 2048), (std::vector<std::string>{"-Xmx2048m"}));
  // A minimum of 0 counts as none, and one above the maximum is lowered to it.
  EXPECT_EQ(heap_arguments(0, 2048), (std::vector<std::string>{"-Xmx2048m"}));
  EXPECT_EQ(heap_arguments(4096, 2048), (std::vector<std::string>{"-Xms2048m", "-Xmx2048m"}));
  // A request below 512 is raised to 512, but the machine's memory wins over that floor: with 300
  // MB in total the heap is 300.
  EXPECT_EQ(launch_heap_mb(256, 16384), 512u);
  EXPECT_EQ(launch_heap_mb(65536, 16384), 16384u);
  EXPECT_EQ(launch_heap_mb(1024, 300), 300u);
  EXPECT_EQ(launch_heap_mb(1024, std::nullopt), 1024u);
}

TEST(LoaderIds, RecognisedOnlyOverTheirGameVersion) {
  const auto fabric = parse_loader_version_id("fabric-loader-0.15.11-1.20.1", "1.20.1");
  ASSERT_TRUE(fabric);
  EXPECT_EQ(fabric->kind, "fabric");
  EXPECT_EQ(fabric->loader_version, "0.15.11");
  EXPECT_FALSE(parse_loader_version_id("forge-1.20.1", "1.20.1"));
  EXPECT_FALSE(parse_loader_version_id("1.20.1", "1.20.1"));
  EXPECT_FALSE(parse_loader_version_id("forge-47.1-1.20.2", "1.20.1"));
}

TEST(Registry, StartSlotsStopMarksAndAccounts) {
  process::GameRegistry games;
  auto claim = games.try_claim_start("a");
  ASSERT_TRUE(claim);
  EXPECT_FALSE(games.try_claim_start("a"));
  // Registered before the claim is released, so the instance is at no point neither starting nor
  // running.
  games.add_running({"a", "acc", 10, 1024});
  claim.reset();
  EXPECT_FALSE(games.is_starting("a"));
  EXPECT_TRUE(games.is_running("a"));
  EXPECT_FALSE(games.try_claim_start("a"));
  EXPECT_FALSE(games.find_account_conflict("acc", "a"));
  games.add_running({"b", "acc", 11, 1024});
  EXPECT_EQ(games.find_account_conflict("acc", "a"), "b");
  // A pid that does not match leaves the entry alone, so the exit of an older process cannot
  // remove a newer game.
  EXPECT_FALSE(games.remove_running_if_pid("a", 99));
  EXPECT_TRUE(games.remove_running_if_pid("a", 10));
  EXPECT_FALSE(games.is_running("a"));
  games.mark_stop_requested("b");
  EXPECT_TRUE(games.take_stop_requested("b"));
  EXPECT_FALSE(games.take_stop_requested("b"));
}

TEST(PreLaunch, MemoryWarningCountsOtherGamesAgainstEightyPercent) {
  struct Case {
    std::uint32_t heap;
    std::optional<std::uint64_t> total;
    std::vector<process::RunningGame> running;
    std::optional<RamWarning> expected;
  };
  // Eighty percent of 16384 is 13107.2: 8192 + 4915 = 13107 stays below it, 8192 + 4916 = 13108
  // does not. A heap of 20000 is first cut to the total, and the instance's own entry is not
  // counted.
  const Case cases[] = {
      {256, 16384, {}, std::nullopt},
      {14000, 16384, {}, RamWarning{14000, 16384}},
      {20000, 16384, {}, RamWarning{16384, 16384}},
      {8192, 16384, {{"other", "a", 1, 4915}}, std::nullopt},
      {8192, 16384, {{"other", "a", 1, 4916}}, RamWarning{13108, 16384}},
      {8192, 16384, {{"self", "a", 1, 8192}}, std::nullopt},
      {60000, std::nullopt, {}, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ram_warning("self", c.heap, c.total, c.running), c.expected) << c.heap;
}

}  // namespace
}  // namespace quarnel::launch
