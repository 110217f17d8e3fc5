/*
 * Tests the search at two levels. The SearchText cases call the normaliser and the matcher
 * directly, while the Search fixture writes two small jars into a test instance and goes through
 * the l10n_search command. The fixture's tests depend on exact counts of matching strings and of
 * opened jars, so a change to its data changes the expected numbers.
 */
#include "l10n/search.hpp"

#include <gtest/gtest.h>

#include "l10n/commands.hpp"
#include "l10n/l10n_test_support.hpp"
#include "l10n/lang_files.hpp"
#include "l10n/store.hpp"

namespace quarnel::l10n {
namespace {

namespace fs = std::filesystem;

TEST(SearchText, NormalisesAsTheGameDisplays) {
  // The literal is split after \xA7 because "d" is a hex digit and would otherwise be read as part
  // of the escape.
  EXPECT_EQ(normalize_search_text("  \xC2\xA7" "dServux:\t %s\xC2\xA7r  "), "servux: %s");
  EXPECT_EQ(normalize_search_text("ENDS \xC2\xA7"), "ends");
  // U+3000 is a blank outside ASCII, so this also needs the Unicode white-space test; codes and
  // blanks alone leave nothing.
  EXPECT_EQ(normalize_search_text("\xC2\xA7l\xC2\xA7r \u3000 "), "");
  EXPECT_EQ(normalize_search_text("ПРИВЕТ Мир"), "привет мир");
}

// Queries are written already normalised, as match_text requires; candidates are raw and get
// normalised inside it.
TEST(SearchText, MatchesLiterallyThenAsAFormatTemplate) {
  struct Case {
    const char* query;
    const char* candidate;
    std::optional<MatchRank> rank;
  };
  const Case cases[] = {
      {"invalid language: %s", "Invalid language: %s", MatchRank::Exact},
      {"invalid lang", "Invalid language: %s", MatchRank::Prefix},
      {"language", "Invalid language: %s", MatchRank::Contains},
      {"invalid language: pt_br", "Invalid language: %s", MatchRank::Contains},
      {"servux: 0.3.1", "\xC2\xA7" "dServux: %s\xC2\xA7r", MatchRank::Contains},
      {"a: b", "%s: %s", std::nullopt},  // one literal character is no usable template
      {"x invalid language: pt", "Invalid language: %s", std::nullopt},  // must match at the start
      {"10 of 20 done", "%1$s of %2$s done", MatchRank::Contains},
      {"50% off", "%s%% off", MatchRank::Contains},
      {"", "anything", std::nullopt},
      {"nothing", "Invalid language: %s", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(match_text(c.query, c.candidate), c.rank) << c.query << " | " << c.candidate;
}

// Two namespaces with 125 equal texts each give 250 matches for "shared", above the cap of 200,
// while one namespace alone stays below it.
class Search : public ::testing::Test, public test::L10nInstance {
 protected:
  Search() {
    util::Json alpha = util::Json::object();
    for (int i = 0; i < 125; ++i) alpha[fmt::format("alpha.{:03}", i)] = "Shared text";
    // The text differs from the key, so a hit for "alpha.exact" can come from the key alone.
    alpha["alpha.exact"] = "other";
    alpha["lang.err"] = "Invalid language: %s";
    util::Json beta = util::Json::object();
    for (int i = 0; i < 125; ++i) beta[fmt::format("beta.{:03}", i)] = "Shared text";
    add_jar("alpha.jar", {{"assets/alpha/lang/en_us.json", alpha.dump()}});
    add_jar("beta.jar", {{"assets/beta/lang/en_us.json", beta.dump()},
                         {"assets/beta/lang/ru_ru.json", R"({"beta.000":"Общий"})"}});
  }
  SearchResult run(const std::string& query) {
    auto result = l10n_search(app, "inst", "ru", query);
    EXPECT_TRUE(result);
    // EXPECT_TRUE does not stop the test, so a failed command yields an empty result instead of a
    // dereferenced error.
    return result ? *result : SearchResult{};
  }
};

TEST_F(Search, RanksCapsAndReportsWhatItCouldNotSee) {
  const auto shared = run("shared");
  EXPECT_EQ(shared.hits.size(), 200u);
  EXPECT_TRUE(shared.truncated);
  // All hits rank as Prefix here, so namespace and then key decide which comes first.
  EXPECT_EQ(shared.hits.front().namespace_, "alpha");
  EXPECT_EQ(shared.hits.front().row.key, "alpha.000");

  const auto exact = run("alpha.exact");
  ASSERT_FALSE(exact.hits.empty());
  EXPECT_EQ(exact.hits.front().row.key, "alpha.exact");

  EXPECT_EQ(run("общий").hits.size(), 1u);  // the mod's own translation is searched
  EXPECT_EQ(run("invalid language: pt_br").hits.size(), 1u);

  // Only the user's override holds the text.
  ASSERT_TRUE(l10n_set_override(app, "alpha", "ru_ru", "alpha.001", "Моя фраза", "Shared text"));
  const auto mine = run("моя фраза");
  ASSERT_EQ(mine.hits.size(), 1u);
  // The override was saved with "Shared text" as its English, the same as in the jar, so it is Ok
  // and not Stale.
  EXPECT_EQ(mine.hits[0].row.state, KeyState::Ok);
}

TEST_F(Search, TypingReusesTheIndexUntilTheEnabledJarsChange) {
  // A blank query returns before the index is touched; the next run builds it, and the open count
  // is taken after that.
  const auto blank = run(" \xC2\xA7r ");
  EXPECT_TRUE(blank.hits.empty());
  run("shared");
  const auto opens = jar_opens();
  EXPECT_EQ(run("shared tex").hits.size(), 200u);
  EXPECT_EQ(jar_opens(), opens);

  fs::rename(mods_dir() / "beta.jar", mods_dir() / "beta.jar.disabled");
  const auto fewer = run("shared");
  // The rename changes the cache key, and the rebuild opens just alpha.jar, the one jar still
  // enabled.
  EXPECT_EQ(jar_opens() - opens, 1u);
  EXPECT_EQ(fewer.hits.size(), 125u);
  EXPECT_FALSE(fewer.truncated);
  EXPECT_EQ(fewer.disabled_mods, 1u);
  EXPECT_EQ(run("   ").disabled_mods, 1u);
}

}  // namespace
}  // namespace quarnel::l10n
