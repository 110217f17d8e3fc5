// The dependency graph, the optimise plan, jar dependency resolution and the server install of
// missing dependencies, over catalogues in memory.
#include <gtest/gtest.h>

#include "diag/log_capture.hpp"
#include "mods/deps/dep_graph.hpp"
#include "mods/deps/dep_names.hpp"
#include "mods/deps/dep_resolve.hpp"
#include "mods/deps/fake_platform_test_support.hpp"
#include "mods/install/optimise.hpp"
#include "mods/mods_test_support.hpp"

namespace quarnel::mods {
namespace {

using testing::FakePlatform;
using testing::mv;
using L = instances::LoaderKind;
using M = ModSource;

// The other fields are derived from the project id: row("A") is A.jar with sha1 "sha-A", name "Row
// A" and version id "A-v". Passing nullopt as the version also gives the derived id, so this
// helper can't make a row without one.
InstalledMod row(std::string project, bool enabled = true, std::optional<std::string> version = std::nullopt,
                 ModSource source = M::Modrinth) {
  InstalledMod r;
  r.filename = project + ".jar";
  r.sha1 = "sha-" + project;
  r.name = "Row " + project;
  r.source = source;
  r.project_id = project;
  r.version_id = version ? version : std::optional(project + "-v");
  r.enabled = enabled;
  return r;
}

// The link is on Modrinth whatever the project, so a test that needs a CurseForge dependency has
// to get there through an alias.
ModDepLink link(std::string project, DepKind kind = DepKind::Required) {
  return {kind, DepProjectRef{DepProjectRef::Modrinth{std::move(project), std::nullopt}}};
}

ModVersion build_with(std::string project, std::vector<ModDepLink> deps,
                      std::vector<L> loaders = {L::Fabric}) {
  auto v = mv(std::move(project));
  v.deps = std::move(deps);
  v.loaders = std::move(loaders);
  return v;
}

// Each build is filed under its own source and project id, the key that the graph looks up. Two
// builds of one project would leave just the later one.
GraphContext ctx_of(std::vector<ModVersion> builds, L loader = L::Fabric) {
  GraphContext ctx;
  ctx.loader = loader;
  for (auto& b : builds) ctx.meta.insert_or_assign({b.source, b.project_id}, b);
  return ctx;
}

TEST(DependencyGraph, CycleDisabledUnknownAndDeduplicated) {
  // A names lib twice, as required and as optional, and B links back to A, which closes the cycle.
  auto ctx = ctx_of({build_with("A", {link("B"), link("lib"), link("lib", DepKind::Optional)}),
                     build_with("B", {link("A"), link("off"), link("gone")})});
  // No row exists for "gone", yet it has an Unreachable entry here. This proves that the unknown
  // state is reported for installed projects and not for a dependency that is merely named.
  ctx.meta.insert_or_assign({M::Modrinth, "gone"}, DepsUnknown::Unreachable);
  ctx.meta.insert_or_assign({M::Modrinth, "U"}, DepsUnknown::Unidentified);
  const auto g = graph_from_meta({row("A"), row("B"), row("off", false), row("U")}, ctx);
  // The roots follow the order of the rows with "off" left out, so A, B and U are at 0, 1 and 2.
  ASSERT_EQ(g.roots.size(), 3u);  // the disabled row is no root
  const auto& a = g.roots[0];
  ASSERT_EQ(a.required.size(), 2u);
  EXPECT_TRUE(a.optional.empty());  // required and optional at once: listed once, as required
  const auto& b = a.required[0];
  EXPECT_TRUE(b.installed);
  // B's children keep the order of its links: A as the cycle, then the disabled "off", then
  // "gone".
  ASSERT_EQ(b.children.size(), 3u);
  // The repeated A is still listed, but it is marked and has no children, which is what ends the
  // recursion.
  EXPECT_TRUE(b.children[0].cycle);
  EXPECT_TRUE(b.children[0].children.empty());
  EXPECT_TRUE(b.children[1].disabled);
  EXPECT_FALSE(b.children[1].installed);
  EXPECT_EQ(b.children[2].deps_unknown, std::nullopt);  // not installed: always null
  EXPECT_FALSE(a.required[1].installed);
  EXPECT_EQ(g.roots[2].deps_unknown, DepsUnknown::Unidentified);
}

// Two limits that keep the tree finite even without a cycle: how deep one branch goes, and how
// many nodes the whole tree may hold.
TEST(DependencyGraph, DepthTenAndBudget) {
  std::vector<ModVersion> chain;
  std::vector<InstalledMod> rows;
  for (int i = 0; i < 14; ++i) {
    chain.push_back(build_with("c" + std::to_string(i), {link("c" + std::to_string(i + 1))}));
    // Only c0 is enabled, so it is the only root. The other rows are disabled, and the walk below
    // shows that their links are followed all the same.
    rows.push_back(row("c" + std::to_string(i), i == 0));
  }
  auto g = graph_from_meta(rows, ctx_of(chain));
  // The root itself isn't counted: c1 is depth 1, so depth 10 is c10.
  const DepTreeNode* node = &g.roots[0].required[0];
  int depth = 1;
  while (!node->children.empty()) {
    node = &node->children[0];
    ++depth;
  }
  EXPECT_EQ(depth, 10);
  // c10 has a build that links to c11, so its empty child list comes from the depth limit. The
  // cycle flag must stay false, as nothing was repeated.
  EXPECT_FALSE(node->cycle);

  // 30 roots with 100 leaves each ask for 3000 nodes, against the default node_budget of 2000. The
  // leaf names are shared between the roots, and each appearance counts as a node of its own.
  std::vector<ModVersion> wide;
  std::vector<InstalledMod> roots;
  for (int r = 0; r < 30; ++r) {
    std::vector<ModDepLink> links;
    for (int k = 0; k < 100; ++k) links.push_back(link("leaf" + std::to_string(k)));
    wide.push_back(build_with("r" + std::to_string(r), links));
    roots.push_back(row("r" + std::to_string(r)));
  }
  g = graph_from_meta(roots, ctx_of(wide));
  EXPECT_EQ(g.roots.size(), 30u);
  std::size_t nodes = 0;
  for (const auto& root : g.roots) nodes += root.required.size();
  // Only the children are added up here, and they reach the full 2000, so the 30 roots take
  // nothing from the budget. The last root is still listed, with nothing left for its
  // dependencies.
  EXPECT_EQ(nodes, 2000u);
  EXPECT_TRUE(g.roots.back().required.empty());
}

// The instance runs Forge. Of A's four links two must go: "fl", whose slug names a loader, and
// "fapi", whose summary lists only Fabric and Quilt. That leaves "cf" and "forgelib", in link
// order.
TEST(DependencyGraph, LoadersAliasesAndFamilies) {
  auto ctx = ctx_of({build_with("A", {link("fl"), link("cf", DepKind::Required), link("fapi"), link("forgelib")},
                                {L::Fabric, L::Forge}),
                     build_with("fabriconly", {link("x")}, {L::Fabric})},
                    L::Forge);
  ctx.summaries[{M::Modrinth, "fl"}].slug = "Fabric-Loader";
  ctx.summaries[{M::Modrinth, "fapi"}].loaders = std::vector<L>{L::Fabric, L::Quilt};
  ctx.summaries[{M::Modrinth, "forgelib"}].loaders = std::vector<L>{L::Forge};
  // The alias leads from the Modrinth project to CurseForge project 99, which is the one
  // installed. The node must therefore take its source, name and installed state from that row.
  ctx.aliases[{M::Modrinth, "cf"}] = {M::Curseforge, "99"};
  auto cf_row = row("99", true, std::nullopt, M::Curseforge);
  const auto g = graph_from_meta({row("A"), row("fabriconly"), cf_row}, ctx);
  ASSERT_EQ(g.roots[0].required.size(), 2u);
  EXPECT_EQ(g.roots[0].required[0].source, M::Curseforge);
  EXPECT_EQ(g.roots[0].required[0].name, "Row 99");
  EXPECT_TRUE(g.roots[0].required[0].installed);
  EXPECT_EQ(g.roots[0].required[1].project_id, "forgelib");
  // No summary exists for "x" that could rule it out. What empties this root is its own build,
  // which lists Fabric alone while the instance runs Forge.
  EXPECT_TRUE(g.roots[1].required.empty());
}

TEST(DependencyGraph, InstalledVersionMetaAndCacheFlush) {
  // The cache belongs to the process, so builds stored by an earlier test would change the request
  // counts and sizes checked here.
  installed_version_cache_clear();
  diag::LogCapture log;
  auto mr = std::make_shared<FakePlatform>(M::Modrinth);
  auto cf = std::make_shared<FakePlatform>(M::Curseforge);
  mr->by_id["a-v"] = mv("a");
  mr->by_id["b-v"] = mv("b");
  cf->by_ids_fails = true;
  // The factory gives its platform away as a unique_ptr, so each call makes a new fake and copies
  // the prepared answers into it. The tally is kept on the shared mr and cf, which outlive those
  // fakes, and goes up once for each platform made.
  const PlatformFactory factory = [&](ModSource s) -> std::unique_ptr<ModPlatform> {
    auto p = std::make_unique<FakePlatform>(s);
    auto& src = s == M::Modrinth ? *mr : *cf;
    p->by_id = src.by_id;
    p->by_ids_fails = src.by_ids_fails;
    (s == M::Modrinth ? mr : cf)->calls["by_ids:"] += 1;
    return p;
  };
  // "gone" and "n" have ids that the Modrinth fake doesn't know, in a request that succeeds, so
  // "gone" is Unidentified. The CurseForge request fails as a whole, which makes "c" Unreachable
  // instead.
  const auto meta = installed_version_meta(
      {row("a"), row("b"), row("gone"), row("n", true, std::nullopt), row("c", true, std::string("c-v"), M::Curseforge)},
      factory);
  EXPECT_TRUE(std::holds_alternative<ModVersion>(meta.at({M::Modrinth, "a"})));
  EXPECT_EQ(std::get<DepsUnknown>(meta.at({M::Modrinth, "gone"})), DepsUnknown::Unidentified);
  EXPECT_EQ(std::get<DepsUnknown>(meta.at({M::Curseforge, "c"})), DepsUnknown::Unreachable);
  EXPECT_EQ(mr->count("by_ids:"), 1);
  EXPECT_EQ(cf->count("by_ids:"), 1);
  // Just the failed request is logged. Ids that a successful answer lacks leave no line.
  EXPECT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("[depgraph] versions_by_ids failed for Curseforge (1 ids)"), std::string::npos);
  // a second graph finds the builds cached and asks nobody
  installed_version_meta({row("a"), row("b")}, factory);
  EXPECT_EQ(mr->count("by_ids:"), 1);

  std::vector<ModVersion> many;
  for (int i = 0; i < 4095; ++i) many.push_back(mv("p", M::Modrinth, "v" + std::to_string(i)));
  installed_version_cache_store(M::Modrinth, many);
  EXPECT_EQ(installed_version_cache_size(), 4095u);  // 2 + 4095 would pass 4096: emptied first
  // 4095 + 1 is exactly 4096, which still fits, so nothing is dropped.
  installed_version_cache_store(M::Modrinth, {mv("q", M::Modrinth, "extra")});
  EXPECT_EQ(installed_version_cache_size(), 4096u);
  // 4096 + 1 would pass the limit. The whole cache is emptied first, not just its oldest entry, so
  // the new build is the only one left.
  installed_version_cache_store(M::Modrinth, {mv("q", M::Modrinth, "more")});
  EXPECT_EQ(installed_version_cache_size(), 1u);
  // Leaves nothing behind for later tests in the same process.
  installed_version_cache_clear();
}

TEST(OptimisePlan, Table) {
  // Answers for any project with one build whose id is the project id plus "-new", so a test can
  // tell which project an entry was resolved from.
  const auto builds_ok = [](const std::string& p) -> Result<std::vector<ModVersion>> {
    return std::vector<ModVersion>{mv(p, M::Modrinth, p + "-new", "9.9")};
  };
  // For the sodium project this is a successful but empty listing, which the plan must treat
  // differently from a failed one.
  const auto none_for_sodium = [&](const std::string& p) -> Result<std::vector<ModVersion>> {
    if (p == "AANobbMI") return std::vector<ModVersion>{};
    return builds_ok(p);
  };
  const auto keys = [](const OptimisePlan& plan) {
    std::vector<std::string> out;
    for (const auto& e : plan.entries) out.push_back(e.key);
    return out;
  };
  auto forge = optimise_resolve_plan({}, {}, L::Forge, builds_ok);
  EXPECT_EQ(keys(forge), (std::vector<std::string>{"embeddium", "immediatelyfast", "entityculling",
                                                    "ferritecore", "dynamic-fps"}));
  EXPECT_EQ(forge.install_count, 5u);
  auto vanilla = optimise_resolve_plan({}, {}, L::Vanilla, builds_ok);
  EXPECT_TRUE(vanilla.loader_unsupported);
  EXPECT_TRUE(vanilla.entries.empty());

  // A disabled row still counts as installed, so the plan doesn't offer sodium a second time.
  auto sodium_off = row("AANobbMI", false);
  auto fabric = optimise_resolve_plan({sodium_off}, {}, L::Fabric, builds_ok);
  EXPECT_EQ(keys(fabric)[0], "sodium");
  EXPECT_TRUE(std::holds_alternative<OptimiseEntryStatus::AlreadyInstalled>(fabric.entries[0].status.value));
  EXPECT_EQ(keys(fabric)[1], "lithium");
  EXPECT_EQ(fabric.entries[1].note, OptimiseNote::SinglePlayerTick);
  EXPECT_EQ(fabric.entries[1].version->version_id, "gvQqBUqZ-new");

  // This row has no source or project id, so the file name is all there is to go by. It is found
  // although the row is disabled and the name has a folder in front.
  InstalledMod optifine;
  optifine.filename = "mods/OptiFine_HD_U_I6.jar";
  optifine.enabled = false;
  auto conflict = optimise_resolve_plan({optifine}, {}, L::Fabric, builds_ok);
  EXPECT_TRUE(std::holds_alternative<OptimiseEntryStatus::ConflictOptifine>(conflict.entries[0].status.value));
  // Sodium stays in the plan as a conflict and the next entry is lithium: embeddium isn't offered
  // in its place, unlike in the case below where sodium has no build.
  EXPECT_EQ(keys(conflict)[1], "lithium");

  auto unavailable = optimise_resolve_plan({}, {}, L::Fabric, none_for_sodium);
  EXPECT_EQ(keys(unavailable)[1], "embeddium");
  EXPECT_TRUE(std::holds_alternative<OptimiseEntryStatus::WillInstall>(unavailable.entries[1].status.value));
  // No rows are given, so the second argument alone makes sodium count as installed. The listing
  // callback fails for every project, which must give Unknown without a version and add nothing to
  // install_count.
  auto aliased = optimise_resolve_plan({}, {{{M::Modrinth, "AANobbMI"}, {M::Curseforge, "1"}}}, L::Fabric,
                                       [](const std::string&) -> Result<std::vector<ModVersion>> {
                                         return error::fail(error::variants::ModsCacheIo{.details = "x"});
                                       });
  EXPECT_TRUE(std::holds_alternative<OptimiseEntryStatus::AlreadyInstalled>(aliased.entries[0].status.value));
  EXPECT_TRUE(std::holds_alternative<OptimiseEntryStatus::Unknown>(aliased.entries[1].status.value));
  EXPECT_EQ(aliased.entries[1].version, std::nullopt);
  EXPECT_EQ(aliased.install_count, 0u);

  // The name must go on after the eight letters of "optifine", and not with an "x". "optifine"
  // alone is too short and "optifinex.jar" is another word, while "OptiFine-1.jar" and
  // "optifine.jar" count, in any letter case.
  for (const char* name : {"optifine", "optifinex.jar", "OptiFine-1.jar", "optifine.jar"}) {
    InstalledMod r;
    r.filename = name;
    EXPECT_EQ(optifine_installed({r}), std::string(name).size() > 8 && name[8] != 'x') << name;
  }
}

// A real jar: its NeoForge file decides over the Forge one beside it.
const char* kNeoForgeToml = R"toml(modLoader="javafml"
[[mods]]
modId="host"
[[dependencies.host]]
modId="cloth-config"
type="required"
versionRange="[11,12)"
side="BOTH"
[[dependencies.host]]
modId="cloth_config"
type="required"
side="CLIENT"
[[dependencies.host]]
modId="opt"
type="optional"
[[dependencies.host]]
modId="srv"
type="required"
side="SERVER"
[[dependencies.host]]
modId="minecraft"
type="required"
versionRange="[1.20.1,1.21)"
[[dependencies.host]]
modId="nowhere"
type="required"
versionRange="   "
)toml";
// The range here accepts 12.0 and the NeoForge one accepts 11.0, so the build that gets picked
// shows which file was used.
const char* kForgeToml = R"toml([[mods]]
modId="host"
[[dependencies.host]]
modId="cloth-config"
mandatory=true
versionRange="[12,)"
)toml";

// The jar is a member because resolve() hands out a view of its bytes, which must stay alive
// during the call. The loader is Forge on purpose: the NeoForge file wins by being in the jar, not
// through the instance's loader.
struct JarDeps : ::testing::Test {
  FakePlatform modrinth{M::Modrinth};
  FakePlatform curseforge{M::Curseforge};
  std::string jar;
  JarDepResolution resolve() {
    const auto* bytes = reinterpret_cast<const unsigned char*>(jar.data());
    return resolve_jar_dependencies({bytes, jar.size()}, modrinth, curseforge, "1.20.1", L::Forge);
  }
};

// "cloth-config" and "cloth_config" are the same id once normalized, so only the first declaration
// counts, with its range. The optional and the server-side entries are skipped, and the blank
// range of "nowhere" is taken as no range.
TEST_F(JarDeps, NeoForgeFileDecidesAndDuplicatesCountOnce) {
  // The newer build comes first but 12.0 is outside [11,12), so the older one must be chosen and
  // the reason must name the range.
  modrinth.builds["cloth-config"] = {mv("cloth", M::Modrinth, "new", "12.0"), mv("cloth", M::Modrinth, "old", "11.0")};
  jar = test::make_jar({{"META-INF/mods.toml", kForgeToml}, {"META-INF/neoforge.mods.toml", kNeoForgeToml}});
  const auto r = resolve();
  ASSERT_EQ(r.resolved.size(), 1u);
  EXPECT_EQ(r.resolved[0].dep_id, "cloth-config");
  EXPECT_EQ(r.resolved[0].version.version_id, "old");
  EXPECT_EQ(r.resolved[0].selection_reason, SelectionReason::RangeConstrained);
  EXPECT_EQ(r.unresolved, std::vector<std::string>{"nowhere"});
  // "cloth-config" answers its first direct guess; "nowhere" costs one guess and one search on
  // each catalogue (it does not split into words)
  EXPECT_EQ(modrinth.total("versions"), 2);
  EXPECT_EQ(modrinth.total("search"), 1);
  EXPECT_EQ(curseforge.total("search"), 1);
}

TEST_F(JarDeps, CurseforgeFallbackSortsByDateAndUnreadableJar) {
  ModSummary hit;
  hit.project_id = "55";
  // The slug equals the id except for letter case and the name has nothing in common with it, so
  // the slug alone must make the match.
  hit.slug = "OnlyCF";
  hit.name = "Something else";
  curseforge.pages["onlycf"] = {hit};
  auto a = mv("55", M::Curseforge, "a");
  a.published_at = "2024-01-01";
  auto b = mv("55", M::Curseforge, "b");
  b.published_at = "2025-01-01";
  auto undated = mv("55", M::Curseforge, "c");
  // The undated build is first on purpose: the order after sorting is b (2025), a (2024), then the
  // undated one.
  curseforge.builds["55"] = {undated, a, b};
  auto found = resolve_dep_by_id("onlycf", std::nullopt, "1.20.1", L::Forge, modrinth, curseforge);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->first.version_id, "b");
  EXPECT_EQ(found->second, SelectionReason::NewestNoPin);
  // A jar that can't be read gives an empty result, not an error, and none of its ids are reported
  // as unresolved.
  const auto empty = resolve_jar_dependencies({}, modrinth, curseforge, "1.20.1", L::Forge);
  EXPECT_TRUE(empty.resolved.empty() && empty.unresolved.empty());
  const std::string text = "not a zip";
  const auto not_zip = resolve_jar_dependencies({reinterpret_cast<const unsigned char*>(text.data()), text.size()},
                                                modrinth, curseforge, "1.20.1", L::Forge);
  EXPECT_TRUE(not_zip.resolved.empty() && not_zip.unresolved.empty());
}

// The whole compacted text must be equal: "fabric" against "fabricapi" fails, and so does a name
// with "Extras" at the end. The last case compacts to nothing on both sides and must still fail.
TEST(DepNames, StrictMatch) {
  EXPECT_TRUE(strict_name_match("forgeconfigapiport", std::nullopt, "Forge Config API Port"));
  EXPECT_TRUE(strict_name_match("forgeconfigapiport", std::string("forge-config-api-port"), "X"));
  EXPECT_FALSE(strict_name_match("forgeconfigapiport", std::nullopt, "Forge Config API Port Extras"));
  EXPECT_TRUE(strict_name_match("fabric_api", std::nullopt, "Fabric API"));
  EXPECT_FALSE(strict_name_match("fabric", std::nullopt, "Fabric API"));
  EXPECT_FALSE(strict_name_match("_-.", std::nullopt, ""));
}

}  // namespace
}  // namespace quarnel::mods
