// Choosing a dependency build, matching search hits to mod ids, and the CurseForge fingerprint.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "mods/deps/dep_select.hpp"
#include "mods/identity/fingerprint.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::mods {
namespace {

// Sets just the two fields select_dep_version reads: the id for the pin and the number for the
// range.
ModVersion build(std::string id, std::string number) {
  ModVersion v;
  v.version_id = std::move(id);
  v.version_number = std::move(number);
  return v;
}

// Runs each mix of pin and range against one list of three builds and checks both the index and
// the reason, because two paths can reach the same index for different reasons.
TEST(SelectDepVersion, DecisionTable) {
  using R = SelectionReason;
  // newest first: A 3.0, B 2.0, C 1.0
  const std::vector<ModVersion> builds{build("A", "3.0"), build("B", "2.0"), build("C", "1.0")};
  // The upper bound shuts out 3.0, so the first fit is B at index 1.
  const DepRange b_and_c{"[1.0,2.5)", RangeFamily::Maven};
  const DepRange all{">=0.1", RangeFamily::FabricPredicate};
  // Starts above the highest build, 3.0, which forces the fallback to index 0.
  const DepRange none{"[9,)", RangeFamily::Maven};
  struct Case {
    const char* name;
    std::optional<std::string> pin;
    std::optional<DepRange> range;
    std::pair<std::size_t, R> want;
  } cases[] = {
      {"pin found, range ignored", "C", DepRange{"[9,)", RangeFamily::Maven}, {2, R::PinHonored}},
      {"pin missing, range picks", "nope", b_and_c, {1, R::FellBackFromPin}},
      {"pin missing, range empty", "nope", none, {0, R::FellBackFromPin}},
      {"pin missing, no range", "nope", std::nullopt, {0, R::FellBackFromPin}},
      {"no pin, newest fits", std::nullopt, all, {0, R::NewestNoPin}},
      {"no pin, range pushes down", std::nullopt, b_and_c, {1, R::RangeConstrained}},
      {"no pin, nothing fits", std::nullopt, none, {0, R::NewestNoPin}},
      {"nothing at all", std::nullopt, std::nullopt, {0, R::NewestNoPin}},
      {"pin case matters", "c", std::nullopt, {0, R::FellBackFromPin}},
  };
  for (const auto& c : cases) EXPECT_EQ(select_dep_version(builds, c.pin, c.range), c.want) << c.name;
  // The empty list is tested before the pin, so even a named pin gives no result.
  EXPECT_EQ(select_dep_version({}, std::string("A"), all), std::nullopt);
  // An unjudgeable newest build is passed over when a range is given.
  const std::vector<ModVersion> blank_first{build("X", ""), build("Y", "1.0")};
  EXPECT_EQ(select_dep_version(blank_first, std::nullopt, all),
            (std::pair<std::size_t, R>{1, R::RangeConstrained}));
  // Without a range the version number is not looked at, so the blank one keeps its place as
  // newest.
  EXPECT_EQ(select_dep_version(blank_first, std::nullopt, std::nullopt),
            (std::pair<std::size_t, R>{0, R::NewestNoPin}));
}

// The match runs one way, with the id's key inside the hit's key. "create" therefore accepts
// "Create Additions", while "geckolib3" is refused by "geckolib" because the trailing 3 is missing
// there.
TEST(NamesMatch, Table) {
  struct Case {
    const char* id;
    std::optional<std::string> slug;
    const char* title;
    bool want;
  } cases[] = {
      {"fabric_api", "fabric-api", "Fabric API", true},
      {"cloth_config", std::nullopt, "Cloth Config API", true},
      {"ftblibrary", "ftb-library", "FTB Library", true},
      {"architectury", "architectury-api", "Architectury API", true},
      {"geckolib3", "geckolib", "GeckoLib", false},
      {"---", "anything", "Anything", false},
      {"create", std::nullopt, "Create Additions", true},
      {"sodium", "iris", "Iris", false},
  };
  for (const auto& c : cases) EXPECT_EQ(names_match(c.id, c.slug, c.title), c.want) << c.id;
  EXPECT_EQ(snake_key("  Cloth--Config!! "), "cloth_config");
  EXPECT_EQ(snake_key("Create: Steam 'n' Rails"), "create_steam_n_rails");
  EXPECT_EQ(snake_key("---"), "");
  // The two UTF-8 bytes of the accented letter are outside the ASCII ranges, so both vanish and no
  // substitute letter appears.
  EXPECT_EQ(name_key("J\xc3\xb6urney"), "jurney");
}

TEST(SearchTermsAndSlugGuesses, Table) {
  EXPECT_EQ(mod_id_search_terms("farmersdelight"),
            (std::vector<std::string>{"farmersdelight", "farmers delight"}));
  EXPECT_EQ(mod_id_search_terms("sodium"), (std::vector<std::string>{"sodium"}));
  // An id that already contains the space yields no second term, since a split equal to the id is
  // not added.
  EXPECT_EQ(mod_id_search_terms("farmers delight"), (std::vector<std::string>{"farmers delight"}));
  EXPECT_EQ(slug_guesses("Fabric_API"), (std::vector<std::string>{"fabric_api", "fabric-api"}));
  EXPECT_EQ(slug_guesses("cloth-config"), (std::vector<std::string>{"cloth-config", "cloth_config"}));
  EXPECT_EQ(slug_guesses("a-b_c"), (std::vector<std::string>{"a-b_c", "a-b-c", "a_b_c"}));
  EXPECT_EQ(slug_guesses("sodium"), (std::vector<std::string>{"sodium"}));
  EXPECT_TRUE(slug_guesses("   ").empty());
}

// Views the characters as unsigned bytes without copying. The length comes from the view, so zero
// bytes inside a std::string are hashed too.
std::uint32_t fp(std::string_view s) {
  return curseforge_fingerprint(
      std::span(reinterpret_cast<const unsigned char*>(s.data()), s.size()));
}

// Space, tab, carriage return and line feed do not affect the hash, so text made only of them
// hashes like empty input. A form feed does count.
TEST(CurseforgeFingerprint, WhitespaceIsDroppedButFormFeedIsNot) {
  EXPECT_EQ(fp(""), 1540447798u);
  EXPECT_EQ(fp("abc"), 1621425345u);
  EXPECT_EQ(fp("abcdefg"), 184182053u);
  EXPECT_EQ(fp("hello world\n"), 2824650221u);
  EXPECT_EQ(fp(" \t\r\n  "), 1540447798u);
  const auto abc = fp("abc");
  for (const char* variant : {" abc", "a b c", "a\tb\rc\n", "\n\na  b\t\tc  "}) EXPECT_EQ(fp(variant), abc);
  EXPECT_NE(fp("a\fbc"), abc);
  EXPECT_NE(fp("abcd"), fp("abce"));
}

TEST(CurseforgeFingerprint, FileMatchesBytesAndRefusesOddFiles) {
  testing::TempDir dir;
  std::string content;
  // 7919 is not a multiple of the prime 251, so the bytes run through all values from 0 to 250,
  // including the whitespace ones. The product reaches 2375692081 at the last step, beyond a
  // 32-bit int, hence the long long.
  for (int i = 0; i < 300000; ++i)
    content += static_cast<char>((static_cast<long long>(i) * 7919) % 251);
  const auto jar = dir.path() / "a.jar";
  // The stream is a temporary, closed at the end of this statement, so the content is on file
  // before the next line reads it.
  std::ofstream(jar, std::ios::binary) << content;
  EXPECT_EQ(curseforge_fingerprint_file(jar), fp(content));
  const auto fifo = dir.path() / "x.jar";
  // A FIFO without a writer blocks an ordinary open for reading, so a function that did not refuse
  // it could hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(curseforge_fingerprint_file(fifo));
  const auto link = dir.path() / "zero.jar";
  // Reading /dev/zero never reaches an end. The link also has a .jar name, so the refusal cannot
  // rest on the extension.
  std::filesystem::create_symlink("/dev/zero", link);
  EXPECT_FALSE(curseforge_fingerprint_file(link));
  EXPECT_FALSE(curseforge_fingerprint_file(dir.path() / "missing.jar"));
}

}  // namespace
}  // namespace quarnel::mods
