// The repair plan of a diagnosed log: heap targets, cited-mod resolution against catalogues in
// memory, the pinned fix mod, and each kind's plan over a real instance with jars built here.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "instances/store.hpp"
#include "mods/deps/fake_platform_test_support.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/mods_test_support.hpp"
#include "mods/repair/cited_resolve.hpp"
#include "mods/repair/fix_mods.hpp"
#include "mods/repair/plan_builder.hpp"
#include "mods/store.hpp"
#include "network/client.hpp"
#include "network/test_support.hpp"
#include "support/http_fixture.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::mods::repair {
namespace {

namespace fs = std::filesystem;
using instances::LoaderKind;
using mods::testing::FakePlatform;
using mods::testing::mv;
using test::make_jar;

// Builds a search hit with just the fields the resolver is tested on. The whole summary is later
// compared with a candidate's display, so the fields not set here must come back untouched too.
ModSummary hit(std::string project, std::optional<std::string> slug, std::string name,
               ModSource source = ModSource::Modrinth) {
  ModSummary s;
  s.source = source;
  s.project_id = std::move(project);
  s.slug = std::move(slug);
  s.name = std::move(name);
  return s;
}

// An installed row that exists in memory only, with no jar behind it unless a test writes one.
InstalledMod row(std::string filename, std::string name, std::optional<std::string> project = {},
                 std::optional<ModSource> source = {}) {
  InstalledMod r;
  r.filename = std::move(filename);
  // A made-up digest, unique per file name, which lets a test predict map keys such as
  // "sha-beta.jar". It reads r.filename because the parameter has been moved from by now.
  r.sha1 = "sha-" + r.filename;
  r.name = std::move(name);
  r.project_id = std::move(project);
  r.source = source;
  return r;
}

// A client whose every request fails, as an unreachable catalogue.
class DownPlatform : public FakePlatform {
 public:
  using FakePlatform::FakePlatform;
  int searches = 0;
  Result<ModSearchPage> search(const ModSearchQuery&) override {
    // Counted before failing, so a test can tell a catalogue that was asked and failed from one
    // that was never asked.
    ++searches;
    return error::fail(error::variants::ModsCacheIo{.details = "offline"});
  }
};

// --- Heap target -------------------------------------------------------------------------------

TEST(RepairHeapTarget, HalfOfMemoryInSteps) {
  // 23936 MB is "24 GB" as the system counts it.
  const struct {
    // Megabytes, or empty when the memory size is unknown.
    std::optional<std::uint64_t> total;
    // Half the memory, rounded down to a multiple of 256. 23936 halves to 11968, which holds 46
    // full steps, or 11776; 8000 halves to 4000, giving 15 steps, or 3840. 1200 and 512 fall below
    // the floor and give 1024. Half of 2^40 does not fit 32 bits, so the result stops at
    // 4294967040, the largest multiple of 256 that does.
    std::uint32_t target;
  } cases[] = {{16384, 8192},
               {23936, 11776},
               {8000, 3840},
               {1200, 1024},
               {std::nullopt, 8192},
               {65536, 32768},
               {512, 1024},
               {std::uint64_t{1} << 40, 4294967040u}};
  for (const auto& c : cases) {
    // The streamed value names the failing case; 0 stands for unknown memory.
    EXPECT_EQ(repair_heap_target(c.total), c.target) << (c.total ? *c.total : 0);
  }
}

// --- Cited mods --------------------------------------------------------------------------------

TEST(CitedMods, InstalledByKeyNameProjectOrFileToken) {
  // Each row can be found by a different route: the first by the leading part of its file name,
  // the second by name or project id, the third by a name full of punctuation.
  const std::vector<InstalledMod> rows = {
      row("sophisticatedbackpacks-1.20.1-3.2.jar", "Backpacks"),
      row("jei.jar", "Just Enough Items", "jei-proj"),
      row("create.jar", "Create: Above & Beyond"),
  };
  const struct {
    const char* id;
    const char* expected;  // file name of the row found, or "" for none
  } cases[] = {{"sophisticatedbackpacks", "sophisticatedbackpacks-1.20.1-3.2.jar"},
               {"Just_Enough-Items", "jei.jar"},
               {"JEI_PROJ", "jei.jar"},
               {"createabovebeyond", "create.jar"},
               {"1.20.1", ""},  // a token of the file name is "1", not the whole version
               {"...", ""},
               {"backpack", ""}};
  for (const auto& c : cases) {
    // Both sides are reduced to a key without case, spaces or punctuation and must then be equal
    // as a whole. "createabovebeyond" equals "Create: Above & Beyond", "backpack" is not enough
    // for "Backpacks", and "..." leaves an empty key, which must find nothing rather than
    // everything.
    const auto* found = find_installed_by_key(c.id, rows);
    // No match comes back as a null pointer, shown here as an empty file name.
    EXPECT_EQ(found ? found->filename : "", c.expected) << c.id;
  }
  const std::vector<CitedMod> cited = {{"jei", {}, CitedKind::Missing},
                                       {"zeta", {}, CitedKind::Missing}};
  // "jei" is found and dropped; "zeta" is not and comes back unchanged.
  EXPECT_EQ(cited_not_installed(cited, rows), (std::vector<CitedMod>{cited[1]}));
}

// The fakes answer from two maps: pages by exact query text and builds by project id. A query or
// project without an entry finds nothing, which is how a case pushes the resolver on to its next
// step.
TEST(CitedMods, TiersAcrossBothCatalogues) {
  FakePlatform modrinth(ModSource::Modrinth);
  FakePlatform curseforge(ModSource::Curseforge);
  // Exact through the second, word-segmented search; the first search's hit is kept once.
  modrinth.pages["sophisticatedbackpacks"] = {hit("p-other", "backpack-extras", "Backpack Extras")};
  // The id as written finds only an unrelated project, so the resolver has to search again with
  // the id split into words. Only this second page holds the slug that matches.
  modrinth.pages["sophisticated backpacks"] = {
      hit("p-other", "backpack-extras", "Backpack Extras"),
      hit("p-sb", "sophisticated-backpacks", "Sophisticated Backpacks")};
  // Builds are listed newest first, so with no cited version the first one, 3.0, is the answer.
  modrinth.builds["p-sb"] = {mv("p-sb", ModSource::Modrinth, "sb3", "3.0"),
                             mv("p-sb", ModSource::Modrinth, "sb2", "2.0")};
  // Fuzzy: names contain the id's key; one without a build is skipped; only five hits walked.
  modrinth.pages["waystones"] = {hit("w1", "waystones-addon", "W1"),
                                 hit("w2", "x", "Waystones Plus"),
                                 hit("w3", "waystones-extra", "W3"),
                                 hit("w4", "no", "No"),
                                 hit("w5", "no2", "No"),
                                 hit("w6", "waystones-six", "W6")};
  // w3 gets no builds on purpose. w6 does get one and has a matching slug, so its absence from the
  // result can only come from the limit of five hits.
  modrinth.builds["w1"] = {mv("w1")};
  modrinth.builds["w2"] = {mv("w2")};
  modrinth.builds["w6"] = {mv("w6")};
  // Only CurseForge knows this one.
  curseforge.pages["cfonly"] = {hit("77", "cfonly", "CF Only", ModSource::Curseforge)};
  // Modrinth has no page for this id, so the search moves on to CurseForge.
  curseforge.builds["77"] = {mv("77", ModSource::Curseforge, "7701", "1.1")};
  // A cited version is taken exactly, else the newest build.
  modrinth.pages["pinned"] = {hit("pin", "pinned", "Pinned")};
  // The cited 1.2 is placed second, so choosing p2 shows that the version was honoured and not
  // just the first build taken.
  modrinth.builds["pin"] = {mv("pin", ModSource::Modrinth, "p3", "1.3"),
                            mv("pin", ModSource::Modrinth, "p2", "1.2")};
  modrinth.pages["prefix"] = {hit("pre", "prefix", "Prefix")};
  // The cited text "1.2." equals neither number, so the choice falls back to the first build.
  modrinth.builds["pre"] = {mv("pre", ModSource::Modrinth, "x3", "1.2.1"),
                            mv("pre", ModSource::Modrinth, "x2", "1.2")};

  const std::vector<CitedMod> cited = {
      {"sophisticatedbackpacks", {}, CitedKind::Missing},
      {"waystones", {}, CitedKind::Missing},
      {"cfonly", {}, CitedKind::Missing},
      {"pinned", "1.2", CitedKind::Missing},
      {"prefix", "1.2.", CitedKind::Missing},
      {"--", {}, CitedKind::Missing},
  };
  // The empty list means no installed rows, so every answer has to come from the two catalogues.
  const auto out = resolve_cited_mods(cited, "1.20.1", LoaderKind::Forge, {}, modrinth, curseforge);
  // The checks below index out by the position of the cited mod, so the sizes must agree before
  // going on.
  ASSERT_EQ(out.size(), cited.size());

  // Also checks that the answer at this position echoes its cited mod. Any tier other than Exact
  // yields "-", which turns a wrong tier into a readable mismatch instead of a null dereference.
  const auto exact_of = [&](std::size_t i) {
    EXPECT_EQ(out[i].cited, cited[i]);
    const auto* e = std::get_if<ResolveTier::Exact>(&out[i].tier.value);
    return e ? e->candidate.target.version_id + "/" + e->candidate.version_label : std::string("-");
  };
  EXPECT_EQ(exact_of(0), "sb3/3.0");
  // The split query is sent once, not repeated while the hits are walked.
  EXPECT_EQ(modrinth.count("search:sophisticated backpacks"), 1);
  const auto* fuzzy = std::get_if<ResolveTier::Fuzzy>(&out[1].tier.value);
  ASSERT_NE(fuzzy, nullptr);
  std::vector<std::string> projects;
  for (const auto& c : fuzzy->candidates) projects.push_back(c.target.project_id);
  EXPECT_EQ(projects, (std::vector<std::string>{"w1", "w2"}));  // w3 has no build, w6 is sixth
  EXPECT_EQ(curseforge.count("search:waystones"), 0);           // a fuzzy answer stands
  EXPECT_EQ(exact_of(2), "7701/1.1");
  EXPECT_EQ(exact_of(3), "p2/1.2");
  EXPECT_EQ(exact_of(4), "x3/1.2.1");  // a prefix selects nothing: the newest
  // "--" has no letter or digit to search by.
  EXPECT_TRUE(std::holds_alternative<ResolveTier::Unresolved>(out[5].tier.value));
}

// Checks the shortcut through an installed row, then shows that failing requests lower the answer
// to Unresolved instead of aborting the whole list.
TEST(CitedMods, MismatchUsesTheInstalledProjectAndFailuresOnlyLowerTheTier) {
  FakePlatform modrinth(ModSource::Modrinth);
  FakePlatform curseforge(ModSource::Curseforge);
  // The newer build comes first, so getting f1 proves that the cited 1.0 decided.
  curseforge.builds["4242"] = {mv("4242", ModSource::Curseforge, "f2", "2.0"),
                               mv("4242", ModSource::Curseforge, "f1", "1.0")};
  // The second row has a project id but no source. Without knowing which catalogue the project
  // belongs to, the resolver cannot use the id directly.
  const std::vector<InstalledMod> rows = {row("x.jar", "Create", "4242", ModSource::Curseforge),
                                          row("y.jar", "Bare", "bare-proj")};
  const std::vector<CitedMod> cited = {{"create", "1.0", CitedKind::VersionMismatch},
                                       {"create", {}, CitedKind::Missing},
                                       {"bare", {}, CitedKind::VersionMismatch}};
  const auto out =
      resolve_cited_mods(cited, "1.20.1", LoaderKind::Forge, rows, modrinth, curseforge);
  const auto* exact = std::get_if<ResolveTier::Exact>(&out[0].tier.value);
  ASSERT_NE(exact, nullptr);
  // Source and project come from the row; no search page was set up, so a search could not have
  // produced this.
  EXPECT_EQ(exact->candidate.target, (VersionRef{ModSource::Curseforge, "4242", "f1"}));
  EXPECT_EQ(exact->candidate.display.name, "Create");
  EXPECT_EQ(exact->candidate.display.slug, "create");
  // A missing mod never looks at the rows; a row without a source is searched for instead.
  EXPECT_TRUE(std::holds_alternative<ResolveTier::Unresolved>(out[1].tier.value));
  EXPECT_TRUE(std::holds_alternative<ResolveTier::Unresolved>(out[2].tier.value));
  // One listing for three cited mods: the mismatch asked for project 4242, and the missing mod
  // with the same id did not.
  EXPECT_EQ(curseforge.count("versions:4242"), 1);

  DownPlatform down_m(ModSource::Modrinth), down_c(ModSource::Curseforge);
  // No rows are passed, so the mismatches lose their shortcut and have to search as well.
  const auto offline = resolve_cited_mods(cited, "1.20.1", LoaderKind::Forge, {}, down_m, down_c);
  ASSERT_EQ(offline.size(), 3u);
  for (const auto& r : offline)
    EXPECT_TRUE(std::holds_alternative<ResolveTier::Unresolved>(r.tier.value));
  // The second catalogue was still asked after the first one failed.
  EXPECT_GT(down_c.searches, 0);
}

// --- Pinned fix --------------------------------------------------------------------------------

TEST(PinnedFix, OnlyThePinnedBuildAndOnlyWhenItQualifies) {
  const auto* fix = fix_for_pattern("create-goggle-overlay-crash");
  ASSERT_NE(fix, nullptr);
  // The pattern id is compared exactly; a trailing space is enough to miss.
  EXPECT_EQ(fix_for_pattern("create-goggle-overlay-crash "), nullptr);

  // Makes a build of the pinned project. The cases vary its id, file name, digest and distribution
  // flag one at a time, so a refusal points to a single cause.
  const auto build = [](std::string id, std::string file, std::optional<std::string> sha1,
                        bool allowed) {
    auto v = mv("1456944", ModSource::Curseforge, std::move(id), "1.0.2");
    v.loaders = {LoaderKind::Forge};
    v.primary_file.filename = std::move(file);
    v.primary_file.sha1 = std::move(sha1);
    v.primary_file.distribution_allowed = allowed;
    return v;
  };
  const struct {
    const char* label;
    std::string mc;
    LoaderKind loader;
    std::vector<ModVersion> listed;
    bool full;
    // How many version listings the case may cost. A wrong loader or game version is known
    // beforehand and must cost none; faults in the build itself show only after one listing.
    int requests;
  } cases[] = {
      {"listed",
       "1.20.1",
       LoaderKind::Forge,
       {build("9000000", "a.jar", "ab", true), build("8007822", "b.jar", "cd", true)},
       true,
       1},
      {"neoforge",
       "1.20.1",
       LoaderKind::NeoForge,
       {build("8007822", "b.jar", "cd", true)},
       false,
       0},
      {"other game version",
       "1.20.2",
       LoaderKind::Forge,
       {build("8007822", "b.jar", "cd", true)},
       false,
       0},
      {"fabric", "1.20.1", LoaderKind::Fabric, {build("8007822", "b.jar", "cd", true)}, false, 0},
      {"only newer",
       "1.20.1",
       LoaderKind::Forge,
       {build("9000000", "a.jar", "ab", true)},
       false,
       1},
      {"empty sha1", "1.20.1", LoaderKind::Forge, {build("8007822", "b.jar", "", true)}, false, 1},
      {"no sha1",
       "1.20.1",
       LoaderKind::Forge,
       {build("8007822", "b.jar", std::nullopt, true)},
       false,
       1},
      {"distribution off",
       "1.20.1",
       LoaderKind::Forge,
       {build("8007822", "b.jar", "cd", false)},
       false,
       1},
      {"file named for fabric",
       "1.20.1",
       LoaderKind::Forge,
       {[&] {
         // The build claims both Forge and Fabric, so its loader list alone would let it through
         // on Forge. The file name is what rules it out.
         auto v = build("8007822", "lagfix-fabric.jar", "cd", true);
         v.loaders.push_back(LoaderKind::Fabric);
         return v;
       }()},
       false,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new fake for each case, so the request count checked at the end starts from zero.
    auto cf = std::make_shared<FakePlatform>(ModSource::Curseforge);
    cf->builds["1456944"] = c.listed;
    // The same fake is returned whichever source is asked for. Memory size plays no part in this
    // plan, so that service stays empty.
    RepairServices services{.platform = [&](ModSource) { return cf; }, .total_ram_mb = {}};
    const auto plan = resolve_fix_plan(*fix, c.mc, c.loader, services);
    // Title, slug and source are expected in every case, including those where no build qualifies.
    EXPECT_EQ(plan.title, "Create: The Factory Must Grow Lag Fix");
    EXPECT_EQ(plan.slug, "tfmg-lag-fix");
    EXPECT_EQ(plan.source, ModSource::Curseforge);
    if (c.full) {
      // In the first case build 9000000 is listed ahead of the pinned one and also has a digest
      // and permission, yet it must not be chosen.
      EXPECT_EQ(plan.install, (VersionRef{ModSource::Curseforge, "1456944", "8007822"}));
      EXPECT_EQ(plan.version_label, "1.0.2");
    } else {
      EXPECT_FALSE(plan.install);
      EXPECT_FALSE(plan.version_label);
    }
    EXPECT_EQ(cf->total("versions"), c.requests);
  }
}

// --- Jars and the plans of an instance --------------------------------------------------------

const std::string kAlpha = make_jar({{"fabric.mod.json", R"({"id":"alpha","version":"1.0"})"}});
// Requires alpha and the game. The game's id is dropped whatever its case, here "Minecraft", so
// the only dependency read from this jar is alpha.
const std::string kBeta = make_jar(
    {{"META-INF/mods.toml",
      "[[mods]]\nmodId=\"beta\"\nversion=\"1.0\"\n"
      "[[dependencies.beta]]\nmodId=\"alpha\"\nmandatory=true\nversionRange=\"[1,)\"\n"
      "[[dependencies.beta]]\nmodId=\"Minecraft\"\nmandatory=true\nversionRange=\"[1.20,)\"\n"}});

TEST(JarDependencyIds, PlatformIdsDuplicatesAndTheNeoForgeDescriptor) {
  const auto fabric = make_jar(
      {{"fabric.mod.json",
        R"({"id":"m","depends":{"Fabric-Loader":"*","FABRIC":"*","Java":">=17",)"
        R"("Cloth-Config":"*","cloth-config":"*","zeta  ":"*"},"recommends":{"x":"*"}})"}});
  // The two Fabric entries and Java are dropped regardless of case, the second spelling of
  // Cloth-Config counts as a duplicate of the first, spaces after "zeta" are trimmed, and the
  // recommended mod is not a mandatory one.
  EXPECT_EQ(read_jar_dependency_ids(fabric), (std::vector<std::string>{"Cloth-Config", "zeta"}));
  const auto both = make_jar(
      {{"META-INF/mods.toml",
        "[[mods]]\nmodId=\"m\"\n[[dependencies.m]]\nmodId=\"forgeonly\"\nmandatory=true\n"},
       {"META-INF/neoforge.mods.toml",
        "[[mods]]\nmodId=\"m\"\n[[dependencies.m]]\nmodId=\"neoonly\"\ntype=\"required\"\n"
        "[[dependencies.m]]\nmodId=\"NeoForge\"\ntype=\"required\"\n"
        "[[dependencies.m]]\nmodId=\"maybe\"\ntype=\"optional\"\n"}});
  // With both descriptors present "forgeonly" is ignored. From the other file, NeoForge itself and
  // the optional "maybe" are left out too.
  EXPECT_EQ(read_jar_dependency_ids(both), (std::vector<std::string>{"neoonly"}));
  // Bytes that are not a zip give an error, not an empty list, so a caller can tell an unreadable
  // jar from one without dependencies.
  EXPECT_FALSE(read_jar_dependency_ids("not a zip"));
}

TEST(BlockingMods, BreaksComeFromKeptJarsAndShaTextsFoldCase) {
  auto alpha = row("alpha.jar", "Alpha", "alpha-proj", ModSource::Modrinth);
  alpha.sha1 = "AAAA";
  auto beta = row("beta.jar", "Beta");
  beta.sha1 = "BBBB";
  auto off = row("off.jar", "Off");
  off.enabled = false;
  const std::vector<InstalledMod> rows = {alpha, beta, off};
  // The keys are lower case while the rows hold "BBBB" and "AAAA", and the ids differ in case from
  // the names, so the lookups succeed only with case folded. Each mod requires the other, which
  // the last check of this test relies on.
  const DependencyMap deps = {{"bbbb", {"Alpha"}}, {"aaaa", {"beta"}}};
  const std::vector<std::string> ids = {"alpha", "ALPHA", "off", "nobody"};
  const auto out = installed_rows_for_cited(ids, rows, deps);
  ASSERT_EQ(out.size(), 1u);  // the row once; a disabled row never
  // "alpha" came first, so its spelling is the one kept; the digest stays upper case as in the
  // row. Beta is listed because its jar requires alpha and it is not being disabled itself.
  EXPECT_EQ(out[0],
            (BlockingMod{"alpha", "AAAA", "Alpha", {"Beta"}, ModSource::Modrinth, "alpha-proj"}));
  // Disabling both breaks neither through the other.
  const std::vector<std::string> both = {"alpha", "beta"};
  for (const auto& b : installed_rows_for_cited(both, rows, deps)) EXPECT_TRUE(b.breaks.empty());
}

class RepairPlans : public ::testing::Test {
 protected:
  // Writes a real Forge instance with three jars: one from Modrinth, one added by hand, and one
  // that is disabled. The catalogue entries set up after them are chosen so that each plan kind
  // has something to find.
  RepairPlans() : root_(tmp_.path() / "data") {
    instances::NewInstance spec;
    spec.name = "Broken";
    spec.mc_version = "1.20.1";
    spec.loader = LoaderKind::Forge;
    spec.max_heap_mb = 4096;
    auto made = instances::write_new_instance(root_, spec);
    // EXPECT is used because the ASSERT macros return from the function, which a constructor does
    // not allow.
    EXPECT_TRUE(made);
    id_ = made->id;
    // Must be set before the first add, which writes its jars and rows below this folder.
    dir_ = root_.instance_dir(util::SafeName::from(id_).value());
    // A Fabric jar in a Forge instance, so the conflict plan flags it. It is recorded as build a1
    // while the catalogue lists only a2, which keeps "download the same build again" apart from
    // "switch to a newer one".
    add("alpha-1.20.1-1.0.jar", kAlpha, "Alpha", ModSource::Modrinth, "alpha-proj", "a1", "1.0");
    // No source or project: a jar the catalogues cannot replace.
    add("beta.jar", kBeta, "Beta");
    // Disabled, and its project 333 has no builds in the fake. It can still be downloaded again
    // from its recorded build id, but has no build to switch to and is not blocking anything.
    add("gamma.jar", make_jar({{"mcmod.info", R"([{"modid":"gamma"}])"}}), "Gamma",
        ModSource::Curseforge, "333", "g1", "1.0", false);
    modrinth_->builds["alpha-proj"] = {mv("alpha-proj", ModSource::Modrinth, "a2", "2.0")};
    modrinth_->pages["zeta"] = {hit("z", "zeta", "Zeta")};
    modrinth_->builds["z"] = {mv("z", ModSource::Modrinth, "z1", "0.5.3")};
    auto fix = mv("1456944", ModSource::Curseforge, "8007822", "1.0.2");
    // The pinned build needs a digest and permission to be distributed before the plan may install
    // it.
    fix.primary_file.sha1 = "ff";
    fix.primary_file.distribution_allowed = true;
    curseforge_->builds["1456944"] = {fix};
  }

  void add(const std::string& file, const std::string& bytes, std::string name,
           std::optional<ModSource> source = {}, std::optional<std::string> project = {},
           std::optional<std::string> version = {}, std::optional<std::string> number = {},
           bool enabled = true) {
    // A disabled jar carries an extra ".disabled" on disk, while its row keeps the plain name and
    // says so through enabled.
    const auto path = dir_ / ".minecraft" / "mods" / (enabled ? file : file + ".disabled");
    quarnel::testing::write_file(path, bytes);
    InstalledMod r;
    r.filename = file;
    // The digest of the bytes just written, so the file has to exist first.
    r.sha1 = sha1_file(path).value().value();
    r.name = std::move(name);
    r.source = source;
    r.project_id = std::move(project);
    r.version_id = std::move(version);
    r.version_number = std::move(number);
    r.enabled = enabled;
    // Kept by file name so that the expected plans can refer to digests that are computed at run
    // time.
    sha1s_[file] = r.sha1;
    ASSERT_TRUE(upsert_installed(dir_, r));
  }

  // Runs the builder with the fixture's two fakes and a fixed memory size. An empty ram means the
  // size is unknown, not that the default applies.
  Result<std::optional<RepairPlan>> build(RepairKind kind, const LogFacts& facts,
                                          std::string_view pattern = "",
                                          std::optional<std::uint64_t> ram = 16384) {
    RepairServices services{.platform = [this](ModSource s) -> std::shared_ptr<ModPlatform> {
                              return s == ModSource::Curseforge ? curseforge_ : modrinth_;
                            },
                            .total_ram_mb = [ram] { return ram; }};
    return build_repair_plan_for(root_, id_, kind, pattern, facts, services);
  }

  // Declared before root_, whose path is taken from it: members are initialised in declaration
  // order and destroyed in reverse.
  quarnel::testing::TempDir tmp_;
  data_root::DataRoot root_;
  std::string id_;
  fs::path dir_;
  std::map<std::string, std::string> sha1s_;
  // Created before the constructor body runs, which is where their pages and builds are filled in.
  std::shared_ptr<FakePlatform> modrinth_ = std::make_shared<FakePlatform>(ModSource::Modrinth);
  std::shared_ptr<FakePlatform> curseforge_ = std::make_shared<FakePlatform>(ModSource::Curseforge);
};

TEST_F(RepairPlans, EachKind) {
  using P = RepairPlan;
  const auto& s = sha1s_;
  // "Alpha" and "ALPHA-PROJ" lead to the same row, which must appear once. "nobody" is not
  // installed and is dropped, so five names give three candidates.
  const auto conflicts =
      LogFacts{.conflict_names = {"Alpha", "ALPHA-PROJ", "beta", "Gamma", "nobody"}};
  const std::vector<ConflictCandidate> candidates = {
      {s.at("alpha-1.20.1-1.0.jar"), "Alpha", true,
       VersionRef{ModSource::Modrinth, "alpha-proj", "a2"}, "2.0"},
      {s.at("beta.jar"), "Beta", false, std::nullopt, std::nullopt},
      {s.at("gamma.jar"), "Gamma", false, std::nullopt, std::nullopt},  // "333" has no builds
  };
  // The display is the whole search hit, passed on unchanged into the plan.
  const ResolvedCandidate zeta{VersionRef{ModSource::Modrinth, "z", "z1"}, hit("z", "zeta", "Zeta"),
                               "0.5.3"};
  const struct {
    const char* label;
    RepairKind kind;
    LogFacts facts;
    std::string pattern;
    // Matters only to the heap cases. 16384 gives a target of 8192, above the current 4096; 8192
    // gives 4096, which is no increase, so there is no plan. Unknown memory falls back to 8192.
    std::optional<std::uint64_t> ram;
    // Empty means the builder succeeded and has nothing to offer, which is not the same as a
    // failed result.
    std::optional<RepairPlan> expected;
  } cases[] = {
      {"heap", RepairKind::RaiseHeap, {}, "", 16384, P{P::RaiseHeap{4096, 8192}}},
      {"heap already enough", RepairKind::RaiseHeap, {}, "", 8192, std::nullopt},
      {"heap unknown memory",
       RepairKind::RaiseHeap,
       {},
       "",
       std::nullopt,
       P{P::RaiseHeap{4096, 8192}}},
      {"loader", RepairKind::ReinstallLoader, {}, "", 0, P{P::ReinstallLoader{LoaderKind::Forge}}},
      {"corrupt jar",
       RepairKind::RedownloadMod,
       {.corrupt_jar = "ALPHA-1.20.1-1.0.JAR"},
       "",
       0,
       P{P::RedownloadMod{s.at("alpha-1.20.1-1.0.jar"),
                          "alpha-1.20.1-1.0.jar",
                          {ModSource::Modrinth, "alpha-proj", "a1"}}}},
      {"corrupt disabled jar",
       RepairKind::RedownloadMod,
       {.corrupt_jar = "gamma.jar.disabled"},
       "",
       0,
       P{P::RedownloadMod{s.at("gamma.jar"), "gamma.jar", {ModSource::Curseforge, "333", "g1"}}}},
      {"corrupt hand-added jar",
       RepairKind::RedownloadMod,
       {.corrupt_jar = "beta.jar"},
       "",
       0,
       std::nullopt},
      {"no corrupt jar named", RepairKind::RedownloadMod, {}, "", 0, std::nullopt},
      {"conflict", RepairKind::ResolveConflict, conflicts, "", 0,
       P{P::ResolveConflict{candidates}}},
      {"conflict with nobody installed",
       RepairKind::ResolveConflict,
       {.conflict_names = {"nobody"}},
       "",
       0,
       std::nullopt},
      {"missing mods",
       RepairKind::InstallMissingMods,
       {.cited = {{"alpha", {}, CitedKind::Missing},
                  {"zeta", {}, CitedKind::Missing},
                  {"??", {}, CitedKind::Missing}}},
       "",
       0,
       P{P::InstallMissingMods{{{{"zeta", {}, CitedKind::Missing}, {ResolveTier::Exact{zeta}}},
                                {{"??", {}, CitedKind::Missing}, {ResolveTier::Unresolved{}}}}}}},
      {"missing mods all installed",
       RepairKind::InstallMissingMods,
       {.cited = {{"beta", {}, CitedKind::VersionMismatch}}},
       "",
       0,
       std::nullopt},
      {"blocking mods",
       RepairKind::DisableBlockingMods,
       {.mismatched_ids = {"alpha", "gamma", "nobody"}},
       "",
       0,
       P{P::DisableBlockingMods{{{"alpha",
                                  s.at("alpha-1.20.1-1.0.jar"),
                                  "Alpha",
                                  {"Beta"},
                                  ModSource::Modrinth,
                                  "alpha-proj"}}}}},
      {"blocking mods none installed",
       RepairKind::DisableBlockingMods,
       {.mismatched_ids = {"nobody"}},
       "",
       0,
       std::nullopt},
      {"client and server mods",
       RepairKind::RemoveClientServerMods,
       {.mismatched_ids = {"alpha"}},
       "",
       0,
       std::nullopt},
      {"fix mod",
       RepairKind::InstallFixMod,
       {},
       "create-goggle-overlay-crash",
       0,
       P{P::InstallFixMod{"Create: The Factory Must Grow Lag Fix", ModSource::Curseforge,
                          "tfmg-lag-fix", "1.0.2",
                          VersionRef{ModSource::Curseforge, "1456944", "8007822"}}}},
      {"fix mod unknown pattern", RepairKind::InstallFixMod, {}, "something-else", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto plan = build(c.kind, c.facts, c.pattern, c.ram);
    // Stops on a failed result before it is dereferenced; the next line then compares the optional
    // itself, so "no plan" is checked like any other outcome.
    ASSERT_TRUE(plan) << plan.error().message();
    EXPECT_EQ(*plan, c.expected);
  }
}

// Pins the JSON a front end reads: the plan's own tag, the key order of a cited mod, and the
// nesting of the tier.
TEST_F(RepairPlans, WireForm) {
  auto plan = build(RepairKind::InstallMissingMods, {.cited = {{"zeta", "9", CitedKind::Missing}}});
  ASSERT_TRUE(plan && *plan);
  // Keeps keys in the order they were written, which the text comparison of the cited mod depends
  // on.
  util::OrderedJson json;
  ipc::Codec<RepairPlan>::write(json, **plan);
  EXPECT_EQ(json["kind"], "install_missing_mods");
  EXPECT_EQ(json["mods"][0]["cited"].dump(), R"({"id":"zeta","version":"9","kind":"missing"})");
  EXPECT_EQ(json["mods"][0]["tier"]["tier"], "exact");
  // No build is numbered "9", so the cited version stays in the output while the newest build is
  // proposed.
  EXPECT_EQ(json["mods"][0]["tier"]["candidate"]["version_label"], "0.5.3");
}

TEST_F(RepairPlans, UnsafeIdsAndFileNamesAreRefused) {
  // None of these is one plain folder name: they climb up, contain a separator or are empty. They
  // must be reported as an unknown instance, not as some other error.
  for (const char* id : {"..", "../x", "a/b", ""}) {
    auto plan = build_repair_plan_for(root_, id, RepairKind::ReinstallLoader, "", {});
    ASSERT_FALSE(plan) << id;
    EXPECT_NE(plan.error().get<error::variants::InstanceNotFound>(), nullptr) << id;
  }

  // A jar outside the mods folder, reached by a name with a separator or through a link, and a
  // FIFO in the jar's place, never give dependency facts.
  const fs::path mods = dir_ / ".minecraft" / "mods";
  // A valid jar with a real dependency, so leaving it out can only be due to how it is reached and
  // not to its contents.
  quarnel::testing::write_file(dir_ / "outside.jar", kBeta);
  fs::create_symlink(dir_ / "outside.jar", mods / "link.jar");
  // Opening a FIFO for reading normally waits for a writer. If the file type were not checked
  // first, this test would hang instead of failing.
  ASSERT_EQ(::mkfifo((mods / "pipe.jar").c_str(), 0600), 0);
  auto linked = row("link.jar", "Linked");
  auto escaping = row("../outside.jar", "Escaping");
  auto pipe = row("pipe.jar", "Pipe");
  // The one ordinary file, already written by the fixture; it shows that the others are filtered
  // one by one and do not spoil the whole map.
  auto beta = row("beta.jar", "Beta");
  const std::vector<InstalledMod> rows = {linked, escaping, pipe, beta};
  const auto deps = jar_dependency_map(dir_, rows);
  // The key is the row's recorded digest, here the made-up one, so the map does not hash the file
  // again.
  EXPECT_EQ(deps, (DependencyMap{{"sha-beta.jar", {"alpha"}}}));
}

TEST_F(RepairPlans, BrokenInstanceRecordFails) {
  // Cut-off JSON in place of the record the fixture wrote.
  quarnel::testing::write_file(dir_ / "instance.json", "{");
  EXPECT_FALSE(build(RepairKind::RaiseHeap, {}));
  // A well-formed id with no instance behind it must fail as well, not give an empty plan.
  EXPECT_FALSE(build_repair_plan_for(root_, "no-such-instance", RepairKind::RaiseHeap, "", {}));
}

// The real clients against Modrinth and CurseForge stand-ins: the word-segmented second search
// finds the project whose slug is the cited id; CurseForge, refusing without a key, is not asked.
TEST_F(RepairPlans, MissingModThroughTheRealCatalogueClients) {
  quarnel::testing::HttpFixture http;
  // Sends requests for both API hosts to the local server. It has to stay in scope until the plan
  // is built.
  network::test::ScopedEnv map{
      network::kTestHostMapVar,
      "api.modrinth.com=" + http.base_url() + ",api.curseforge.com=" + http.base_url()};
  const auto search_hit = [](const std::string& id, const std::string& slug,
                             const std::string& title) {
    return nlohmann::json{
        {"project_id", id},    {"slug", slug},   {"title", title},      {"description", ""},
        {"icon_url", nullptr}, {"downloads", 5}, {"author", "someone"}, {"date_modified", nullptr}};
  };
  // Records each query in order. The handler holds a reference to it, so it is declared outside
  // the handler and read after the plan is built.
  std::vector<std::string> queries;
  http.on("GET", "/v2/search", [&](const httplib::Request& req, httplib::Response& res) {
    const auto query = req.get_param_value("query");
    queries.push_back(query);
    auto hits = nlohmann::json::array();
    // Any other query gets an empty list, which forces the second search. The unrelated project is
    // put first, so taking the top hit without comparing slugs would fail.
    if (query == "sophisticated backpacks") {
      hits.push_back(search_hit("P1", "backpacked", "Backpacked"));
      hits.push_back(search_hit("SB", "sophisticated-backpacks", "Sophisticated Backpacks"));
    }
    res.set_content(
        nlohmann::json{{"hits", hits}, {"total_hits", hits.size()}, {"offset", 0}, {"limit", 5}}
            .dump(),
        "application/json");
  });
  // Both builds claim Forge and Fabric and differ in id, number and file name, so the file name is
  // all there is to tell which loader a build is for.
  const auto build = [](const std::string& id, const std::string& number, const std::string& file) {
    return nlohmann::json{{"id", id},
                          {"project_id", "SB"},
                          {"name", number},
                          {"version_number", number},
                          {"game_versions", {"1.20.1"}},
                          {"loaders", {"forge", "fabric"}},
                          {"date_published", "2024-01-01T00:00:00Z"},
                          {"files",
                           {{{"url", "https://cdn.modrinth.com/data/SB/" + file},
                             {"filename", file},
                             {"hashes", {{"sha1", std::string(40, 'a')}}},
                             {"size", 10},
                             {"primary", true}}}},
                          {"dependencies", nlohmann::json::array()}};
  };
  // The newest build's file names Fabric: narrowed away on a Forge instance.
  http.serve_json("/v2/project/SB/version",
                  nlohmann::json::array({build("v4", "3.21.0", "sb-fabric-3.21.0.jar"),
                                         build("v3", "3.20.2", "sb-forge-3.20.2.jar")}));

  // No services are passed, so the builder uses its own catalogue clients and the requests go over
  // HTTP to the fixture.
  auto plan =
      build_repair_plan_for(root_, id_, RepairKind::InstallMissingMods, "",
                            {.cited = {{"sophisticatedbackpacks", {}, CitedKind::Missing}}});
  ASSERT_TRUE(plan) << plan.error().message();
  // The line before rules out a failure, this one an empty plan; both are needed before the value
  // is read.
  ASSERT_TRUE(*plan);
  const auto& mods = std::get<RepairPlan::InstallMissingMods>((*plan)->value).mods;
  ASSERT_EQ(mods.size(), 1u);
  const auto* exact = std::get_if<ResolveTier::Exact>(&mods[0].tier.value);
  ASSERT_NE(exact, nullptr);
  // v4 is newer, but its file is named for Fabric, so v3 is the newest build left for this Forge
  // instance.
  EXPECT_EQ(exact->candidate.target, (VersionRef{ModSource::Modrinth, "SB", "v3"}));
  EXPECT_EQ(exact->candidate.version_label, "3.20.2");
  EXPECT_EQ(exact->candidate.display.name, "Sophisticated Backpacks");
  // The id as written first, then split into words, and no further search after the exact match.
  EXPECT_EQ(queries,
            (std::vector<std::string>{"sophisticatedbackpacks", "sophisticated backpacks"}));
}

}  // namespace
}  // namespace quarnel::mods::repair
