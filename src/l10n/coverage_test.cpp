/*
 * Checks the coverage report, the on-disk scan cache, the apply gate and the pack state against
 * jars and option files written to temporary folders. The Coverage tests share a fixture built
 * anew for each test, so every one starts with the same three jars, no scan cache and no
 * overrides. A test that wants warm behaviour must therefore call compute_coverage once to fill
 * the cache before it measures anything. The later tests need no instance: they use their own
 * temporary folder and mostly walk a table of cases.
 */
#include "l10n/coverage.hpp"

#include <gtest/gtest.h>

#include "diag/log_capture.hpp"
#include "l10n/commands.hpp"
#include "l10n/l10n_test_support.hpp"
#include "l10n/store.hpp"
#include "util/ascii.hpp"

namespace quarnel::l10n {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// Each value is the prefix followed by its own key, so key "k0" with prefix "E" gives
// {"k0":"Ek0"}.
std::string lang_json(const std::vector<std::string>& keys, const std::string& prefix) {
  util::Json j = util::Json::object();
  for (const auto& k : keys) j[k] = prefix + k;
  return j.dump();
}

// Numbers from 0, so two calls with one stem overlap: keys("k", 4) is k0 to k3, the first four of
// keys("k", 10). The fixture relies on this to make a partial translation.
std::vector<std::string> keys(const std::string& stem, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(stem + std::to_string(i));
  return out;
}

// Adds to whatever the store already holds for this language and namespace, because it loads
// before it saves. It returns void since ASSERT_FALSE needs that; a failed assertion leaves only
// this helper, and the calling test goes on.
void put_override(const fs::path& l10n_dir, const std::string& lang, const std::string& ns,
                  const std::vector<std::string>& overridden) {
  NamespaceStore s = store::load(l10n_dir, lang, ns);
  for (const auto& k : overridden) s.entries[k] = Entry{"", "en", Origin::Manual, 1};
  ASSERT_FALSE(store::save(l10n_dir, s));
}

// The L10nInstance base is complete before the constructor body runs, so the app and the empty
// mods folder exist by the time the jars are added.
class Coverage : public ::testing::Test, public test::L10nInstance {
 protected:
  Coverage() {
    // The Russian file translates k0 to k3 and adds z0 to z2, which no English file has and which
    // must not raise the count.
    auto ru = keys("k", 4);
    for (auto extra : {"z0", "z1", "z2"}) ru.push_back(extra);
    add_jar("one.jar", {{"assets/x/lang/en_us.json", lang_json(keys("k", 10), "E")},
                        {"assets/x/lang/EN_US.lang", "only=counted once"},
                        {"assets/x/lang/ru_ru.json", lang_json(ru, "R")}});
    // Ships the same namespace x with other keys, so x has to be summed over two jars. Namespace y
    // comes without an English file: it offers a language code but has no keys to count against.
    add_jar("two.jar", {{"assets/x/lang/en_us.json", lang_json(keys("j", 6), "E")},
                        {"assets/y/lang/fr_fr.json", lang_json({"a"}, "F")}});
    // The only jar with German. If disabled jars were scanned, de_de would show up among the
    // available codes.
    add_jar("off.jar.disabled", {{"assets/off/lang/en_us.json", lang_json({"a"}, "E")},
                                 {"assets/off/lang/de_de.json", lang_json({"a"}, "D")}});
  }
  CoverageInputs inputs(std::string lang) {
    // The fifth field, mc_version, stays empty, so no client jar can supply a resource format and
    // the gate ends as UnknownFormat.
    return {dir(), scan_cache_path(l10n_dir()), l10n_dir(), app.data_root().versions_dir(), "", std::move(lang)};
  }
};

TEST_F(Coverage, CountsEnabledJarsAndTheOverridesTheModDoesNotTranslate) {
  // k1 and k2 the mod translates itself; "absent" is no English key.
  put_override(l10n_dir(), "ru_ru", "x", {"k1", "k2", "k5", "k6", "absent"});
  auto report = compute_coverage(inputs("ru_ru"));
  ASSERT_TRUE(report) << report.error().message();
  // 16 is k0 to k9 plus j0 to j5, and 4 is k0 to k3. Of the five overrides only k5 and k6 count:
  // k1 and k2 are already in the 4, and counting them again would overstate the result. Namespace
  // y gets no row.
  EXPECT_EQ(report->namespaces, (std::vector<NamespaceCoverage>{{"x", 16, 4, 2}}));
  EXPECT_EQ(report->percent, 37u);  // 6 of 16, rounded down
  // The list is sorted and includes fr_fr although its namespace has no English file.
  EXPECT_EQ(report->available_codes, (std::vector<std::string>{"en_us", "fr_fr", "ru_ru"}));
  EXPECT_EQ(report->apply_gate, ApplyGate::UnknownFormat);
  EXPECT_EQ(report->pack_state, PackState::NotApplied);

  // The cache keeps the jars' own counts, without overrides, under the lower-cased SHA-1.
  const ScanCache cache = load_scan_cache(scan_cache_path(l10n_dir()));
  // One entry for each enabled jar; the disabled one is not scanned.
  ASSERT_EQ(cache.size(), 2u);
  for (const auto& [key, scan] : cache) {
    EXPECT_TRUE(key.starts_with("ru_ru/")) << key;
    EXPECT_EQ(util::ascii_lower(key), key);
    for (const auto& r : scan.namespaces) EXPECT_EQ(r.overridden, 0u);
  }
}

TEST_F(Coverage, AWarmCallOpensNoJarUnlessItsNamespacesHoldOverrides) {
  ASSERT_TRUE(compute_coverage(inputs("de_de")));
  const std::string cache_text = read_file(scan_cache_path(l10n_dir()));
  // The counter covers the whole process, and other tests raise it too, so only the difference
  // from a snapshot means anything.
  auto opens = jar_opens();
  auto warm = compute_coverage(inputs("de_de"));
  ASSERT_TRUE(warm);
  EXPECT_EQ(jar_opens(), opens);
  EXPECT_EQ(warm->namespaces, (std::vector<NamespaceCoverage>{{"x", 16, 0, 0}}));
  // A renamed jar with the same bytes still hits.
  fs::rename(mods_dir() / "two.jar", mods_dir() / "renamed.jar");
  // The cache key is built from the language and the SHA-1 of the jar's bytes, so the file name
  // plays no part in the lookup.
  ASSERT_TRUE(compute_coverage(inputs("de_de")));
  EXPECT_EQ(jar_opens(), opens);

  // k0 comes from one.jar and j0 from two.jar. The cached rows hold counts, not keys, so judging
  // an override takes the jar's own key lists, and that means opening it again.
  put_override(l10n_dir(), "de_de", "x", {"k0", "j0"});
  opens = jar_opens();
  auto touched = compute_coverage(inputs("de_de"));
  ASSERT_TRUE(touched);
  EXPECT_EQ(jar_opens() - opens, 2u);  // both jars ship x
  EXPECT_EQ(touched->namespaces, (std::vector<NamespaceCoverage>{{"x", 16, 0, 2}}));
  // Were override counts written back, a later removal of the override would leave a stale number
  // in the cache.
  EXPECT_EQ(read_file(scan_cache_path(l10n_dir())), cache_text);  // cached rows never hold overrides
}

TEST_F(Coverage, ABrokenJarIsLoggedAndNotCachedAndABrokenCacheIsReplaced) {
  write_file(mods_dir() / "bad.jar", "not a zip");
  // Written before the call, so the load meets broken JSON, treats the cache as empty and scans
  // again.
  write_file(scan_cache_path(l10n_dir()), "{ not json");
  diag::LogCapture log;
  auto report = compute_coverage(inputs("ru_ru"));
  ASSERT_TRUE(report);
  // The one row is x from the two good jars; the bad jar costs a log line, not the whole report.
  EXPECT_EQ(report->namespaces.size(), 1u);
  bool logged = false;
  for (const auto& line : log.lines())
    logged |= line.starts_with("[l10n] scan failed for bad.jar: Unexpected response from local jar: ");
  EXPECT_TRUE(logged);
  // Two entries, not three: a failed scan is not stored, so the next call tries that jar again.
  EXPECT_EQ(load_scan_cache(scan_cache_path(l10n_dir())).size(), 2u);
}

TEST_F(Coverage, TheCommandNormalisesTheLanguageAndFollowsTheInterfaceSetting) {
  auto ru = l10n_coverage(app, "inst", "ru");
  auto ru_ru = l10n_coverage(app, "inst", "ru_RU");
  auto fallback = l10n_coverage(app, "inst", "");  // no app.json: the default language, ru
  ASSERT_TRUE(ru && ru_ru && fallback);
  // "ru" and "ru_RU" both become the game code ru_ru, so the whole reports match, not just the
  // language.
  EXPECT_EQ(*ru, *ru_ru);
  EXPECT_EQ(*fallback, *ru);
  EXPECT_EQ(ru->lang, "ru_ru");
  // An instance id that climbs out of the instances folder is refused with an error.
  EXPECT_FALSE(l10n_coverage(app, "../x", "ru"));

  // Leaves an empty mods folder, not a missing one. With no English keys the total is 0, and the
  // result is fixed at 100 percent. The requested language is listed even though no jar ships it.
  fs::remove_all(mods_dir());
  fs::create_directories(mods_dir());
  auto empty = l10n_coverage(app, "inst", "de");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->percent, 100u);
  EXPECT_TRUE(empty->namespaces.empty());
  EXPECT_EQ(empty->available_codes, (std::vector<std::string>{"de_de"}));
}

TEST_F(Coverage, NamespaceKeysMergeEnabledJarsAndListOrphans) {
  // k0 is an English key, so its override adds no row; "gone" is in no English file and becomes
  // the orphan.
  put_override(l10n_dir(), "ru_ru", "x", {"k0", "gone"});
  auto rows = l10n_namespace_keys(app, "inst", "x", "ru_ru");
  ASSERT_TRUE(rows);
  // Unlike the coverage count of 16, this listing also takes in the key "only" from EN_US.lang.
  // The mod's own extra keys z0 to z2 get no row.
  ASSERT_EQ(rows->size(), 18u);  // 10 + 6 + 1 English keys (every en_us file merges) and the orphan
  EXPECT_EQ(rows->front().key, "gone");
  EXPECT_EQ(rows->front().state, KeyState::Orphan);
  auto only = l10n_namespace_keys(app, "inst", "nobody", "ru_ru");
  ASSERT_TRUE(only);
  EXPECT_TRUE(only->empty());
  // The language ".." would point outside the store's folder, so the call succeeds but yields no
  // override values.
  auto unsafe = l10n_namespace_keys(app, "inst", "x", "..");
  ASSERT_TRUE(unsafe);
  for (const auto& r : *unsafe) EXPECT_FALSE(r.override_value);
}

TEST(ScanCacheFile, ReadsItsRulesAndWritesTheFixedLayout) {
  // A missing "codes" reads as an empty list, while a missing "namespaces" in the next check
  // rejects the text.
  EXPECT_EQ(parse_scan_cache(R"({"entries":{"ru_ru/ab":{"namespaces":[]}}})")->at("ru_ru/ab").codes.size(), 0u);
  EXPECT_FALSE(parse_scan_cache(R"({"entries":{"ru_ru/ab":{"codes":[]}}})"));
  // One bad count rejects the whole cache, not just its entry. That costs a rescan but never mixes
  // good and bad rows.
  EXPECT_FALSE(parse_scan_cache(
      R"({"entries":{"a":{"namespaces":[{"namespace":"x","totalKeys":-1,"fromMod":0,"overridden":0}]}}})"));
  // A repeated key is an error here, unlike in language files, where the last value wins.
  EXPECT_FALSE(parse_scan_cache(R"({"entries":{"a":{"namespaces":[]},"a":{"namespaces":[]}}})"));
  // Text without "entries" is valid and gives an empty cache.
  EXPECT_TRUE(parse_scan_cache(R"({"other":1})"));

  testing::TempDir dir;
  const fs::path file = dir.path() / "l10n" / "scan-cache.json";
  // Both saves land on ru_ru/abcdef, since the SHA-1 is lower-cased for the key. The second
  // replaces the first, so fromMod ends as 2 in a single entry. The l10n folder does not exist yet
  // and is created by the save.
  save_scan_results(file, "ru_ru", {{"ABCDEF", CachedJarScan{{"en_us"}, {{"x", 3, 1, 0}}}}});
  save_scan_results(file, "ru_ru", {{"abcdef", CachedJarScan{{"en_us", "ru_ru"}, {{"x", 3, 2, 0}}}}});
  EXPECT_EQ(read_file(file),
            "{\n  \"entries\": {\n    \"ru_ru/abcdef\": {\n      \"codes\": [\n        \"en_us\",\n        \"ru_ru\"\n"
            "      ],\n      \"namespaces\": [\n        {\n          \"namespace\": \"x\",\n          \"totalKeys\": 3,\n"
            "          \"fromMod\": 2,\n          \"overridden\": 0\n        }\n      ]\n    }\n  }\n}");

  // An unwritable folder costs one log line per update and nothing else.
  write_file(dir.path() / "blocked", "file, not folder");
  diag::LogCapture log;
  // The parent "blocked" is a regular file, so the cache cannot be created beneath it and the save
  // has to fail.
  save_scan_results(dir.path() / "blocked" / "scan-cache.json", "ru_ru", {{"a", {}}});
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(log.lines()[0].starts_with("[l10n] scan cache save failed ("));
}

TEST(ClientJar, TheResourceFormatComesFromVersionJsonAlone) {
  struct Case {
    const char* version_json;
    worlds::PackVersion format;
    ApplyGate gate;
  };
  // Major 4 is the lowest that is Ready here, 3 is TooOld, and {0, 0} stands for no known format.
  // 4294967296 is one more than 32 bits can hold and is refused, not wrapped to 0. A negative or
  // fractional resource_major is passed over in favour of "resource", and data numbers never stand
  // in for a resource format.
  const Case cases[] = {
      {R"({"pack_version":4})", {4, 0}, ApplyGate::Ready},
      {R"({"pack_version":3})", {3, 0}, ApplyGate::TooOld},
      {R"({"pack_version":{"resource":15,"data":12}})", {15, 0}, ApplyGate::Ready},
      {R"({"pack_version":{"resource_major":69,"resource_minor":0,"data_major":88,"data_minor":0}})", {69, 0}, ApplyGate::Ready},
      {R"({"pack_version":{"resource_major":34,"resource_minor":1}})", {34, 1}, ApplyGate::Ready},
      {R"({"pack_version":{"resource_major":69}})", {69, 0}, ApplyGate::Ready},
      {R"({"pack_version":{"resource_major":4294967296}})", {0, 0}, ApplyGate::UnknownFormat},
      {R"({"pack_version":{"resource_major":-1,"resource":9}})", {9, 0}, ApplyGate::Ready},
      {R"({"pack_version":{"resource_major":1.5,"resource":9}})", {9, 0}, ApplyGate::Ready},
      {R"({"pack_version":{"data_major":3}})", {0, 0}, ApplyGate::UnknownFormat},
      {R"({"id":"1.12.2"})", {0, 0}, ApplyGate::UnknownFormat},
      {"not json", {0, 0}, ApplyGate::UnknownFormat},
  };
  testing::TempDir dir;
  const fs::path versions = dir.path() / "versions";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version_json);
    // Every case overwrites the same jar path, so each read has to reflect the file as it is now.
    write_file(version_jar_path(versions, "1.20.1"),
               mods::test::make_jar({{"version.json", c.version_json}, {"assets/minecraft/x", "x"}}));
    EXPECT_EQ(worlds::from_client_jar_path(version_jar_path(versions, "1.20.1")), c.format);
    EXPECT_EQ(apply_gate(worlds::from_client_jar_path(version_jar_path(versions, "1.20.1"))), c.gate);
  }
  EXPECT_EQ(version_jar_path(versions, "1.20.1"), versions / "1.20.1" / "1.20.1.jar");
  EXPECT_EQ(worlds::from_client_jar_path(versions / "absent.jar"), (worlds::PackVersion{0, 0}));
  // Only a version.json at the root of the archive counts, not one in a folder.
  write_file(versions / "nested.jar", mods::test::make_jar({{"sub/version.json", R"({"pack_version":9})"}}));
  EXPECT_EQ(worlds::from_client_jar_path(versions / "nested.jar"), (worlds::PackVersion{0, 0}));
  // Only {0, 0} is unknown: a zero major with a nonzero minor counts as a real, old format.
  EXPECT_EQ(apply_gate({0, 1}), ApplyGate::TooOld);
  EXPECT_EQ(apply_gate({1, 0}), ApplyGate::TooOld);
}

TEST(PackStates, FollowThePackFileAndTheOptionsList) {
  struct Case {
    const char* name;
    bool pack;
    std::optional<std::string> options;
    PackState state;
  };
  // The file decides first: without it the state is NotApplied whatever the options say. With it,
  // missing or undecodable options mean awaiting launch. The list matches with or without the
  // "file/" prefix and for a pack of another language, but the name is case-sensitive.
  const Case cases[] = {
      {"nothing", false, {}, PackState::NotApplied},
      {"never launched", true, {}, PackState::PresentAwaitingLaunch},
      {"dropped by an update", true, "resourcePacks:[\"vanilla\"]\n", PackState::PresentNotEnabled},
      {"listed", true, "resourcePacks:[\"vanilla\",\"file/quarnel-translation-ru_ru.zip\"]\n", PackState::Enabled},
      {"another language listed", true, "resourcePacks:[\"quarnel-translation-de_de.zip\"]\n", PackState::Enabled},
      {"listed but no file", false, "resourcePacks:[\"file/quarnel-translation-ru_ru.zip\"]\n", PackState::NotApplied},
      {"case differs", true, "resourcePacks:[\"file/Quarnel-translation-ru_ru.zip\"]\n", PackState::PresentNotEnabled},
      {"options not text", true, "resourcePacks:[\"\xFF\"]", PackState::PresentAwaitingLaunch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so no pack or options file carries over to the next.
    testing::TempDir dir;
    if (c.pack) write_file(dir.path() / ".minecraft" / "resourcepacks" / "quarnel-translation-ru_ru.zip", "zip");
    if (c.options) write_file(dir.path() / ".minecraft" / "options.txt", *c.options);
    EXPECT_EQ(pack_state(dir.path(), "ru_ru"), c.state);
  }
  // A folder bearing the pack's name is not a pack file.
  testing::TempDir folder;
  fs::create_directories(folder.path() / ".minecraft" / "resourcepacks" / "quarnel-translation-ru_ru.zip");
  EXPECT_EQ(pack_state(folder.path(), "ru_ru"), PackState::NotApplied);
}

}  // namespace
}  // namespace quarnel::l10n
