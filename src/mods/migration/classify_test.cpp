// Where each mod lands in a migration plan, and which projects the replacements newly need.
#include "mods/migration/classify.hpp"

#include <gtest/gtest.h>

#include "ipc/codec.hpp"

namespace quarnel::mods::migration {
namespace {

using compat::LiveAnswer;
using compat::LoaderFit;
using compat::PlatformVerdict;
using compat::ProbeIdentity;

// The hash every item carries. The same-jar cases repeat these digits in upper case.
const std::string kJar = "a94a8fe5ccb19ba61c4c0873d391e987982fbbd3";

// The default hash of forty b's differs from kJar, so a build counts as another jar unless a case
// passes the item's own digits. Passing nullopt stands for a catalogue that gives no hash.
ModVersion build(const std::string& project, const std::string& id,
                 std::optional<std::string> sha1 = std::string(40, 'b'),
                 ModSource source = ModSource::Modrinth) {
  ModVersion v;
  v.source = source;
  v.project_id = project;
  v.version_id = id;
  v.name = project + " " + id;
  v.primary_file.sha1 = std::move(sha1);
  return v;
}

// The defaults describe a readable jar that fits, so a case names only what it changes. Designated
// initializers must follow the order of these fields, so moving one breaks the table below.
struct Jar {
  PlatformVerdict::Kind verdict = PlatformVerdict::Kind::Fits;
  PlatformAxis axis = PlatformAxis::Minecraft;
  LiveAnswer page = LiveAnswer::NotAsked;
  ProbeIdentity::Kind identity = ProbeIdentity::Kind::Platform;
  bool read = true;
  bool bounded = false;
  LoaderFit loader = LoaderFit::Fits;
  std::optional<std::string> built_for = "1.19.x";
  Replacement replacement{};
};

MigrationItem item(const std::string& name, const Jar& j) {
  MigrationItem it{kJar, name, {}, j.replacement};
  auto& f = it.facts;
  f.has_facts = j.read;
  f.platform.kind = j.verdict;
  f.platform.axis = j.axis;
  f.live = j.page;
  // Only a platform identity gets a project id; pack-owned and hand-placed jars carry an empty
  // one.
  f.identity = {j.identity, ModSource::Modrinth, j.identity == ProbeIdentity::Kind::Platform ? "proj" : ""};
  f.bounded_fit = j.bounded;
  f.loader_fit = j.loader;
  f.declared_mc_range = j.built_for;
  return it;
}

Replacement listed(std::vector<ModVersion> builds) { return {Replacement::State::Listed, std::move(builds)}; }

// The one row an item landed in, as text: its list, and the reason or target.
std::string landed(const McMigrationPlan& plan) {
  // The sum is checked first because the ifs below report just the first list that is filled: an
  // item in both fits and stranded would otherwise read as "fits".
  EXPECT_EQ(plan.fits.size() + plan.replaceable.size() + plan.stranded.size() + plan.no_platform_build.size() +
                plan.unjudged.size(),
            1u);
  if (!plan.fits.empty()) return "fits";
  if (!plan.no_platform_build.empty()) return "no_platform_build";
  if (!plan.replaceable.empty()) return "replaceable " + plan.replaceable[0].target.version_id;
  if (!plan.stranded.empty()) return "stranded " + ipc::to_wire(plan.stranded[0].reason).dump();
  if (!plan.unjudged.empty()) return "unjudged " + ipc::to_wire(plan.unjudged[0].reason).dump();
  return "nowhere";
}

// Runs the table twice, first with each case in a plan of its own and then with all of them in one
// plan, so that a case cannot pass alone and be lost or reordered among others.
TEST(ClassifyMigration, EachItemLandsInExactlyOneRow) {
  using V = PlatformVerdict::Kind;
  using I = ProbeIdentity::Kind;
  // The loader fit and the platform identity keep their defaults here, so the axis and the
  // replacement answer alone decide the outcome.
  const auto violated = [](PlatformAxis axis, Replacement r) {
    return Jar{.verdict = V::Violated, .axis = axis, .replacement = std::move(r)};
  };
  // The first build is the item's own jar in other letter case, the second a different jar.
  // Expecting "stranded" from this list shows that the search does not go on to "older".
  const auto same_jar_upper = listed({build("proj", "same", "A94A8FE5CCB19BA61C4C0873D391E987982FBBD3"),
                                      build("proj", "older")});
  struct Case {
    const char* label;
    Jar jar;
    const char* want;
  };
  // Neighbouring cases mostly differ in one input, which shows what tips the result. With a page
  // that lists nothing, bounded alone turns "no_platform_build" into "fits". On the loader axis
  // with only this jar listed, a loader mismatch turns loader_too_old into no_build_for_target.
  // The pack mod has a listed build and the hand-placed jar was never asked about, yet both get
  // their identity's reason, which proves that identity is judged first.
  const Case cases[] = {
      {"fits on its own declarations", {.page = LiveAnswer::OtherFilesListed}, "fits"},
      {"fits, page failed", {.page = LiveAnswer::QueryFailed}, "fits"},
      {"fits, page lists nothing, bounded", {.page = LiveAnswer::NothingListed, .bounded = true}, "fits"},
      {"fits, page lists nothing, unbounded", {.page = LiveAnswer::NothingListed}, "no_platform_build"},
      {"unknown, page lists this file", {.verdict = V::Unknown, .page = LiveAnswer::FileListed}, "fits"},
      {"unknown, page lists other files", {.verdict = V::Unknown, .page = LiveAnswer::OtherFilesListed},
       R"(unjudged "file_not_listed")"},
      {"unknown, page lists nothing", {.verdict = V::Unknown, .page = LiveAnswer::NothingListed},
       "no_platform_build"},
      {"unknown, page failed", {.verdict = V::Unknown, .page = LiveAnswer::QueryFailed},
       R"(unjudged "platform_unavailable")"},
      {"unknown, pack mod not asked", {.verdict = V::Unknown, .identity = I::PackOwned}, R"(unjudged "pack_owned")"},
      {"unknown, hand-placed", {.verdict = V::Unknown, .identity = I::NoIdentity}, R"(unjudged "no_mod_page")"},
      {"unknown, no loader to ask for", {.verdict = V::Unknown}, R"(unjudged "no_loader")"},
      {"unreadable whatever its page says", {.page = LiveAnswer::FileListed, .read = false},
       R"(unjudged "unreadable")"},
      {"violated, first build taken", violated(PlatformAxis::Minecraft, listed({build("proj", "new"), build("proj", "x")})),
       "replaceable new"},
      {"violated, first build has no SHA-1", violated(PlatformAxis::Minecraft, listed({build("proj", "nosha", std::nullopt)})),
       "replaceable nosha"},
      {"violated, query failed", violated(PlatformAxis::Minecraft, {Replacement::State::Failed, {}}),
       R"(stranded {"kind":"query_failed"})"},
      {"violated, nothing listed", violated(PlatformAxis::Minecraft, listed({})),
       R"(stranded {"kind":"no_build_for_target"})"},
      {"violated on the game axis, only this jar (catalogue writes upper case)",
       violated(PlatformAxis::Minecraft, same_jar_upper), R"(stranded {"kind":"no_build_for_target"})"},
      {"violated on the loader axis, only this jar", violated(PlatformAxis::Loader, same_jar_upper),
       R"(stranded {"kind":"loader_too_old","built_for_mc":"1.19.x"})"},
      {"loader too old, no declared game version",
       {.verdict = V::Violated, .axis = PlatformAxis::Loader, .built_for = std::nullopt, .replacement = same_jar_upper},
       R"(stranded {"kind":"loader_too_old","built_for_mc":null})"},
      {"other loader family, only this jar",
       {.verdict = V::Violated, .axis = PlatformAxis::Loader, .loader = LoaderFit::Mismatch, .replacement = same_jar_upper},
       R"(stranded {"kind":"no_build_for_target"})"},
      {"other loader family, jar fits otherwise",
       {.loader = LoaderFit::Mismatch, .replacement = listed({build("proj", "fabric")})}, "replaceable fabric"},
      {"violated pack mod, even with builds listed",
       {.verdict = V::Violated, .identity = I::PackOwned, .replacement = listed({build("proj", "new")})},
       R"(stranded {"kind":"pack_origin"})"},
      {"violated hand-placed jar", {.verdict = V::Violated, .identity = I::NoIdentity},
       R"(stranded {"kind":"no_project_to_ask"})"},
  };
  std::vector<MigrationItem> all;
  for (const Case& c : cases) {
    // Adds the label to any failure in this pass, since the checks inside landed do not know which
    // case they serve.
    SCOPED_TRACE(c.label);
    EXPECT_EQ(landed(classify_migration({item(c.label, c.jar)})), c.want);
    // The item is built anew from the constant table, as the one above was given to its own plan.
    all.push_back(item(c.label, c.jar));
  }
  // Together: every item once, each list in item order.
  const auto plan = classify_migration(std::move(all));
  std::vector<std::string> fits;
  for (const auto& r : plan.fits) fits.push_back(r.name);
  // These four are the "fits" cases of the table in table order; a new case that fits must be
  // added here too.
  EXPECT_EQ(fits, (std::vector<std::string>{"fits on its own declarations", "fits, page failed",
                                            "fits, page lists nothing, bounded", "unknown, page lists this file"}));
  // The total equals the number of cases, so a dropped item or an extra row shows up even in the
  // lists whose names are not compared.
  EXPECT_EQ(plan.fits.size() + plan.replaceable.size() + plan.stranded.size() + plan.no_platform_build.size() +
                plan.unjudged.size(),
            std::size(cases));
  // Classification leaves this list empty even when rows are replaceable; collect_new_dependencies
  // produces such rows separately.
  EXPECT_TRUE(plan.new_dependencies.empty());
}

TEST(ClassifyMigration, ARowWritesEveryKeyInOrder) {
  const auto plan = classify_migration({item("Lib", {.verdict = PlatformVerdict::Kind::Violated,
                                                     .replacement = listed({build("proj", "new")})})});
  // Compared as text, so the order of the keys counts as well as their values. Only the start is
  // checked, up to the target's project id, which leaves the target's later fields free to change.
  EXPECT_TRUE(ipc::to_wire(plan).dump().starts_with(R"({"fits":[],"replaceable":[{"sha1":")" + kJar +
                                                     R"(","name":"Lib","source":"modrinth","project_id":"proj",)"
                                                     R"("target":{"source":"modrinth","project_id":"proj",)"))
      << ipc::to_wire(plan).dump();
  // With no items each of the six lists is still written, as an empty array and not left out.
  EXPECT_EQ(ipc::to_wire(classify_migration({})).dump(),
            R"({"fits":[],"replaceable":[],"new_dependencies":[],"stranded":[],"no_platform_build":[],"unjudged":[]})");
}

TEST(CollectNewDependencies, EachMissingProjectOnceWithWhoNeedsIt) {
  // One key is built from text and one from a number, so both forms are looked up in the installed
  // set.
  const std::set<ProjectIdKey> installed{ProjectIdKey(std::string("have")), ProjectIdKey(std::uint32_t{42})};
  // Traced: the first Sodium entry opens a row for lib, skips the installed "have", and its second
  // lib build adds nothing. Iris has 42 skipped, joins the lib row and opens one for api. The
  // second Sodium entry is already named on the lib row. Odd opens two rows.
  const std::vector<DependencyNeed> needs{
      {"Sodium", {build("lib", "lib-1"), build("have", "h"), build("lib", "lib-again")}},
      // Known to the instance only under CurseForge's number, through the alias map.
      {"Iris", {build("42", "cf", {}, ModSource::Curseforge), build("lib", "lib-2"), build("api", "api-1")}},
      {"Sodium", {build("lib", "lib-3")}},
      // CurseForge ids that are not numbers are two projects, not one.
      {"Odd", {build("abc", "a", {}, ModSource::Curseforge), build("def", "d", {}, ModSource::Curseforge)}},
  };
  const auto rows = collect_new_dependencies(needs, installed);
  struct Want {
    std::string project;
    std::string target;
    std::vector<std::string> needed_by;
  };
  // The lib row keeps lib-1, the first build met, although lib-again, lib-2 and lib-3 follow, and
  // it names Sodium once despite two entries.
  const std::vector<Want> want{{"lib", "lib-1", {"Sodium", "Iris"}},
                               {"api", "api-1", {"Iris"}},
                               {"abc", "a", {"Odd"}},
                               {"def", "d", {"Odd"}}};
  // An assertion that stops the test, because the loop indexes want by the size of rows and would
  // run past its end if there were more rows.
  ASSERT_EQ(rows.size(), want.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].project_id, want[i].project) << i;
    EXPECT_EQ(rows[i].target.version_id, want[i].target) << i;
    EXPECT_EQ(rows[i].needed_by, want[i].needed_by) << i;
  }
}

}  // namespace
}  // namespace quarnel::mods::migration
