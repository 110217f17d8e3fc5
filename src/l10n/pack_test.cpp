/*
 * Checks the generated pack from its bytes up to its place in an instance. The first tests call
 * the builders and the options edits on values in memory; the Apply fixture then runs the l10n
 * commands against an instance on disk and reads the resulting files back. In those tests the
 * order of setup matters: the client jar decides the format, and an options.txt must exist before
 * applying if the pack is to be enabled.
 */
#include "l10n/pack.hpp"

#include <gtest/gtest.h>

#include "instances/store.hpp"
#include "l10n/commands.hpp"
#include "l10n/coverage.hpp"
#include "l10n/l10n_test_support.hpp"
#include "l10n/options_txt.hpp"
#include "l10n/targets.hpp"
#include "process/instance_claims.hpp"
#include "support/outside_files.hpp"
#include "util/memory_zip.hpp"

namespace quarnel::l10n {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// Every entry is marked Origin::Machine, which the revert test relies on when it counts what was
// removed.
NamespaceStore store_of(std::string ns, std::string lang, std::map<std::string, std::string> values) {
  NamespaceStore s;
  s.namespace_ = std::move(ns);
  s.lang = std::move(lang);
  for (auto& [k, val] : values) s.entries[k] = Entry{val, "en", Origin::Machine, 5};
  return s;
}

// Probes both sides of the switch, 64 and 65, with non-zero minor numbers to show that the minor
// is dropped below it and kept from it on.
TEST(PackBytes, McmetaFollowsTheFormatSwitchAt65) {
  EXPECT_EQ(pack_mcmeta({64, 3}, "d"), R"({"pack":{"description":"d","pack_format":64}})");
  EXPECT_EQ(pack_mcmeta({65, 2}, "d"), R"({"pack":{"description":"d","max_format":[65,2],"min_format":[65,2]}})");
  EXPECT_EQ(pack_mcmeta({0, 0}, "d"), std::nullopt);
  // The quote, backslash, newline and byte 0x01 are escaped, while 0x7F and the two-byte é go
  // through unchanged.
  EXPECT_EQ(pack_mcmeta({15, 0}, "q\"\\\n\x01\x7F é"), "{\"pack\":{\"description\":\"q\\\"\\\\\\n\\u0001\x7F é\",\"pack_format\":15}}");
}

// Equal input must give equal bytes, since the apply targets are judged by comparing the installed
// file with a fresh build.
TEST(PackBytes, TheSameOverridesGiveTheSameZip) {
  // The namespaces are deliberately out of order. "alpha" has an empty text, which still ships,
  // and "bad/ns" must be left out because of its slash.
  const std::vector<NamespaceStore> stores = {
      store_of("zeta", "ru_ru", {{"b", "Б"}, {"a", "А \"q\""}}),
      store_of("alpha", "ru_ru", {{"k", ""}}),
      store_of("bad/ns", "ru_ru", {{"k", "x"}}),
  };
  for (const worlds::PackVersion format : {worlds::PackVersion{64, 0}, worlds::PackVersion{65, 1}}) {
    SCOPED_TRACE(format.major);
    // build_pack takes the stores by value, so its filtering and sorting leave this vector intact
    // for the second call.
    auto first = build_pack(stores, "ru_ru", format);
    auto second = build_pack(stores, "ru_ru", format);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
    auto zip = util::MemoryZip::open(*first);
    ASSERT_TRUE(zip);
    std::vector<std::string> names;
    for (const auto& e : zip->entries()) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"pack.mcmeta", "assets/alpha/lang/ru_ru.json", "assets/zeta/lang/ru_ru.json"}));
    EXPECT_EQ(zip->read("pack.mcmeta")->value(), *pack_mcmeta(format, "Quarnel translations (ru_ru)"));
    EXPECT_EQ(zip->read("assets/zeta/lang/ru_ru.json")->value(), R"({"a":"А \"q\"","b":"Б"})");
    EXPECT_EQ(zip->read("assets/alpha/lang/ru_ru.json")->value(), R"({"k":""})");
  }
  // Three separate reasons for no pack: an unusable language code, the format (0, 0), and a single
  // namespace that is filtered out and leaves nothing to ship.
  EXPECT_EQ(build_pack(stores, "ru/ru", {15, 0}), std::nullopt);
  EXPECT_EQ(build_pack(stores, "ru_ru", {0, 0}), std::nullopt);
  EXPECT_EQ(build_pack({store_of("a\\b", "ru_ru", {{"k", "x"}})}, "ru_ru", {15, 0}), std::nullopt);
}

// Each row is parsed, edited once and rendered, and the whole text is compared, so an unwanted
// change to another line or to the line endings fails too.
TEST(OptionsEdits, TouchOnlyTheResourcePackList) {
  struct Case {
    const char* name;
    std::string before;
    bool enable;
    std::string after;
  };
  // In the rows with enable set, the pack added is the de_de one. The row without a final newline
  // expects the new line to be joined with a newline and the text to end without one, as before.
  const Case cases[] = {
      {"crlf kept", "lang:ru_ru\r\nresourcePacks:[\"vanilla\"]\r\n", true,
       "lang:ru_ru\r\nresourcePacks:[\"vanilla\",\"file/quarnel-translation-de_de.zip\"]\r\n"},
      {"mixed endings become crlf", "a:1\nb:2\r\n", true,
       "a:1\r\nb:2\r\nresourcePacks:[\"file/quarnel-translation-de_de.zip\"]\r\n"},
      {"no final newline", "a:1", true, "a:1\nresourcePacks:[\"file/quarnel-translation-de_de.zip\"]"},
      {"empty file", "", true, "resourcePacks:[\"file/quarnel-translation-de_de.zip\"]"},
      {"other language replaced after the user's packs",
       "resourcePacks:[\"vanilla\",\"file/quarnel-translation-fr_fr.zip\",\"file/mine.zip\"]\n", true,
       "resourcePacks:[\"vanilla\",\"file/mine.zip\",\"file/quarnel-translation-de_de.zip\"]\n"},
      {"entry without file/ and another case",
       "resourcePacks:[\"quarnel-translation-fr_fr.zip\",\"file/Quarnel-translation-x.zip\"]\n", false,
       "resourcePacks:[\"file/Quarnel-translation-x.zip\"]\n"},
      {"two lines: read the last, write both", "resourcePacks:[\"a\"]\nresourcePacks:[\"b\"]\n", true,
       "resourcePacks:[\"b\",\"file/quarnel-translation-de_de.zip\"]\nresourcePacks:[\"b\",\"file/quarnel-translation-de_de.zip\"]\n"},
      {"byte-order mark kept", "\xEF\xBB\xBFresourcePacks:[]\nx:y\n", true,
       "\xEF\xBB\xBFresourcePacks:[\"file/quarnel-translation-de_de.zip\"]\nx:y\n"},
      {"disable without a line changes nothing", "a:1\r\n", false, "a:1\r\n"},
      {"disable replaces an unreadable list", "resourcePacks:not json\n", false, "resourcePacks:[]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = instances::OptionsLines::parse(c.before);
    // The file name is passed bare; enable_pack_edit puts "file/" in front of it.
    if (c.enable) enable_pack_edit(doc, "quarnel-translation-de_de.zip");
    else disable_packs_edit(doc);
    EXPECT_EQ(doc.render(), c.after);
  }
}

// An instance "inst" on 1.20.1 with no client jar. Until a test calls client_jar its format is
// unknown, and applying is refused.
class Apply : public ::testing::Test, public test::L10nInstance {
 protected:
  Apply() {
    instances::InstanceFile record;
    record.id = "inst";
    record.name = "Inst";
    record.mc_version = "1.20.1";
    // EXPECT rather than ASSERT, because a fatal assertion returns from the function and cannot be
    // used in a constructor.
    EXPECT_TRUE(instances::store_instance_file(app.data_root(), record));
  }
  // Writes a jar holding just version.json at the path where instance_format looks for version
  // 1.20.1, so the given JSON sets the pack format.
  void client_jar(const std::string& version_json) {
    write_file(version_jar_path(app.data_root().versions_dir(), "1.20.1"),
               mods::test::make_jar({{"version.json", version_json}}));
  }
  fs::path pack(const std::string& code) { return game_dir() / "resourcepacks" / pack_file_name(code); }
};

// Walks one instance through two languages and back to none, with the player's own packs present
// throughout.
TEST_F(Apply, PlacesEnablesReplacesAndRemovesThePack) {
  // The object form carries two numbers; the resource one, 15, is what the build further down is
  // compared with.
  client_jar(R"({"pack_version":{"resource":15,"data":12}})");
  ASSERT_TRUE(l10n_set_override(app, "mod", "de_de", "k", "Wert", "Value"));
  ASSERT_TRUE(l10n_set_override(app, "mod", "fr_fr", "k", "Valeur", "Value"));
  write_file(game_dir() / "options.txt", "lang:de_de\r\nresourcePacks:[\"vanilla\",\"file/mine.zip\"]\r\n");

  // The short form "fr" is accepted here and "de-DE" below, where the checks show it lands on the
  // de_de pack.
  auto fr = l10n_apply(app, "inst", "fr");
  ASSERT_TRUE(fr) << fr.error().message();
  EXPECT_TRUE(*fr);
  auto de = l10n_apply(app, "inst", "de-DE");
  ASSERT_TRUE(de && *de);
  // Applying German swept the French pack, so one generated pack remains.
  EXPECT_FALSE(fs::exists(pack("fr_fr")));
  // The French entry is gone, the two other packs keep their order, the German one comes last and
  // the CRLF endings survive.
  EXPECT_EQ(read_file(game_dir() / "options.txt"),
            "lang:de_de\r\nresourcePacks:[\"vanilla\",\"file/mine.zip\",\"file/quarnel-translation-de_de.zip\"]\r\n");
  EXPECT_EQ(pack_state(dir(), "de_de"), PackState::Enabled);
  // The installed file equals a fresh build byte for byte, which holds only because building is
  // repeatable.
  EXPECT_EQ(read_file(pack("de_de")), *build_pack_for_lang(l10n_dir(), "de_de", {15, 0}));

  // Nothing left to ship: the pack and its entry go.
  ASSERT_TRUE(l10n_set_override(app, "mod", "de_de", "k", "", "Value"));
  auto none = l10n_apply(app, "inst", "de_de");
  ASSERT_TRUE(none);
  // Success with false: the command worked, but options.txt lists no generated pack.
  EXPECT_FALSE(*none);
  EXPECT_FALSE(fs::exists(pack("de_de")));
  // The text is exactly what the test wrote before the first apply.
  EXPECT_EQ(read_file(game_dir() / "options.txt"), "lang:de_de\r\nresourcePacks:[\"vanilla\",\"file/mine.zip\"]\r\n");
}

// Runs through the gate's outcomes in turn on one instance, by replacing the client jar between
// calls.
TEST_F(Apply, RefusesUnknownFormatsAndNeverCreatesOptions) {
  ASSERT_TRUE(l10n_set_override(app, "mod", "de_de", "k", "Wert", "Value"));
  // No client jar has been written yet, so there is nothing to read a format from.
  auto unknown = l10n_apply(app, "inst", "de_de");
  ASSERT_FALSE(unknown);
  // Fatal, because the next line dereferences the same pointer.
  ASSERT_NE(unknown.error().get<error::variants::L10nFormatUnknown>(), nullptr);
  EXPECT_EQ(unknown.error().get<error::variants::L10nFormatUnknown>()->mc_version, "1.20.1");
  // The plain number form. Format 3 is refused as too old and format 4 below is accepted, so the
  // two calls sit on either side of the limit.
  client_jar(R"({"pack_version":3})");
  auto old = l10n_apply(app, "inst", "de_de");
  ASSERT_FALSE(old);
  EXPECT_NE(old.error().get<error::variants::L10nFormatTooOld>(), nullptr);
  // Neither refusal got as far as installing anything.
  EXPECT_FALSE(fs::exists(game_dir() / "resourcepacks"));

  client_jar(R"({"pack_version":4})");
  auto awaiting = l10n_apply(app, "inst", "de_de");
  ASSERT_TRUE(awaiting);
  // The pack is in place, yet the answer is false because there was no options.txt to list it in.
  EXPECT_FALSE(*awaiting);
  EXPECT_FALSE(fs::exists(game_dir() / "options.txt"));
  EXPECT_EQ(pack_state(dir(), "de_de"), PackState::PresentAwaitingLaunch);

  // Held by another maintenance operation: options.txt is not read.
  write_file(game_dir() / "options.txt", "a:1\n");
  // The claim lives in this variable until the test ends, so the update below finds the instance
  // taken.
  auto held = process::claim_instance_write("inst");
  ASSERT_TRUE(held);
  auto busy = update_atomically(game_dir(), "inst", disable_packs_edit);
  ASSERT_FALSE(busy);
  EXPECT_NE(busy.error().get<error::variants::InstanceBusy>(), nullptr);
}

// Reverting must remove the machine entries, spare the manual one and bring the installed pack up
// to date in the same call.
TEST_F(Apply, RevertMachineKeepsManualEntriesAndRebuilds) {
  client_jar(R"({"pack_version":15})");
  NamespaceStore s = store_of("mod", "de_de", {{"m1", "a"}, {"m2", "b"}});
  s.entries["hand"] = Entry{"c", "C", Origin::Manual, 1};
  // save returns something that tests false on success, hence the inverted assertion.
  ASSERT_FALSE(store::save(l10n_dir(), s));
  write_file(game_dir() / "options.txt", "");
  auto removed = l10n_revert_machine(app, "inst", "de_de", "mod");
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, 2u);
  EXPECT_EQ(store::load(l10n_dir(), "de_de", "mod").entries.size(), 1u);
  // The test itself never applies the pack, so this file can only come from the revert command.
  const std::string bytes = read_file(pack("de_de"));
  auto zip = util::MemoryZip::open(bytes);
  ASSERT_TRUE(zip);
  EXPECT_EQ(zip->read("assets/mod/lang/de_de.json")->value(), R"({"hand":"c"})");
  auto again = l10n_revert_machine(app, "inst", "de_de", "mod");
  ASSERT_TRUE(again);
  // With no machine entries left a second revert succeeds and reports zero.
  EXPECT_EQ(*again, 0u);
}

}  // namespace
}  // namespace quarnel::l10n

namespace quarnel::l10n {
namespace {

// The gate decides first: an enabled pack is still NotApplicable when the format is unknown. A
// pack that matches but is not enabled counts as NotApplied, and an enabled pack where none is
// expected counts as Outdated.
TEST(ApplyTargets, TheStateTable) {
  using S = ApplyTargetState;
  struct Case {
    bool present;
    ApplyGate gate;
    bool expected;
    PackState pack;
    bool equal;
    S state;
  };
  const Case cases[] = {
      {false, ApplyGate::Ready, true, PackState::NotApplied, false, S::NotApplied},
      {false, ApplyGate::TooOld, false, PackState::NotApplied, false, S::NotApplicable},
      {true, ApplyGate::UnknownFormat, false, PackState::Enabled, false, S::NotApplicable},
      {true, ApplyGate::Ready, false, PackState::Enabled, false, S::Outdated},
      {true, ApplyGate::Ready, true, PackState::PresentNotEnabled, true, S::NotApplied},
      {true, ApplyGate::Ready, true, PackState::Enabled, true, S::Current},
      {true, ApplyGate::Ready, true, PackState::Enabled, false, S::Outdated},
  };
  for (const auto& c : cases) EXPECT_EQ(target_state(c.present, c.gate, c.expected, c.pack, c.equal), c.state);
}

// Follows one instance from NotApplied through Current to Outdated, then looks at it from another
// language.
TEST_F(Apply, TargetsCompareThePackOnDiskWithAFreshBuild) {
  client_jar(R"({"pack_version":15})");
  add_jar("mod.jar", {{"assets/mod/lang/en_us.json", R"({"k":"Value"})"}});
  ASSERT_TRUE(l10n_set_override(app, "mod", "de_de", "k", "Wert", "Value"));
  write_file(game_dir() / "options.txt", "");
  auto before = l10n_apply_targets(app, "de");
  ASSERT_TRUE(before);
  ASSERT_EQ(before->size(), 1u);
  // An override exists and can be applied, but no pack has been installed yet.
  EXPECT_EQ((*before)[0].state, ApplyTargetState::NotApplied);
  EXPECT_TRUE((*before)[0].covered && (*before)[0].actionable);

  ASSERT_TRUE(l10n_apply(app, "inst", "de_de"));
  auto current = l10n_apply_targets(app, "de_de");
  ASSERT_TRUE(current);
  EXPECT_EQ((*current)[0].state, ApplyTargetState::Current);
  EXPECT_FALSE((*current)[0].candidate);

  // This changes the stored text and not the installed zip, so a fresh build now differs from the
  // file on disk.
  ASSERT_TRUE(l10n_set_override(app, "mod", "de_de", "k", "Neu", "Value"));
  auto outdated = l10n_apply_targets(app, "de_de");
  ASSERT_TRUE(outdated);
  EXPECT_EQ((*outdated)[0].state, ApplyTargetState::Outdated);
  EXPECT_TRUE((*outdated)[0].candidate);
  auto other = l10n_apply_targets(app, "fr_fr");
  ASSERT_TRUE(other);
  // Asked about French, the instance reports the German pack it carries, and it is not covered,
  // having no French overrides.
  EXPECT_EQ((*other)[0].applied_other_lang, "de_de");
  EXPECT_FALSE((*other)[0].covered);
  EXPECT_FALSE(l10n_apply_targets(app, ".."));
}

// Coverage and targets must judge oversized files without loading them into memory.
TEST_F(Apply, HugePlantedFilesAreNotHeld) {
  client_jar(R"({"pack_version":15})");
  add_jar("mod.jar", {{"assets/mod/lang/en_us.json", R"({"k":"Value"})"}});
  ASSERT_TRUE(l10n_set_override(app, "mod", "de_de", "k", "Wert", "Value"));
  // 2560 shifted left by 20 is 2.5 GiB, far above kOptionsCap at 16 MiB. The file is sparse, so it
  // takes little real disk space.
  testing::make_sparse_file(game_dir() / "options.txt", 2560ull << 20, "resourcePacks:[]\n");
  testing::make_sparse_file(game_dir() / "resourcepacks" / "quarnel-translation-de_de.zip", 2560ull << 20, "PK");
  // Created after the files and before the two calls, so the limit of 32 MiB covers both calls
  // together.
  testing::PeakMemory peak;
  auto coverage = l10n_coverage(app, "inst", "de_de");
  auto targets = l10n_apply_targets(app, "de_de");
  EXPECT_LT(peak.growth_mib(), 32u);
  ASSERT_TRUE(coverage) << coverage.error().message();
  EXPECT_EQ(coverage->pack_state, PackState::PresentAwaitingLaunch);  // an options.txt that is not the game's
  ASSERT_TRUE(targets) << targets.error().message();
  ASSERT_EQ(targets->size(), 1u);
  EXPECT_EQ((*targets)[0].state, ApplyTargetState::NotApplied);  // the pack is there, not enabled
}

}  // namespace
}  // namespace quarnel::l10n
