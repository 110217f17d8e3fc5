/*
 * Checks the override store from its text form up to the command that edits it: parsing,
 * serialising, mapping a language and namespace to a path, listing a folder, and changing entries
 * through l10n_set_override. The file tests work in temporary folders and look at the values read
 * back as well as the files left behind, because a refused write must leave them as they were. The
 * key-row and language-code tests need no files. store::save reports success as a false value
 * while the override command's result is true on success, so the two are asserted in opposite
 * ways.
 */
#include "l10n/store.hpp"

#include <gtest/gtest.h>

#include "diag/log_capture.hpp"
#include "l10n/commands.hpp"
#include "l10n/l10n_test_support.hpp"
#include "l10n/lang_files.hpp"

namespace quarnel::l10n {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

TEST(StoreFile, ReadsTheObjectAndArrayFormsAndRefusesTheRest) {
  struct Case {
    const char* name;
    std::string text;
    bool readable;
    // Stays 0 for the refused cases, where it is not compared.
    std::size_t entries = 0;
  };
  const std::string entry = R"({"value":"Камень","sourceEn":"Stone","origin":"machine","updatedAt":5})";
  // The array form is positional: version, namespace, language, then an optional entries object,
  // so three elements parse as an empty store and a fifth is refused. An entry may be an array
  // too, in the order value, sourceEn, origin, updatedAt. Repeating a known member such as
  // "version" or "value" makes the file unreadable, while an unknown one ("x" here) may even
  // appear twice.
  const Case cases[] = {
      {"full object", R"({"version":1,"namespace":"m","lang":"ru_ru","entries":{"k":)" + entry + "}}", true, 1},
      {"no entries", R"({"version":1,"namespace":"m","lang":"ru_ru"})", true, 0},
      {"any version", R"({"version":7,"namespace":"m","lang":"ru_ru"})", true, 0},
      {"unknown members", R"({"version":1,"x":2,"x":3,"namespace":"m","lang":"ru_ru"})", true, 0},
      {"array of three", R"([1,"m","ru_ru"])", true, 0},
      {"array of four", R"([1,"m","ru_ru",{"k":["v","e","manual",1]}])", true, 1},
      {"array of five", R"([1,"m","ru_ru",{},1])", false},
      {"string", R"("store")", false},
      {"number", "1", false},
      {"null", "null", false},
      {"negative version", R"({"version":-1,"namespace":"m","lang":"ru_ru"})", false},
      {"fractional version", R"({"version":1.5,"namespace":"m","lang":"ru_ru"})", false},
      {"version twice", R"({"version":1,"version":1,"namespace":"m","lang":"ru_ru"})", false},
      {"byte-order mark", "\xEF\xBB\xBF" R"({"version":1,"namespace":"m","lang":"ru_ru"})", false},
      {"trailing text", R"({"version":1,"namespace":"m","lang":"ru_ru"} x)", false},
      {"entry without sourceEn",
       R"({"version":1,"namespace":"m","lang":"ru_ru","entries":{"k":{"value":"v","updatedAt":1}}})", false},
      {"unknown origin",
       R"({"version":1,"namespace":"m","lang":"ru_ru","entries":{"k":{"value":"v","sourceEn":"e","origin":"auto","updatedAt":1}}})",
       false},
      {"entry member twice",
       R"({"version":1,"namespace":"m","lang":"ru_ru","entries":{"k":{"value":"v","value":"w","sourceEn":"e","updatedAt":1}}})",
       false},
      {"entry of three", R"([1,"m","ru_ru",{"k":["v","e","manual"]}])", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = store::parse(c.text);
    // A failed ASSERT leaves the whole test, so the cases after the first mismatch in readability
    // are not run.
    ASSERT_EQ(parsed.has_value(), c.readable);
    if (parsed) EXPECT_EQ(parsed->entries.size(), c.entries);
  }
  // The two forms mix by level: here an array store holds an object entry. The entry leaves out
  // its origin, which then reads as Manual, and its time is kept as a double.
  auto plain = store::parse(R"([1,"m","ru_ru",{"k":{"value":"v","sourceEn":"e","updatedAt":1700000000000}}])");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->entries.at("k").origin, Origin::Manual);
  EXPECT_EQ(plain->entries.at("k").updated_at, 1700000000000.0);
  // A time no double holds makes the file unreadable rather than one written back as null.
  EXPECT_FALSE(store::parse(R"([1,"m","ru_ru",{"k":["v","e","manual",1e999]}])"));
}

TEST(StoreFile, PathsEncodeEveryByteOutsideTheSafeSet) {
  const fs::path base = "/l10n";
  // Capital letters are encoded as well: B is 0x42, R is 0x52 and F is 0x46. "Foo" and "foo" thus
  // get file names that differ by more than case, which keeps them apart on file systems that
  // ignore case.
  EXPECT_EQ(store::store_path(base, "pt-BR", "Foo"), fs::path("/l10n/pt-%42%52/%46oo.json"));
  EXPECT_EQ(store::store_path(base, "en_us", "a.b-c_d"), fs::path("/l10n/en_us/a.b-c_d.json"));
  // Encoding works on bytes, so a two-byte character gives two escapes. The percent sign is itself
  // escaped, so a literal "%46" in a name cannot be mistaken for an encoded F.
  EXPECT_EQ(store::encode_segment("\xC3\xA9%"), "%C3%A9%25");
}

TEST(StoreFile, WritesTheFixedLayoutAndReadsItBack) {
  NamespaceStore s;
  s.namespace_ = "mod";
  s.lang = "ru_ru";
  // "b" goes in before "a", yet the expected text lists "a" first: the output follows key order,
  // not insertion order.
  s.entries["b"] = Entry{"Б", "B", Origin::Machine, 1700000000000.0};
  s.entries["a"] = Entry{"", "A", Origin::Manual, 0};
  // The comparison is byte for byte: two-space indent, non-ASCII text left unescaped, times
  // written with a decimal part even when whole (0.0), and no newline at the end.
  EXPECT_EQ(store::serialize(s),
            "{\n  \"version\": 1,\n  \"namespace\": \"mod\",\n  \"lang\": \"ru_ru\",\n  \"entries\": {\n"
            "    \"a\": {\n      \"value\": \"\",\n      \"sourceEn\": \"A\",\n      \"origin\": \"manual\",\n"
            "      \"updatedAt\": 0.0\n    },\n"
            "    \"b\": {\n      \"value\": \"Б\",\n      \"sourceEn\": \"B\",\n      \"origin\": \"machine\",\n"
            "      \"updatedAt\": 1700000000000.0\n    }\n  }\n}");
  testing::TempDir dir;
  ASSERT_FALSE(store::save(dir.path(), s));
  EXPECT_EQ(store::load(dir.path(), "ru_ru", "mod"), s);
  // Nothing but the store is left in its folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "ru_ru"), fs::directory_iterator()), 1);
}

TEST(StoreFile, ADamagedFileIsKeptAsideBeforeAWriteAndAnUnreadableOneRefusesIt) {
  test::L10nInstance inst;
  const fs::path file = store::store_path(inst.l10n_dir(), "ru_ru", "mod");
  // The text breaks off inside the entry "k", as a half-finished write would leave it, so it is
  // not valid JSON.
  write_file(file, "{\"version\":1,\"namespace\":\"mod\",\"lang\":\"ru_ru\",\"entries\":{\"k\":");
  EXPECT_TRUE(store::load(inst.l10n_dir(), "ru_ru", "mod").entries.empty());  // readers stay lenient
  // Capturing starts after the lenient read above, so the single line counted below comes from the
  // write.
  diag::LogCapture log;
  ASSERT_TRUE(l10n_set_override(inst.app, "mod", "ru_ru", "new", "Новый", "New"));
  // The part of the name after "damaged-" is not fixed by the test, so the copy is found by its
  // prefix.
  std::vector<fs::path> aside;
  for (const auto& e : fs::directory_iterator(file.parent_path()))
    if (e.path().filename().string().starts_with("mod.json.damaged-")) aside.push_back(e.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_file(aside[0]), "{\"version\":1,\"namespace\":\"mod\",\"lang\":\"ru_ru\",\"entries\":{\"k\":");
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("[l10n]"), std::string::npos);
  // Just the new key is there: the write started from an empty store and took nothing over from
  // the damaged text.
  EXPECT_EQ(store::load(inst.l10n_dir(), "ru_ru", "mod").entries.size(), 1u);

  // A store path that cannot be read as a file is left alone.
  const fs::path blocked = store::store_path(inst.l10n_dir(), "ru_ru", "blocked");
  // Creating the child also creates the store path itself as a directory, so reading it as a file
  // fails.
  fs::create_directories(blocked / "inside");
  auto refused = l10n_set_override(inst.app, "blocked", "ru_ru", "k", "v", "e");
  ASSERT_FALSE(refused);
  const auto* io = refused.error().get<error::variants::Io>();
  ASSERT_NE(io, nullptr);
  // The error carries a fixed label in place of the real path.
  EXPECT_EQ(io->path, "<l10n override store>");
  EXPECT_TRUE(fs::is_directory(blocked / "inside"));
}

TEST(StoreFile, ListingsTakeTheFilesOwnNamesAndSkipEmptyOrStrayFiles) {
  testing::TempDir dir;
  // ASSERT_FALSE returns from the enclosing function, which here is the lambda: a failed save
  // marks the test as failed but does not stop it.
  auto put = [&](std::string lang, std::string ns, bool with_entry) {
    NamespaceStore s;
    s.namespace_ = std::move(ns);
    s.lang = std::move(lang);
    if (with_entry) s.entries["k"] = Entry{"v", "e", Origin::Manual, 1};
    ASSERT_FALSE(store::save(dir.path(), s));
  };
  put("pt_BR", "beta", true);
  put("pt_BR", "alpha", true);
  // A valid store with no entries, which the listing is expected to leave out.
  put("pt_BR", "empty", false);
  put("de_de", "gamma", true);
  // Listed under the namespace its body names, not its file name.
  write_file(dir.path() / "pt_%42%52" / "other.json",
             R"({"version":1,"namespace":"inner","lang":"pt_BR","entries":{"k":{"value":"v","sourceEn":"e","updatedAt":1}}})");
  // The body is valid and has an entry, yet "upper" is missing from the expected list: the .json
  // extension is matched by exact case.
  write_file(dir.path() / "pt_%42%52" / "UPPER.JSON",
             R"({"version":1,"namespace":"upper","lang":"pt_BR","entries":{"k":{"value":"v","sourceEn":"e","updatedAt":1}}})");
  write_file(dir.path() / "pt_%42%52" / "stray.json", "[]");
  // Lies beside the language folders, so listing the languages has to step over a plain file.
  write_file(dir.path() / "scan-cache.json", "{}");
  // The vectors are compared in order, so the names must come back sorted although "beta" was
  // saved before "alpha".
  EXPECT_EQ(store::overridden_namespaces(dir.path(), "pt_BR"), (std::vector<std::string>{"alpha", "beta", "inner"}));
  // The folder is called pt_%42%52 on disk, but the language is listed in its plain spelling.
  EXPECT_EQ(store::overridden_langs(dir.path()), (std::vector<std::string>{"de_de", "pt_BR"}));
  // A language without a folder gives an empty list, not an error.
  EXPECT_TRUE(store::overridden_namespaces(dir.path(), "xx_xx").empty());
}

TEST(SetOverride, ValidatesFirstClearsWithEmptyAndTurnsMachineEntriesManual) {
  test::L10nInstance inst;
  const fs::path file = store::store_path(inst.l10n_dir(), "ru_ru", "mod");
  NamespaceStore seeded;
  seeded.namespace_ = "mod";
  seeded.lang = "ru_ru";
  // The time of 1 is a low mark: the check for a later time below shows that an edit stamps the
  // entry anew.
  seeded.entries["k"] = Entry{"машина", "Machine %s", Origin::Machine, 1};
  ASSERT_FALSE(store::save(inst.l10n_dir(), seeded));
  const std::string before = read_file(file);

  // The English supplies one argument, and the second plain %s of the translation asks for number
  // 2, hence IndexOutOfRange{2, 1}.
  auto bad = l10n_set_override(inst.app, "mod", "ru_ru", "k", "%s %s", "One %s");
  ASSERT_FALSE(bad);
  const auto* invalid = bad.error().get<error::variants::L10nTranslationInvalid>();
  ASSERT_NE(invalid, nullptr);
  EXPECT_EQ(invalid->reason, (FormatError{FormatError::IndexOutOfRange{2, 1}}));
  // Comparing the raw bytes shows that the refusal came before anything was written.
  EXPECT_EQ(read_file(file), before);

  ASSERT_TRUE(l10n_set_override(inst.app, "mod", "ru_ru", "k", "вручную %s", "Machine %s"));
  const Entry e = store::load(inst.l10n_dir(), "ru_ru", "mod").entries.at("k");
  EXPECT_EQ(e.origin, Origin::Manual);
  EXPECT_GT(e.updated_at, 1.0);

  // An empty value removes the entry. The English text here would fail the format check because of
  // its "% ", so success shows that the check is not applied when clearing.
  ASSERT_TRUE(l10n_set_override(inst.app, "mod", "ru_ru", "k", "", "ignored % English"));
  // Clearing a key that has no entry succeeds as well, and the file stays in place with an empty
  // entries object.
  ASSERT_TRUE(l10n_set_override(inst.app, "mod", "ru_ru", "absent", "", "x"));
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(store::load(inst.l10n_dir(), "ru_ru", "mod").entries.empty());

  // Both kinds of slash in a namespace are refused, and so is ".." as a language, since each of
  // these values becomes part of a path.
  for (const auto& [ns, lang] : std::vector<std::pair<std::string, std::string>>{{"a/b", "ru_ru"}, {"a\\b", "ru_ru"}, {"m", ".."}}) {
    auto refused = l10n_set_override(inst.app, ns, lang, "k", "v", "e");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().get<error::variants::L10nNamespaceInvalid>() ||
                refused.error().get<error::variants::L10nLangInvalid>());
  }
  EXPECT_FALSE(fs::exists(inst.l10n_dir() / ".."/ "m.json"));
  EXPECT_TRUE(validate_override_identifiers("", ""));
}

TEST(KeyRows, CombineTheModsFilesWithTheOverrides) {
  NamespaceStore s;
  s.entries["ok"] = Entry{"ок", "OK", Origin::Manual, 1};
  s.entries["stale"] = Entry{"старое", "Old", Origin::Machine, 1};
  s.entries["orphan"] = Entry{"сирота", "Gone", Origin::Manual, 1};
  s.entries["both"] = Entry{"моё", "Both", Origin::Manual, 1};
  // English decides which keys exist and what is current. "stale" was written against "Old" but
  // English now says "New"; "orphan" has an override but no English.
  const LangMap en = {{"ok", "OK"}, {"stale", "New"}, {"from_mod", "Mod"}, {"missing", "Miss"}, {"both", "Both"}};
  // "target_only" has neither English nor an override, so it gets no row. "both" is translated by
  // the mod and by an override, and the override sets its state.
  const LangMap target = {{"from_mod", "Мод"}, {"both", "их"}, {"target_only", "x"}};
  const auto rows = namespace_key_rows(s, en, target);
  std::vector<std::pair<std::string, KeyState>> got;
  for (const auto& r : rows) got.emplace_back(r.key, r.state);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, KeyState>>{{"both", KeyState::Ok},
                                                                 {"from_mod", KeyState::FromMod},
                                                                 {"missing", KeyState::Missing},
                                                                 {"ok", KeyState::Ok},
                                                                 {"orphan", KeyState::Orphan},
                                                                 {"stale", KeyState::Stale}}));
  EXPECT_EQ(rows[4].source_en, "Gone");  // an orphan shows the English it was written against
  // The rows are sorted by key, so index 0 is "both": the mod's own text stays visible beside the
  // override that wins over it.
  EXPECT_EQ(rows[0].mod_value, "их");
  EXPECT_EQ(rows[5].origin, Origin::Machine);
  // "missing" has no override, so there is no origin to show.
  EXPECT_EQ(rows[2].origin, std::nullopt);
}

TEST(LangCodes, NormaliseToTheGamesForm) {
  // A code without a region repeats itself (de becomes de_de, even xyz becomes xyz_xyz), except
  // that en and the empty code become en_us. A dash turns into an underscore and capitals into
  // lower case.
  const std::pair<const char*, const char*> cases[] = {
      {"EN", "en_us"}, {"en", "en_us"}, {"", "en_us"}, {"ru", "ru_ru"},
      {"zh-CN", "zh_cn"}, {"pt-BR", "pt_br"}, {"xyz", "xyz_xyz"}, {"de", "de_de"}, {"ru_RU", "ru_ru"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_lang_code(in), out) << in;
}

}  // namespace
}  // namespace quarnel::l10n
