// Jar facts read from jars built at test time, the jar-scan cache file, and the pre-flight over
// an instance's mods folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "diag/log_capture.hpp"
#include "mods/compat/jar_scan_cache.hpp"
#include "mods/compat/pack_completion_status.hpp"
#include "mods/compat/preflight_facts.hpp"
#include "mods/compat/violations.hpp"
#include "mods/installed/installed_hashes.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/local/compat_scan.hpp"
#include "mods/local/probes.hpp"
#include "mods/mods_test_support.hpp"
#include "support/temp_dir.hpp"
#include "util/record_reader.hpp"

namespace quarnel::mods::compat {
namespace {

namespace fs = std::filesystem;
using instances::LoaderKind;
using test::make_jar;

// The same bytes serve several tests. Under NeoForge the wish for beta 2 or later raises no
// finding, even with beta 1.5 in the folder, because it stands in fabric.mod.json.
const std::string kFabric = make_jar({{"fabric.mod.json",
                                       R"({"id":"alpha","version":"1.0","name":"Alpha",)"
                                       R"("depends":{"minecraft":"~1.20.1","beta":">=2"}})"}});
const std::string kQuilt = make_jar({{"quilt.mod.json",
                                      R"({"quilt_loader":{"id":"qmod","version":"3.0","depends":["beta"]}})"}});
// Provides beta 1.5, the version the other jars' demands on beta are measured against. The same
// bytes are also packed inside kNested.
const std::string kForge = make_jar({{"META-INF/mods.toml",
                                      "[[mods]]\nmodId=\"beta\"\nversion=\"1.5\"\n"
                                      "[[dependencies.beta]]\nmodId=\"minecraft\"\nversionRange=\"[1.20,1.21)\"\n"}});
// The range [2,) starts at 2 with no upper end, so beta 1.5 falls outside it. This is the one
// demand in the folder test that can fail under NeoForge.
const std::string kNeo = make_jar({{"META-INF/neoforge.mods.toml",
                                    "[[mods]]\nmodId=\"neo\"\nversion=\"2.0\"\n"
                                    "[[dependencies.neo]]\nmodId=\"beta\"\ntype=\"required\"\nversionRange=\"[2,)\"\n"}});
const std::string kLegacy = make_jar({{"mcmod.info",
                                       R"([{"modid":"old","version":"1.0","mcversion":"1.12.2","name":"Old"}])"}});
// One jar lies directly in META-INF/jars and one a folder deeper. The readers are expected to
// report the first and pass over the second, so qmod must not show up among the nested mods.
const std::string kNested = make_jar({{"fabric.mod.json", R"({"id":"outer","version":"1"})"},
                                      {"META-INF/jars/beta.jar", kForge},
                                      {"META-INF/jars/deeper/skip.jar", kQuilt}});

// A descriptor that inflates past its bound from a few kilobytes.
std::string zip_bomb() { return make_jar({{"fabric.mod.json", std::string(9u << 20, ' ') + "{}"}}); }

// Flattens each mod to id@version, with a dash where no version is known, so that a mismatch
// prints readably. Order is kept, so callers compare order as well.
std::vector<std::string> ids(const std::vector<ProvidedMod>& mods) {
  std::vector<std::string> out;
  for (const auto& m : mods) out.push_back(m.mod_id + "@" + m.version.value_or("-"));
  return out;
}

TEST(JarFacts, BoundedInflation) {
  EXPECT_TRUE(local::read_jar_descriptor(kFabric));
  EXPECT_FALSE(local::read_jar_descriptor(zip_bomb()));
  EXPECT_EQ(ids(local::read_jar_in_jar_provided(kNested)), std::vector<std::string>{"beta@1.5"});
  // The nested entry is 64 MiB plus one byte, or 67108865 bytes, just past a 64 MiB bound.
  const std::string huge_nested = make_jar({{"fabric.mod.json", R"({"id":"outer"})"},
                                            {"META-INF/jarjar/huge.jar", std::string((64u << 20) + 1, '\0')}});
  // The two readers report the same oversized entry differently: this one fails, while
  // read_jar_in_jar_provided gives an empty list. A caller that must tell "nothing nested" from
  // "could not look" needs the failing one.
  EXPECT_FALSE(local::read_nested_provided(huge_nested));
  EXPECT_TRUE(local::read_jar_in_jar_provided(huge_nested).empty());
}

// The link and the parent path both lead to a jar that really exists, so a refusal comes from the
// name or the link and not from a missing file.
TEST(JarFacts, ModsFolderJarsAreOnePlainSegmentAndNoLink) {
  testing::TempDir dir;
  const fs::path mods = dir.path() / "mods";
  testing::write_file(dir.path() / "outside.jar", kFabric);
  testing::write_file(mods / "real.jar", kFabric);
  fs::create_symlink(dir.path() / "outside.jar", mods / "link.jar");
  EXPECT_TRUE(local::jar_on_disk(mods, "real.jar"));
  EXPECT_FALSE(local::jar_on_disk(mods, "link.jar"));
  EXPECT_FALSE(local::jar_on_disk(mods, "../outside.jar"));
  EXPECT_FALSE(local::jar_on_disk(mods, ".."));
}

// --- The cache file ----------------------------------------------------------------------------

TEST(JarScanCache, FileRulesAndFolds) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "mods-cache" / "jar-scans.json";
  struct Case {
    std::string name;
    std::string text;
    // How many entries survive loading. Zero covers both a single dropped entry and a whole file
    // passed over, since each text holds at most one entry.
    std::size_t entries;
  };
  const std::vector<Case> cases = {
      {"all parts null", R"({"version":2,"entries":{"aa":{}}})", 1},
      {"flags default to false", R"({"version":2,"entries":{"aa":{"meta":{"families":["Fabric"]}}}})", 1},
      {"families required", R"({"version":2,"entries":{"aa":{"meta":{}}}})", 0},
      {"range required", R"({"version":2,"entries":{"aa":{"manifest":{"provided":[],"deps":[{"dep_id":"x",)"
                         R"("kind":"Required","side":"Both","family":"maven","source":"ModsToml"}],)"
                         R"("sources_present":[],"platform":[]}}}})", 0},
      {"enumeration names are exact", R"({"version":2,"entries":{"aa":{"jij_provided":[{"mod_id":"x","source":"modstoml"}]}}})", 0},
      {"a key twice", R"({"version":2,"version":2,"entries":{}})", 0},
      {"version 1", R"({"version":1,"entries":{"aa":{}}})", 0},
      {"no version", R"({"entries":{"aa":{}}})", 0},
  };
  // The same path is rewritten for each case, so each load has to reflect the file as it is now.
  for (const auto& c : cases) {
    testing::write_file(file, c.text);
    EXPECT_EQ(load_jar_scan_cache(file).size(), c.entries) << c.name;
  }
  // Index 1 is the "flags default to false" row. Cases are picked by position here and below, so a
  // row inserted above them shifts what these steps test.
  testing::write_file(file, cases[1].text);
  const auto stored = load_jar_scan_cache(file);
  ASSERT_TRUE(stored.at("aa").meta);
  EXPECT_FALSE(stored.at("aa").meta->has_fabric_json);
  // The entry is stored under aa and asked for as AA, so the lookup has to fold case.
  EXPECT_TRUE(lookup_cached_scan(stored, "AA"));

  // A version 1 file is replaced by the fold's own entries, compact and in key order.
  testing::write_file(file, cases[6].text);
  // The keys arrive out of order and one in capitals, yet the file must list bb before cc. The
  // empty vector is written as [] and an absent part as null, which keeps "nothing nested" apart
  // from "not recorded".
  merge_jar_scans(file, {{"CC", CachedScan{}}, {"bb", CachedScan{std::nullopt, std::nullopt, std::nullopt,
                                                                   std::vector<ProvidedMod>{}}}});
  EXPECT_EQ(testing::read_file(file),
            R"({"version":2,"entries":{"bb":{"meta":null,"manifest":null,"legacy":null,"jij_provided":[]},)"
            R"("cc":{"meta":null,"manifest":null,"legacy":null,"jij_provided":null}}})");
  for (const auto& e : fs::directory_iterator(file.parent_path()))
    EXPECT_EQ(e.path().filename(), "jar-scans.json") << "left behind";

  // Two passes folding at once keep each other's entries.
  std::vector<std::thread> passes;
  // Each thread folds 20 entries under its own prefix, so no key is shared and a lost update shows
  // up as a missing entry.
  for (int p = 0; p < 2; ++p) {
    passes.emplace_back([&, p] {
      for (int i = 0; i < 20; ++i)
        merge_jar_scans(file, {{"p" + std::to_string(p) + "-" + std::to_string(i), CachedScan{}}});
    });
  }
  // Both threads must be done before the count. It is 2 times 20 new entries plus the bb and cc
  // left from the step above, 42 in all.
  for (auto& t : passes) t.join();
  EXPECT_EQ(load_jar_scan_cache(file).size(), 42u);
}

TEST(JarScanCache, AFolderThatCannotBeWrittenOnlyCostsSpeed) {
  testing::TempDir dir;
  // A file where the folder should be: no permission bits involved, so it holds for root too.
  testing::write_file(dir.path() / "mods-cache", "not a folder");
  const fs::path file = dir.path() / "mods-cache" / "jar-scans.json";
  diag::LogCapture log;
  // The merge has to return normally here. The failure reaches the log and not the caller.
  merge_jar_scans(file, {{"aa", CachedScan{}}});
  ASSERT_EQ(log.lines().size(), 1u);
  // Just the prefix is compared, because the text after the colon describes the underlying error
  // and may differ between systems.
  EXPECT_TRUE(log.lines()[0].starts_with("[mods] jar-scan cache save failed (" + file.string() + "): "))
      << log.lines()[0];
}

// --- The pre-flight over a mods folder ---------------------------------------------------------

class PreflightScan : public ::testing::Test {
 protected:
  // Runs before each test, so SHA-1s remembered from an earlier test's folder play no part in the
  // next one.
  void SetUp() override { forget_jar_sha1s(); }
  fs::path inst() const { return dir_.path() / "inst"; }
  fs::path mods() const { return inst() / ".minecraft" / "mods"; }
  // Lies beside the instance folder and not inside it, so writing the cache leaves the scanned
  // tree alone.
  fs::path cache() const { return dir_.path() / "mods-cache" / "jar-scans.json"; }
  void put(const std::string& name, const std::string& bytes) { testing::write_file(mods() / name, bytes); }
  Result<PreflightFacts> scan(const std::string& mc, LoaderKind loader) {
    return scan_jars_for_preflight(inst(), mc, loader, std::nullopt, cache());
  }
  // GoogleTest builds a new fixture object for each test, so each one starts with its own folder
  // and no cache file.
  testing::TempDir dir_;
};

TEST_F(PreflightScan, EveryRowIsReadOrUnreadable) {
  put("a-fabric.jar", kFabric);
  put("b-quilt.jar", kQuilt);
  put("c-forge.jar", kForge);
  // The .disabled suffix makes this row a switched-off jar. It is still read and listed, with
  // enabled false.
  put("d-neo.jar.disabled", kNeo);
  put("e-nested.jar", kNested);
  put("f-bomb.jar", zip_bomb());
  put("g-broken.jar", "not a zip");
  diag::LogCapture log;
  auto facts = scan("1.20.1", LoaderKind::NeoForge);
  ASSERT_TRUE(facts) << facts.error().message();
  std::vector<std::string> read;
  // Builds one line per jar: an "off " mark, the first provided mod and the number of nested mods.
  // The nested jar gives "outer@1 nested 1".
  for (const auto& jar : facts->jars)
    read.push_back((jar.enabled ? "" : "off ") + (ids(jar.provided).empty() ? "-" : ids(jar.provided)[0]) + " nested " +
                   std::to_string(jar.jij_provided.size()));
  // Sorted on both sides, so the test does not depend on the order in which the scan returns its
  // rows.
  std::sort(read.begin(), read.end());
  EXPECT_EQ(read, (std::vector<std::string>{"alpha@1.0 nested 0", "beta@1.5 nested 0", "off neo@2.0 nested 0",
                                            "outer@1 nested 1", "qmod@3.0 nested 0"}));
  ASSERT_EQ(facts->unreadable.size(), 2u);
  auto lines = log.lines();
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"[mods] pre-flight could not read f-bomb.jar",
                                             "[mods] pre-flight could not read g-broken.jar"}));
  // With the NeoForge jar off, nobody's demand on beta is judged, so the folder has no findings.
  EXPECT_TRUE(find_violations(*facts, enabled_sha1s(*facts)).empty());
  // Switched on, the NeoForge jar wants beta 2 or later and finds the mods.toml jar's 1.5.
  Sha1Set all;
  // Treats disabled jars as enabled too, without touching the folder, because find_violations
  // takes the enabled set as an argument.
  for (const auto& jar : facts->jars) all.insert(jar.sha1);
  const auto findings = find_violations(*facts, all);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].kind, ViolationKind::VersionOutOfRange);
  EXPECT_EQ(findings[0].installed_version, "1.5");

  // Cached now: a second scan reads no jar and writes nothing.
  const auto before = fs::last_write_time(cache());
  diag::LogCapture quiet;
  auto again = scan("1.20.1", LoaderKind::NeoForge);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->jars.size(), 5u);
  EXPECT_EQ(fs::last_write_time(cache()), before);
  EXPECT_EQ(quiet.lines().size(), 2u);  // the unreadable jars are tried again
}

// Two different scans share one cache file, and an entry is replaced as a whole. What the mod list
// stored as meta is gone once the pre-flight writes the same SHA-1.
TEST_F(PreflightScan, EachPassKeepsOnlyItsOwnParts) {
  put("a.jar", kFabric);
  auto sha1 = installed_jar_sha1(mods(), "a.jar");
  ASSERT_TRUE(sha1);
  auto rows = local::scan_mods_folder(inst(), "1.20.1", LoaderKind::Fabric, std::nullopt, cache());
  ASSERT_TRUE(rows);
  auto entry = load_jar_scan_cache(cache()).at(*sha1);
  EXPECT_TRUE(entry.meta && entry.manifest);
  // The mod list scan does not look into nested jars, so this part stays absent and the pre-flight
  // cannot settle for the entry.
  EXPECT_FALSE(entry.jij_provided);
  ASSERT_TRUE(scan("1.20.1", LoaderKind::Fabric));
  entry = load_jar_scan_cache(cache()).at(*sha1);
  EXPECT_FALSE(entry.meta);
  EXPECT_TRUE(entry.manifest && entry.jij_provided);
  // On 1.20.1 the legacy part is not gathered, so it is absent and not merely empty.
  EXPECT_FALSE(entry.legacy);
  // Before 1.13 a stored entry without legacy facts is read again, and stores them now.
  ASSERT_TRUE(scan("1.12.2", LoaderKind::Forge));
  // The jar has no mcmod.info, so the stored value is present but empty. That differs from an
  // absent one, which would cause another read.
  EXPECT_EQ(load_jar_scan_cache(cache()).at(*sha1).legacy, LegacyAnnotations{});
}

TEST_F(PreflightScan, LegacyForgeReadsMcmodInfo) {
  put("old.jar", kLegacy);
  auto facts = scan("1.12.2", LoaderKind::Forge);
  ASSERT_TRUE(facts);
  ASSERT_EQ(facts->jars.size(), 1u);
  // 1.12.2 lies before 1.13, so the facts are marked as not modern and mcmod.info supplies the
  // mod's id and version.
  EXPECT_FALSE(facts->modern);
  EXPECT_EQ(ids(facts->jars[0].provided), std::vector<std::string>{"old@1.0"});
}

TEST(PackCompletion, AnnouncedFilesOnDisk) {
  testing::TempDir dir;
  const fs::path game = dir.path() / ".minecraft";
  // With no checker file there is no status at all, which is distinct from a status with nothing
  // outstanding.
  EXPECT_EQ(pack_completion_status(dir.path()), std::nullopt);
  // The capitals and the .disabled suffix must not hide the file from the pattern ftb-lib-*.jar.
  testing::write_file(game / "mods" / "FTB-Lib-2.1.JAR.disabled", "");
  testing::write_file(game / "config" / "missing_mods_checker.json",
                      R"([{"pattern":"ftb-lib-*.jar","destination":" mods "},)"
                      R"({"pattern":"x.jar","destination":"../up"},{"pattern":"x.jar","destination":"a/b"},)"
                      R"({"pattern":"x.jar","destination":"."},{"pattern":"  ","destination":"mods"},)"
                      R"({"pattern":"a*b*c","destination":"mods","displayName":"ABC","url":"https://x.invalid"},)"
                      R"({"pattern":"*","destination":"shaderpacks"}])");
  auto got = pack_completion_status(dir.path());
  ASSERT_TRUE(got);
  // Seven entries are announced and four drop out: the destinations ../up, a/b and a lone dot, and
  // the blank pattern. That leaves three, one of which is found on disk.
  EXPECT_EQ(got->total, 3u);
  ASSERT_EQ(got->outstanding.size(), 2u);
  EXPECT_EQ(got->outstanding[0], (PendingFile{"ABC", "a*b*c", "https://x.invalid", "mods"}));
  // Without a displayName the pattern stands in as the name. The bare star stays outstanding
  // because there is no shaderpacks folder to match in.
  EXPECT_EQ(got->outstanding[1], (PendingFile{"*", "*", std::nullopt, "shaderpacks"}));
}

}  // namespace
}  // namespace quarnel::mods::compat
