/*
 * Tests share bundles from raw bytes up to the app commands. The BundleValidation tests build zips
 * in memory and hand them straight to validate_share_bundle, which shows what refuses a whole
 * bundle and what costs it single entries. The Bundles fixture adds an app instance with two
 * stored overrides and goes through export, inspect and import on real files. Its tests depend on
 * the order of their steps, since each import changes the store that the next expectation is
 * counted against.
 */
#include "l10n/share.hpp"

#include <gtest/gtest.h>

#include "data_root/blockers/prefill_check.hpp"
#include "l10n/commands.hpp"
#include "l10n/coverage.hpp"
#include "l10n/l10n_test_support.hpp"
#include "support/outside_files.hpp"
#include "util/memory_zip.hpp"

namespace quarnel::l10n {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;
using BE = BundleError;

// Packs the metadata text as it is, valid JSON or not, so a test can reach each stage of the
// checks.
std::string bundle_with(const std::string& metadata, bool pack_mcmeta = true) {
  std::vector<mods::test::JarEntry> entries;
  if (pack_mcmeta) entries.push_back({"pack.mcmeta", "{}"});
  entries.push_back({"quarnel-l10n.json", metadata});
  return mods::test::make_jar(entries);
}

// Wraps the namespaces in an otherwise valid schema 1 document, so what a test sees dropped comes
// from the entries or the namespace names.
std::string metadata(const util::Json& namespaces, const std::string& lang = "ru_ru") {
  return util::Json{{"schema", 1}, {"lang", lang}, {"note", "n"}, {"namespaces", namespaces}}.dump();
}

// The default English "E" has no placeholders, so a value such as "%d" does not match it and makes
// the entry invalid.
util::Json entry(const std::string& value, const std::string& en = "E", const std::string& origin = "manual") {
  return {{"value", value}, {"source_en", en}, {"origin", origin}};
}

// Each case must give its exact error, including the data the error carries.
TEST(BundleValidation, RefusesWholeBundlesInOrder) {
  struct Case {
    const char* name;
    std::string bytes;
    BundleError error;
  };
  // The metadata texts at each limit and one past it, written directly: large JSON values are slow
  // to build.
  auto namespaces_text = [](int n) {
    // Doubled braces are fmt's escape for one brace: i = 0 gives "n0":{"k":["v","E"]}, and later
    // rounds put a comma in front. The final "}}" closes the namespaces and the root.
    std::string out = R"({"schema":1,"lang":"ru_ru","namespaces":{)";
    for (int i = 0; i < n; ++i) out += fmt::format(R"({}"n{}":{{"k":["v","E"]}})", i ? "," : "", i);
    return out + "}}";
  };
  // The flag of NoMetadata tells whether the zip has a pack.mcmeta, which separates an ordinary
  // resource pack from some other zip. A schema written 1.0 is refused although it equals 1, since
  // it must be an integer. A schema too big for 32 bits is reported as 4294967295, and a bad
  // language is reported as it was written, "Ru/ru", not in lower case.
  const Case cases[] = {
      {"not a zip", "PK but not", BE{BE::NotAZip{}}},
      {"plain resource pack", mods::test::make_jar({{"pack.mcmeta", "{}"}}), BE{BE::NoMetadata{true}}},
      {"no pack at all", mods::test::make_jar({{"readme.txt", "x"}}), BE{BE::NoMetadata{false}}},
      {"metadata over 8 MiB", bundle_with(std::string(kBundleMetadataCap + 1, 'x')), BE{BE::MetadataTooLarge{}}},
      // Read whole at the cap: only then does the text fail as JSON.
      {"metadata of 8 MiB", bundle_with(std::string(kBundleMetadataCap, 'x')), BE{BE::SchemaInvalid{}}},
      {"not json", bundle_with("{"), BE{BE::SchemaInvalid{}}},
      {"no schema", bundle_with(R"({"lang":"ru_ru"})"), BE{BE::SchemaInvalid{}}},
      {"fractional schema", bundle_with(R"({"schema":1.0,"lang":"ru_ru"})"), BE{BE::SchemaInvalid{}}},
      {"negative schema", bundle_with(R"({"schema":-1,"lang":"ru_ru"})"), BE{BE::SchemaInvalid{}}},
      {"schema 2", bundle_with(R"({"schema":2,"lang":"ru_ru"})"), BE{BE::SchemaTooNew{2}}},
      {"huge schema", bundle_with(R"({"schema":99999999999,"lang":"ru_ru"})"), BE{BE::SchemaTooNew{4294967295u}}},
      {"wrong shape", bundle_with(R"({"schema":1,"lang":"ru_ru","namespaces":[]})"), BE{BE::SchemaInvalid{}}},
      {"entry of one element", bundle_with(R"({"schema":1,"lang":"ru_ru","namespaces":{"m":{"k":["v"]}}})"),
       BE{BE::SchemaInvalid{}}},
      {"empty lang", bundle_with(R"({"schema":1,"lang":""})"), BE{BE::LangInvalid{""}}},
      {"lang with a slash", bundle_with(R"({"schema":1,"lang":"Ru/ru"})"), BE{BE::LangInvalid{"Ru/ru"}}},
      {"501 namespaces", bundle_with(namespaces_text(501)), BE{BE::TooManyNamespaces{}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = validate_share_bundle(c.bytes);
    // Has to stop the test here, because error() may not be called on a result that holds a value.
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), c.error);
  }
  // Each limit holds at its value.
  EXPECT_TRUE(validate_share_bundle(bundle_with(namespaces_text(500))));
}

// Apart from the table: parsing 100,000 entries is what takes time in this build.
TEST(BundleValidation, TheEntryLimitCountsAllNamespaces) {
  // One entry sits in "a" and n - 1 in "m". For n = 100001 each namespace alone is within the
  // limit and only their sum passes it.
  auto entries_text = [](int n) {
    std::string out = R"({"schema":1,"lang":"ru_ru","namespaces":{"a":{"k":["v","E"]},"m":{)";
    for (int i = 1; i < n; ++i) out += fmt::format(R"({}"k{}":["v","E"])", i > 1 ? "," : "", i);
    return out + "}}}";
  };
  EXPECT_TRUE(validate_share_bundle(bundle_with(entries_text(100000))));
  auto over = validate_share_bundle(bundle_with(entries_text(100001)));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), BE{BE::TooManyEntries{}});
}

// Puts good and bad entries side by side in one bundle, to show that a bad one does not take its
// neighbours with it.
TEST(BundleValidation, DropsAndCountsBadEntriesOnly) {
  const std::string key512(512, 'k');
  const std::string text32k(kBundleTextBytes, 'v');
  // In "good", 6 of 18 entries survive. Texts may hold a tab or a newline, but not a carriage
  // return or the control character U+0085. Keys may not hold control characters, a soft hyphen, a
  // zero width space or a byte order mark, while the isolate U+2066 is allowed. "format" fails
  // because its value has two placeholders and its English one. Origin "auto" is not a known word.
  // "array" is the short form, value then English source, without an origin.
  const util::Json namespaces = {
      {"good",
       {{key512, entry("ok")},
        {key512 + "k", entry("too long key")},
        {"tab", entry("a\tb\nc")},
        {"cr", entry("a\rb")},
        {"c1", entry("a\xC2\x85")},
        {"soft\xC2\xAD", entry("x")},
        {"zw\xE2\x80\x8B", entry("x")},
        {"isolate\xE2\x81\xA6", entry("allowed")},
        {"bom\xEF\xBB\xBF", entry("x")},
        {"ctl\x01", entry("x")},
        {"", entry("x")},
        {"big", entry(text32k)},
        {"bigger", entry(text32k + "v")},
        {"bigger_en", entry("x", text32k + "v")},
        {"auto", entry("x", "E", "auto")},
        {"machine", entry("m", "E", "machine")},
        {"format", entry("%s %s", "one %s")},
        {"array", util::Json::array({"a", "E"})}}},
      {"Upper", {{"k", entry("x")}, {"k2", entry("y")}}},
      {"empty_after", {{"k", entry("%d")}}},
  };
  auto parsed = validate_share_bundle(bundle_with(metadata(namespaces, "RU_ru")));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->lang, "ru_ru");
  std::vector<std::string> kept;
  // The map yields its keys in byte order, so the expected list is sorted and not in the order
  // written above.
  for (const auto& [k, _] : parsed->namespaces.at("good")) kept.push_back(k);
  EXPECT_EQ(kept, (std::vector<std::string>{"array", "big", "isolate\xE2\x81\xA6", key512, "machine", "tab"}));
  // "Upper" fails by its name and "empty_after" loses its one entry, so neither is in the result.
  EXPECT_EQ(parsed->namespaces.size(), 1u);
  // 12 from "good", both entries of "Upper" though their texts are fine, and the "%d" of
  // "empty_after".
  EXPECT_EQ(parsed->invalid, 12u + 2u + 1u);
  EXPECT_EQ(parsed->namespaces.at("good").at("machine").origin, Origin::Machine);
}

// Starts each test with one override in each of two namespaces, alpha and beta, and one known game
// version.
class Bundles : public ::testing::Test, public test::L10nInstance {
 protected:
  Bundles() {
    // Export takes the pack format from the version's own jar. No jar is written for "9.9", which
    // the export test uses as its unknown version.
    write_file(version_jar_path(app.data_root().versions_dir(), "1.21.5"),
               mods::test::make_jar({{"version.json", R"({"pack_version":{"resource_major":71,"resource_minor":0}})"}}));
    // The translation is a Cyrillic letter and the English a Latin one; they look alike but
    // differ, also in the expectations further down.
    EXPECT_TRUE(l10n_set_override(app, "alpha", "ru_ru", "a", "А", "A"));
    EXPECT_TRUE(l10n_set_override(app, "beta", "ru_ru", "b", "Б %s", "B %s"));
  }
  // Gives a path without creating anything, so each test makes the folder first.
  fs::path out(const std::string& name) { return home.path() / "out" / name; }
};

TEST_F(Bundles, ExportWritesAPackThatCarriesItsMetadataAndReplacesTheOldFile) {
  fs::create_directories(out(""));
  write_file(out("share.zip"), "old bundle");
  // The second name stays on the old file's data, so it shows whether that data was touched.
  fs::create_hard_link(out("share.zip"), out("old-link"));
  const std::string note(500, 'n');
  // The arguments are untidy on purpose of the checks below: a short language code, unsorted
  // namespaces, one with nothing stored, and a note over the limit.
  ASSERT_TRUE(l10n_export(app, "1.21.5", "ru", {"beta", "alpha", "nothing"}, note, out("share.zip").string()));
  EXPECT_EQ(read_file(out("old-link")), "old bundle");  // replaced by rename, never truncated in place

  const std::string bytes = read_file(out("share.zip"));
  auto zip = util::MemoryZip::open(bytes);
  ASSERT_TRUE(zip);
  std::vector<std::string> names;
  for (const auto& e : zip->entries()) names.push_back(e.name);
  // The namespaces come out sorted, the one without a store leaves no file, and the metadata is
  // the last entry.
  EXPECT_EQ(names, (std::vector<std::string>{"pack.mcmeta", "assets/alpha/lang/ru_ru.json",
                                             "assets/beta/lang/ru_ru.json", "quarnel-l10n.json"}));
  const std::string meta = zip->read("quarnel-l10n.json")->value();
  // Pins the layout of the metadata: two-space indent, members in alphabetical order, and the full
  // code "ru_ru" for the "ru" that was passed.
  EXPECT_TRUE(meta.starts_with("{\n  \"lang\": \"ru_ru\",\n  \"namespaces\": {\n    \"alpha\": {\n      \"a\": {\n"
                               "        \"origin\": \"manual\",\n        \"source_en\": \"A\",\n        \"value\": \"А\"\n"))
      << meta;
  auto parsed = validate_share_bundle(bytes);
  ASSERT_TRUE(parsed);
  // The export already cut the note from 500 to 300 characters; validation by itself allows up to
  // 1000.
  EXPECT_EQ(parsed->note, std::string(300, 'n'));
  EXPECT_EQ(parsed->namespaces.size(), 2u);

  struct Refusal {
    const char* name;
    std::vector<std::string> namespaces;
    std::string dest;
    std::string mc_version;
    error::ErrorKind kind;
  };
  // Choosing no namespace and choosing one without overrides end in the same error. The reserved
  // name is judged by the file name alone, as its folder is the same as for the others.
  const Refusal refusals[] = {
      {"nothing chosen", {}, out("a.zip").string(), "1.21.5", error::ErrorKind::L10nShareNothingToExport},
      {"nothing stored", {"nothing"}, out("a.zip").string(), "1.21.5", error::ErrorKind::L10nShareNothingToExport},
      {"reserved name", {"alpha"}, out("quarnel-translation-x.zip").string(), "1.21.5",
       error::ErrorKind::L10nShareDestReserved},
      {"unknown version", {"alpha"}, out("a.zip").string(), "9.9", error::ErrorKind::L10nFormatUnknown},
      {"relative", {"alpha"}, "a.zip", "1.21.5", error::ErrorKind::Io},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    auto refused = l10n_export(app, r.mc_version, "ru_ru", r.namespaces, "", r.dest);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), r.kind);
  }
  // Three of the refusals were aimed at this path, so none of them left a file behind.
  EXPECT_FALSE(fs::exists(out("a.zip")));
  // The prefix check is case-sensitive, as the sweep's.
  EXPECT_TRUE(l10n_export(app, "1.21.5", "ru_ru", {"alpha"}, "", out("Quarnel-translation-x.zip").string()));
}

// Runs inspect, then KeepMine once and TakeFile twice on the same bundle; each expected count
// follows from what the step before left in the store.
TEST_F(Bundles, ImportMergesUnderThePolicyAndInspectWritesNothing) {
  fs::create_directories(out(""));
  ASSERT_TRUE(l10n_export(app, "1.21.5", "ru_ru", {"alpha", "beta"}, "line\nbreak\x01", out("b.zip").string()));
  // Here the user has since changed one text and cleared another.
  ASSERT_TRUE(l10n_set_override(app, "alpha", "ru_ru", "a", "Моё", "A"));
  // An empty text removes the override, so the bundle's "b" counts as new and not as a conflict.
  ASSERT_TRUE(l10n_set_override(app, "beta", "ru_ru", "b", "", "B %s"));

  const std::string before = read_file(store::store_path(l10n_dir(), "ru_ru", "alpha"));
  auto summary = l10n_inspect_bundle(app, out("b.zip").string());
  ASSERT_TRUE(summary);
  // One new key from beta and one conflict from alpha. The newline and the control character are
  // gone from the note, with no space put in their place.
  EXPECT_EQ(*summary, (BundleSummary{"ru_ru", "linebreak", 1, 1, 0, {"alpha", "beta"}}));
  EXPECT_EQ(read_file(store::store_path(l10n_dir(), "ru_ru", "alpha")), before);

  auto kept = l10n_import_bundle(app, out("b.zip").string(), ConflictPolicy::KeepMine);
  ASSERT_TRUE(kept);
  // beta's "b" is added, and alpha's "a" keeps the user's text.
  EXPECT_EQ(*kept, (ImportResult{1, 0, 1, 0, "ru_ru"}));
  EXPECT_EQ(store::load(l10n_dir(), "ru_ru", "alpha").entries.at("a").value, "Моё");
  auto taken = l10n_import_bundle(app, out("b.zip").string(), ConflictPolicy::TakeFile);
  ASSERT_TRUE(taken);
  // "b" was added by the import before and is now equal on both sides, so the replaced "a" is all
  // that counts.
  EXPECT_EQ(*taken, (ImportResult{0, 1, 0, 0, "ru_ru"}));
  EXPECT_EQ(store::load(l10n_dir(), "ru_ru", "alpha").entries.at("a").value, "А");
  auto again = l10n_import_bundle(app, out("b.zip").string(), ConflictPolicy::TakeFile);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, (ImportResult{0, 0, 0, 0, "ru_ru"}));

  // A prefill run that is claimed blocks the import, even under a name that has nothing to do with
  // the bundle.
  auto run = data_root::prefill_runs().claim("somewhere");
  ASSERT_TRUE(run);
  auto refused = l10n_import_bundle(app, out("b.zip").string(), ConflictPolicy::TakeFile);
  // Released before the result is checked: a failing ASSERT leaves the test at once and would
  // leave the run claimed.
  data_root::prefill_runs().release("somewhere", run);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), error::ErrorKind::L10nSharePrefillActive);

  write_file(out("plain.zip"), mods::test::make_jar({{"pack.mcmeta", "{}"}}));
  auto plain = l10n_inspect_bundle(app, out("plain.zip").string());
  ASSERT_FALSE(plain);
  // The command wraps the validator's error unchanged, so the user interface can still tell a
  // plain resource pack from other refusals.
  const auto* invalid = plain.error().get<error::variants::L10nShareBundleInvalid>();
  ASSERT_NE(invalid, nullptr);
  EXPECT_EQ(invalid->error, (BE{BE::NoMetadata{true}}));
}

// A bundle picked by the user may be a FIFO, a device or a huge file: each is refused at once, as
// the one Io of the bundle read, and none is held in memory.
TEST_F(Bundles, SpecialAndHugeBundlesAreRefusedWithoutWaitingOrHoldingThem) {
  fs::create_directories(out(""));
  const fs::path fifo = out("pipe.zip");
  quarnel::testing::make_fifo(fifo);
  // 200 MiB in length, well over kBundleFileCap, yet sparse, so it needs next to no disk space.
  quarnel::testing::make_sparse_file(out("huge.zip"), 200ull << 20);
  struct Case {
    fs::path path;
    std::string details;
  };
  const Case cases[] = {
      {fifo, "not a regular file"},
      {out("huge.zip"), "larger than 64 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    // Made before the calls, so the growth measured is theirs. The 32 MiB bound is half the file
    // cap and would be broken by reading the huge file up to that cap.
    quarnel::testing::PeakMemory peak;
    std::optional<Result<BundleSummary>> inspected;
    std::optional<Result<ImportResult>> imported;
    // Opening a FIFO for reading normally waits until something opens it for writing; with no
    // writer, a plain open would hang here.
    ASSERT_TRUE(quarnel::testing::returns_without_writer(fifo, [&] {
      inspected.emplace(l10n_inspect_bundle(app, c.path.string()));
      imported.emplace(l10n_import_bundle(app, c.path.string(), ConflictPolicy::TakeFile));
    }));
    EXPECT_LT(peak.growth_mib(), 32u);
    // A call that wrongly succeeded gives a null pointer, which fails the assertion below instead
    // of asking a successful result for its error.
    for (const Error* failure : {inspected->has_value() ? nullptr : &inspected->error(),
                                 imported->has_value() ? nullptr : &imported->error()}) {
      ASSERT_NE(failure, nullptr);
      const auto* io = failure->get<error::variants::Io>();
      ASSERT_NE(io, nullptr);
      EXPECT_EQ(io->details, c.details);
    }
  }
}

}  // namespace
}  // namespace quarnel::l10n
