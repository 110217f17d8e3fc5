/*
 * Fixes the rules for language files: which archive names count, what each of the two formats
 * accepts and how a jar on disk is read. The first tests feed names and text straight to the
 * parsers, mostly from tables, with an empty optional for input that must be refused. The last one
 * goes through JarLangs with jars in a temporary folder and tells archive failures from file
 * failures.
 */
#include "l10n/lang_files.hpp"

#include <gtest/gtest.h>

#include "l10n/l10n_test_support.hpp"

namespace quarnel::l10n {
namespace {

namespace fs = std::filesystem;
using test::write_file;

TEST(LangEntryNames, OnlyFourPartNamesWithALowerCaseExtension) {
  struct Case {
    const char* name;
    std::optional<LangEntry> entry;
  };
  // The first three show that the code is lower-cased while the namespace and the full entry name
  // keep their case, and that the last dot ends the code. Each of the others breaks one rule: an
  // extra or missing folder, the extension's case or kind, an empty or path-like part, or a prefix
  // other than assets/.
  const Case cases[] = {
      {"assets/examplemod/lang/en_US.lang", LangEntry{"examplemod", "en_us", true, "assets/examplemod/lang/en_US.lang", 0}},
      {"assets/Mod/lang/ru_ru.json", LangEntry{"Mod", "ru_ru", false, "assets/Mod/lang/ru_ru.json", 0}},
      {"assets/m/lang/a.b.json", LangEntry{"m", "a.b", false, "assets/m/lang/a.b.json", 0}},
      {"assets/examplemod/lang/sub/en_us.json", {}},
      {"assets/examplemod/en_us.json", {}},
      {"assets/m/lang/en_us.JSON", {}},
      {"assets/m/lang/en_us.txt", {}},
      {"assets/../lang/en_us.json", {}},
      {"assets/m/lang/.json", {}},
      {"assets//lang/en_us.json", {}},
      {"data/m/lang/en_us.json", {}},
      {"assets/m/lang/..json", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_lang_entry_name(c.name), c.entry) << c.name;
}

TEST(LangFiles, JsonIsStrictAndKeepsOnlyStringMembers) {
  // The number and the object are dropped without failing the file, and the second "a" replaces
  // the first.
  EXPECT_EQ(parse_json_lang(R"({"a":"A","n":1,"o":{},"a2":"B","a":"last"})"), (LangMap{{"a", "last"}, {"a2", "B"}}));
  EXPECT_EQ(parse_json_lang("[\"a\"]"), std::nullopt);
  EXPECT_EQ(parse_json_lang("\xEF\xBB\xBF{\"a\":\"A\"}"), std::nullopt);
  // Trailing commas and comments fail the whole file instead of being tolerated.
  EXPECT_EQ(parse_json_lang(R"({"a":"A",})"), std::nullopt);
  EXPECT_EQ(parse_json_lang("{\"a\":\"A\"} // note"), std::nullopt);
}

// Only the top object's members count, each by its last value; the grammar and nesting limit
// are the JSON parser's.
TEST(LangFiles, JsonMembersAreTheTopObjectsByTheirLastValue) {
  // The arrays sit inside the top object, so nested(127) is 128 levels deep, exactly the limit,
  // and nested(128) is one too many. The member "a" after them shows that the depth returns to 1
  // once they close.
  const auto nested = [](int levels) {
    return "{\"d\":" + std::string(levels, '[') + std::string(levels, ']') + ",\"a\":\"A\"}";
  };
  struct Case {
    std::string text;
    std::optional<LangMap> map;
  };
  // A later value that is no string removes the key, and a later string brings it back. An empty
  // key is allowed. A lone surrogate, a raw invalid byte, a raw line break and a number too large
  // for a double each reject the whole text.
  const Case cases[] = {
      {R"({"a":"A","a":1})", LangMap{}},
      {R"({"a":1,"a":"A"})", LangMap{{"a", "A"}}},
      {R"({"a":"A","a":{"k":"v"}})", LangMap{}},
      {R"({"o":{"in":"x"},"l":["y",{"k":"v"}],"b":"B"})", LangMap{{"b", "B"}}},
      {R"({"":"empty","t":true,"z":null})", LangMap{{"", "empty"}}},
      {" {}\n", LangMap{}},
      {R"({"e":"\u00e9\ud83d\ude00"})", LangMap{{"e", "\u00e9\U0001F600"}}},
      {R"({"e":"\ud800"})", std::nullopt},
      {"{\"e\":\"\xFF\"}", std::nullopt},
      {"{\"e\":\"a\nb\"}", std::nullopt},
      {R"({"n":1e999})", std::nullopt},
      {R"({"a":"A"}{"b":"B"})", std::nullopt},
      {R"("text")", std::nullopt},
      {"", std::nullopt},
      {nested(127), LangMap{{"a", "A"}}},
      {nested(128), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_json_lang(c.text), c.map) << c.text;
}

TEST(LangFiles, LegacyLinesSplitAtTheFirstEquals) {
  // The first line has a byte-order mark and a carriage return, both of which must go, or
  // "first=2" would not land on the same key. The commented line contains an equals sign to show
  // that it is skipped before the split.
  const std::string text =
      "\xEF\xBB\xBF" "first=1\r\n"
      "  # comment=x\n"
      "no equals here\n"
      "\n"
      " key = a=b \n"
      "bad\xFF=\xFE\n"
      "first=2";
  EXPECT_EQ(parse_legacy_lang(text),
            (LangMap{{"bad\xEF\xBF\xBD", "\xEF\xBF\xBD"}, {"first", "2"}, {"key", " a=b "}}));
}

TEST(LangFiles, AJarIsReadFromItsFileUnderTheEntryCap) {
  testing::TempDir dir;
  // Trailing spaces are valid JSON, so without the cap this entry would parse to {"a":"A"}. The
  // empty result can therefore come only from its size.
  const std::string bomb(kLangEntryCap + 1, ' ');
  write_file(dir.path() / "mod.jar", mods::test::make_jar({
                                         {"assets/m/lang/en_us.json", R"({"a":"A"})"},
                                         {"assets/m/lang/de_de.lang", "a=Ä"},
                                         {"assets/m/textures/x.png", "png"},
                                         {"assets/big/lang/en_us.json", "{\"a\":\"A\"}" + bomb},
                                     }));
  auto jar = JarLangs::open(dir.path() / "mod.jar");
  ASSERT_TRUE(jar) << jar.error().message();
  // Three entries in archive order; the texture is no language file and is left out, so positions
  // here differ from archive indexes.
  ASSERT_EQ(jar->entries().size(), 3u);
  EXPECT_EQ(jar->read(jar->entries()[0]), (LangMap{{"a", "A"}}));
  EXPECT_EQ(jar->read(jar->entries()[1]), (LangMap{{"a", "Ä"}}));
  EXPECT_EQ(jar->read(jar->entries()[2]), std::nullopt);  // over the cap: unreadable, never inflated whole

  write_file(dir.path() / "not.jar", "not a zip");
  auto broken = JarLangs::open(dir.path() / "not.jar");
  ASSERT_FALSE(broken);
  ASSERT_NE(broken.error().get<error::variants::ModsDecode>(), nullptr);
  EXPECT_EQ(broken.error().get<error::variants::ModsDecode>()->platform, "local jar");

  // A link is not followed, a folder is no jar: both are read failures, not archive failures.
  fs::create_symlink(dir.path() / "mod.jar", dir.path() / "link.jar");
  fs::create_directories(dir.path() / "folder.jar");
  // All three must give Io, where not.jar gave ModsDecode. The link's target is a valid jar, so
  // the refusal is about the link itself.
  for (const char* name : {"link.jar", "folder.jar", "absent.jar"}) {
    auto refused = JarLangs::open(dir.path() / name);
    ASSERT_FALSE(refused) << name;
    EXPECT_NE(refused.error().get<error::variants::Io>(), nullptr) << name;
  }
}

}  // namespace
}  // namespace quarnel::l10n
