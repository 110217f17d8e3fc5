// Platform verdicts, dependency findings and the enable and removal impacts, on facts built in
// memory.
#include <gtest/gtest.h>

#include "mods/compat/impact.hpp"
#include "mods/compat/platform_verdict.hpp"
#include "mods/compat/probe.hpp"
#include "mods/compat/version_fix.hpp"
#include "mods/compat/violations.hpp"
#include "mods/local/jar_meta.hpp"

namespace quarnel::mods::compat {
namespace {

using instances::LoaderKind;
using D = DescriptorSource;
using K = DeclaredDepKind;
using local::DeclaredSide;

// Builds a declaration whose range grammar follows from its descriptor: Fabric and Quilt files get
// their own predicate families, and each other source, mcmod.info included, reads as a Maven
// range. Write the range in the grammar that belongs to the source, such as ~1.20.1 for Fabric and
// [1.20.2,) for mods.toml.
DeclaredDep dep(std::string id, std::string range, D source, K kind = K::Required,
                DeclaredSide side = DeclaredSide::Both) {
  const RangeFamily family = source == D::FabricJson  ? RangeFamily::FabricPredicate
                             : source == D::QuiltJson ? RangeFamily::QuiltPredicate
                                                      : RangeFamily::Maven;
  return {std::move(id), std::move(range), kind, side, family, source};
}

// Derives the present descriptors from the declarations, each listed once in order of first use.
// Two Fabric declarations give one entry, and an empty list gives a jar with no descriptor.
ManifestDeps platform_of(std::vector<DeclaredDep> platform) {
  ManifestDeps m;
  for (const auto& d : platform)
    if (std::find(m.sources_present.begin(), m.sources_present.end(), d.source) == m.sources_present.end())
      m.sources_present.push_back(d.source);
  // Moved last, because the loop above still reads the declarations.
  m.platform = std::move(platform);
  return m;
}

// Folds a verdict into one string, so a case can state the axis, the declared range and the found
// version together, as in "mc ~1.20.1 vs 1.21". The last three fields are read for a violation
// alone.
std::string show(const PlatformVerdict& v) {
  switch (v.kind) {
    case PlatformVerdict::Kind::Fits: return "fits";
    case PlatformVerdict::Kind::Unknown: return "unknown";
    case PlatformVerdict::Kind::Violated:
      return std::string(v.axis == PlatformAxis::Minecraft ? "mc " : "loader ") + v.declared + " vs " + v.found;
  }
  // Reached just for a value outside the listed kinds. The switch has no default, which lets a
  // compiler warn when a kind is added.
  return "";
}

// One table runs through three outcomes. A violated declaration decides the verdict, otherwise one
// that holds gives "fits", and "unknown" remains when nothing could be judged.
TEST(PlatformVerdict, DeclaredRangesAgainstInstances) {
  struct Case {
    std::string name;
    std::vector<DeclaredDep> decls;
    Platform platform;
    std::string want;
  };
  // The fields are game version, loader, loader version and whether the game is 1.13 or later. The
  // last is set by hand, so it has to agree with the game version in each row.
  const Platform fabric120{"1.20.4", LoaderKind::Fabric, "0.15.0", true};
  // The bridged rows accept a version the plain range would refuse. Forge 47.3.0 lies above
  // [47.0,47.1.80) and still fits on 1.20.1, while 47.2.0 is refused, so the outcome depends on
  // the running loader version too. The prefixed form 1.20.1-47.3.0 must give the same answer as
  // 47.3.0.
  const std::vector<Case> cases = {
      {"nothing declared", {}, fabric120, "unknown"},
      {"vanilla judges nothing", {dep("minecraft", "~1.20.1", D::FabricJson)},
       {"1.21", LoaderKind::Vanilla, std::nullopt, true}, "unknown"},
      {"tilde fits", {dep("minecraft", "~1.20.1", D::FabricJson)}, fabric120, "fits"},
      {"tilde violated", {dep("minecraft", "~1.20.1", D::FabricJson)},
       {"1.21", LoaderKind::Fabric, std::nullopt, true}, "mc ~1.20.1 vs 1.21"},
      {"game axis wins over loader", {dep("fabricloader", ">=0.16", D::FabricJson), dep("minecraft", "1.19", D::FabricJson)},
       fabric120, "mc 1.19 vs 1.20.4"},
      {"first violation on an axis", {dep("minecraft", "1.18", D::FabricJson), dep("minecraft", "1.19", D::FabricJson)},
       fabric120, "mc 1.18 vs 1.20.4"},
      {"optional counts", {dep("minecraft", "1.19", D::FabricJson, K::Optional)}, fabric120, "mc 1.19 vs 1.20.4"},
      {"incompatible inside", {dep("minecraft", "[1.20.2,)", D::ModsToml, K::Incompatible)},
       {"1.20.4", LoaderKind::Forge, std::nullopt, true}, "mc [1.20.2,) vs 1.20.4"},
      {"incompatible outside confirms", {dep("minecraft", "[1.20.2,)", D::ModsToml, K::Incompatible)},
       {"1.20.1", LoaderKind::Forge, std::nullopt, true}, "fits"},
      {"unknown range alone", {dep("minecraft", "1.20.x", D::FabricJson)}, fabric120, "unknown"},
      {"unknown plus a holding one", {dep("minecraft", "1.20.x", D::FabricJson), dep("fabricloader", ">=0.14", D::FabricJson)},
       fabric120, "fits"},
      {"fabricloader passed over on quilt", {dep("fabricloader", ">=9", D::FabricJson)},
       {"1.20.1", LoaderKind::Quilt, "0.20", true}, "unknown"},
      {"fabric-loader counts on fabric", {dep("fabric-loader", ">=9", D::FabricJson)}, fabric120, "loader >=9 vs 0.15.0"},
      {"no loader version judges only the game", {dep("fabricloader", ">=9", D::FabricJson)},
       {"1.20.4", LoaderKind::Fabric, std::nullopt, true}, "unknown"},
      {"server side passed over", {dep("minecraft", "1.19", D::FabricJson, K::Required, DeclaredSide::Server)},
       fabric120, "unknown"},
      {"discouraged passed over", {dep("minecraft", "1.19", D::FabricJson, K::Discouraged)}, fabric120, "unknown"},
      {"neoforge toml shadows mods.toml", {dep("minecraft", "[1.19]", D::ModsToml), dep("minecraft", "[1.21.1]", D::NeoForgeToml)},
       {"1.21.1", LoaderKind::NeoForge, std::nullopt, true}, "fits"},
      {"legacy forge ignores mods.toml", {dep("minecraft", "[1.19]", D::ModsToml)},
       {"1.12.2", LoaderKind::Forge, std::nullopt, false}, "unknown"},
      // Bridged platforms.
      {"forge 1.20.1 bridged loader", {dep("forge", "[47.0,47.1.80)", D::ModsToml)},
       {"1.20.1", LoaderKind::Forge, "47.3.0", true}, "fits"},
      {"forge 1.20.1 condition unmet", {dep("forge", "[47.0,47.1.80)", D::ModsToml)},
       {"1.20.1", LoaderKind::Forge, "47.2.0", true}, "loader [47.0,47.1.80) vs 47.2.0"},
      {"forge 1.20.1 prefixed loader version", {dep("forge", "[47.0,47.1.80)", D::ModsToml)},
       {"1.20.1", LoaderKind::Forge, "1.20.1-47.3.0", true}, "fits"},
      {"neoforge 1.21.1 bridged game", {dep("minecraft", "[1.21]", D::NeoForgeToml)},
       {"1.21.1", LoaderKind::NeoForge, std::nullopt, true}, "fits"},
      {"forge 1.19.2 uncertain row", {dep("minecraft", "[1.19.1]", D::ModsToml)},
       {"1.19.2", LoaderKind::Forge, std::nullopt, true}, "unknown"},
      {"predicates are never bridged", {dep("minecraft", "1.21", D::FabricJson)},
       {"1.21.1", LoaderKind::Fabric, std::nullopt, true}, "mc 1.21 vs 1.21.1"},
  };
  // The case name is added to the message, because all rows fail on this same line.
  for (const auto& c : cases) EXPECT_EQ(show(platform_verdict(platform_of(c.decls), c.platform)), c.want) << c.name;
}

TEST(PlatformVerdict, BoundedStatementsAndHelpers) {
  const Platform p{"1.20.1", LoaderKind::Fabric, std::nullopt, true};
  // The range >=1.18 admits 1.20.1 but has no upper end, so it does not count as a bounded
  // statement.
  EXPECT_FALSE(declares_bounded_mc_fit(platform_of({dep("minecraft", ">=1.18", D::FabricJson)}), p));
  EXPECT_TRUE(declares_bounded_mc_fit(platform_of({dep("minecraft", "~1.20", D::FabricJson)}), p));
  EXPECT_TRUE(declares_bounded_mc_fit(platform_of({dep("minecraft", "[1.20,1.21)", D::ModsToml)}),
                                      {"1.20.1", LoaderKind::Forge, std::nullopt, true}));
  // One bounded declaration holds and the other is violated. The violation wins, so the jar makes
  // no claim to fit.
  EXPECT_FALSE(declares_bounded_mc_fit(
      platform_of({dep("minecraft", "~1.20", D::FabricJson), dep("minecraft", "1.19", D::FabricJson)}), p));

  // Covers release numbers, snapshots and pre-releases. The eleven-digit numbers do not fit in 32
  // bits: as a minor part after 1 the result is still true, as a major part it is false, and
  // neither may crash or wrap around.
  for (auto [mc, want] : std::vector<std::pair<const char*, bool>>{
           {"1.12.2", false}, {"1.7.10", false}, {"b1.7.3", false}, {"1.13", true}, {"1.13-pre1", true},
           {"1.20.1", true}, {"23w13a", true}, {"26.1", true}, {"1.99999999999", true}, {"99999999999.5", false}})
    EXPECT_EQ(local::mc_is_1_13_or_later(mc), want) << mc;
  for (auto [mc, want] : std::vector<std::pair<const char*, bool>>{
           {"1.20.1", true}, {"1.20.4", true}, {"1.20.4.9", true}, {"1.20", false}, {"1.20.5", false},
           {"1.21.1", false}, {"1.20.1-pre1", false}, {"1.20.0", false}})
    EXPECT_EQ(local::neoforge_accepts_forge_jars(mc), want) << mc;
  // Surrounding spaces and letter case are ignored when a loader is read by name.
  EXPECT_EQ(loader_from_name(" NeoForge "), LoaderKind::NeoForge);
  EXPECT_EQ(loader_from_name("quilt"), LoaderKind::Quilt);
  // LoaderKind has a Vanilla value, yet its name gives no loader here. Callers cannot use this to
  // recognise a vanilla instance.
  EXPECT_EQ(loader_from_name("vanilla"), std::nullopt);
  EXPECT_EQ(loader_from_name(""), std::nullopt);
  EXPECT_TRUE(is_side_tag(" Client"));
  EXPECT_TRUE(is_side_tag("SERVER"));
  // The word both names no single side, so it is not a side tag.
  EXPECT_FALSE(is_side_tag("both"));
}

// --- Facts built by hand -----------------------------------------------------------------------

struct JarSpec {
  // A short readable label and not a real hash. It appears again in the expected findings, orders
  // and names.
  std::string sha1;
  std::vector<std::string> provides;  // "id" or "id@version"
  std::vector<DeclaredDep> deps;
  // Jars are enabled unless a row says otherwise, so a false in the fourth place marks the
  // interesting jar.
  bool enabled = true;
  // Mods carried as jar-in-jar, in the same text form as provides.
  std::vector<std::string> nested = {};
};

// Turns the short specs into pre-flight facts. Jars keep the order of the list, and that order
// decides ties in several tests below, such as which of two disabled providers is named.
PreflightFacts facts_of(std::vector<JarSpec> specs, LoaderKind loader = LoaderKind::Fabric,
                        std::string mc = "1.20.1") {
  PreflightFacts facts;
  facts.loader = loader;
  facts.mc_version = mc;
  // Derived from the game version so the two cannot disagree: 1.12.2 gives false and 1.20.1 gives
  // true.
  facts.modern = local::mc_is_1_13_or_later(mc);
  // The descriptor native to the loader is stamped on each provided mod. Vanilla shares the last
  // branch with Forge.
  const D own = loader == LoaderKind::Fabric ? D::FabricJson
                : loader == LoaderKind::Quilt ? D::QuiltJson
                : loader == LoaderKind::NeoForge ? D::NeoForgeToml
                                                 : D::ModsToml;
  for (auto& s : specs) {
    PreflightJar jar;
    jar.sha1 = s.sha1;
    // The display name comes from the label, so jar L is "Name L". Impact and recheck results are
    // compared against this form.
    jar.name = "Name " + s.sha1;
    jar.enabled = s.enabled;
    auto provided = [&](const std::string& text) {
      const auto at = text.find('@');
      return ProvidedMod{text.substr(0, at),
                         at == std::string::npos ? std::nullopt : std::optional(text.substr(at + 1)), own};
    };
    for (const auto& p : s.provides) jar.provided.push_back(provided(p));
    for (const auto& p : s.nested) jar.jij_provided.push_back(provided(p));
    jar.deps = s.deps;
    // The native descriptor counts as present even if no declaration uses it. A Quilt jar with
    // Fabric declarations therefore has both descriptors, and a test that wants a Fabric-only jar
    // has to overwrite this list.
    jar.sources_present = {own};
    for (const auto& d : s.deps)
      if (std::find(jar.sources_present.begin(), jar.sources_present.end(), d.source) == jar.sources_present.end())
        jar.sources_present.push_back(d.source);
    facts.jars.push_back(std::move(jar));
  }
  return facts;
}

// A declaration from fabric.mod.json, so it suits the Fabric facts that facts_of builds by
// default.
DeclaredDep needs(std::string id, std::string range = "*", K kind = K::Required) {
  return dep(std::move(id), std::move(range), D::FabricJson, kind);
}

// Writes a finding as dependent, kind and dependency id, then the installed version and the
// provider where they are known. An old lib reads "a version_out_of_range lib 1.0".
std::vector<std::string> shown(const std::vector<PreflightFinding>& findings) {
  std::vector<std::string> out;
  for (const auto& f : findings) {
    // The enumerator's number is used as an index, so the name table has to stay in the order of
    // the enumeration.
    std::string line = f.dependent_sha1 + " " + std::string(enum_names(f.kind)[static_cast<int>(f.kind)].token) +
                       " " + f.dep_id;
    if (f.installed_version) line += " " + *f.installed_version;
    // A provider is named when a disabled jar could answer the demand, as in "a required_disabled
    // lib by b".
    if (!f.provider_sha1.empty()) line += " by " + f.provider_sha1;
    out.push_back(line);
  }
  return out;
}

// Judges the folder as it stands: disabled jars do not provide, but they may still be named as the
// cure.
std::vector<std::string> all_enabled(const PreflightFacts& facts) {
  return shown(find_violations(facts, enabled_sha1s(facts)));
}

TEST(FindViolations, JudgesWhatTheLoaderJudges) {
  using V = std::vector<std::string>;
  struct Case {
    std::string name;
    PreflightFacts facts;
    V want;
  };
  // Absence and doubt are kept apart. A missing required lib is a finding, but a provider without
  // a version passes both a range and an incompatibility, since neither can be shown to fail. A
  // direct provider outranks a nested one, so lib 2.1 satisfies >=2 although another jar carries
  // 1.5 inside.
  const std::vector<Case> cases = {
      {"normalised ids", facts_of({{"a", {"a"}, {needs("Fabric-API", ">=0.90")}}, {"b", {"fabric_api@0.92"}, {}}}), {}},
      {"forgified answers fabric_api without a range check",
       facts_of({{"a", {"a"}, {needs("fabric-api", ">=9")}}, {"b", {"forgified_fabric_api@0.1"}, {}}}), {}},
      {"missing", facts_of({{"a", {"a"}, {needs("lib")}}}), {"a missing_required lib"}},
      {"out of range", facts_of({{"a", {"a"}, {needs("lib", ">=2")}}, {"b", {"lib@1.0"}, {}}}),
       {"a version_out_of_range lib 1.0"}},
      {"optional out of range", facts_of({{"a", {"a"}, {needs("lib", ">=2", K::Optional)}}, {"b", {"lib@1.0"}, {}}}),
       {"a optional_out_of_range lib 1.0"}},
      {"optional absent", facts_of({{"a", {"a"}, {needs("lib", ">=2", K::Optional)}}}), {}},
      {"incompatible installed", facts_of({{"a", {"a"}, {needs("lib", "*", K::Incompatible)}}, {"b", {"lib@1.0"}, {}}}),
       {"a incompatible_installed lib 1.0"}},
      {"incompatible without a version", facts_of({{"a", {"a"}, {needs("lib", "*", K::Incompatible)}}, {"b", {"lib"}, {}}}), {}},
      {"versionless provider is present", facts_of({{"a", {"a"}, {needs("lib", ">=2")}}, {"b", {"lib"}, {}}}), {}},
      {"server side absent", facts_of({{"a", {"a"}, {dep("lib", "*", D::FabricJson, K::Required, DeclaredSide::Server)}}}), {}},
      {"jar-in-jar", facts_of({{"a", {"a"}, {needs("lib", ">=2")}}, {"b", {"b"}, {}, true, {"lib@1.5"}}}),
       {"a version_out_of_range lib 1.5"}},
      {"direct provider beats jar-in-jar",
       facts_of({{"a", {"a"}, {needs("lib", ">=2")}}, {"b", {"b"}, {}, true, {"lib@1.5"}}, {"c", {"lib@2.1"}, {}}}), {}},
      {"disabled provider", facts_of({{"a", {"a"}, {needs("lib")}}, {"b", {"lib"}, {}, false}, {"c", {"lib"}, {}, false}}),
       {"a required_disabled lib by b"}},
      {"vanilla judges nothing", facts_of({{"a", {"a"}, {needs("lib")}}}, LoaderKind::Vanilla), {}},
      {"quilt takes quilt declarations only",
       [] {
         // The jar has both descriptors, so the Quilt one shadows the Fabric one. Hence lib is
         // reported missing and other is not.
         auto f = facts_of({{"a", {"a"}, {dep("lib", "*", D::QuiltJson), dep("other", "*", D::FabricJson)}}}, LoaderKind::Quilt);
         return f;
       }(),
       {"a missing_required lib"}},
      {"quilt reads fabric.mod.json of a fabric-only jar",
       [] {
         auto f = facts_of({{"a", {"a"}, {dep("other", "*", D::FabricJson)}}}, LoaderKind::Quilt);
         // Removes the Quilt descriptor that facts_of adds. Without this line the Fabric
         // declaration would be passed over and the case would find nothing.
         f.jars[0].sources_present = {D::FabricJson};
         return f;
       }(),
       {"a missing_required other"}},
      {"legacy forge reads mcmod.info", facts_of({{"a", {"a"}, {dep("lib", "*", D::McmodInfo)}}}, LoaderKind::Forge, "1.12.2"),
       {"a missing_required lib"}},
      {"platform mismatch once, on the game",
       [] {
         auto f = facts_of({{"a", {"a"}, {}}});
         f.loader_version = "0.15";
         // Both declarations fail: 1.19 against 1.20.1 and >=1 against 0.15. One finding is
         // expected, on the game.
         f.jars[0].platform = {dep("minecraft", "1.19", D::FabricJson), dep("fabricloader", ">=1", D::FabricJson)};
         return f;
       }(),
       {"a platform_mismatch minecraft 1.20.1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(all_enabled(c.facts), c.want) << c.name;
}

TEST(FindViolations, ProviderVersionsByDescriptorRank) {
  // NeoForge: neoforge.mods.toml is primary; a mods.toml entry counts only without it.
  auto facts = facts_of({{"a", {"a"}, {dep("lib", "[2,)", D::NeoForgeToml)}}, {"b", {}, {}}, {"c", {}, {}}},
                        LoaderKind::NeoForge);
  // Filled in by hand because facts_of would stamp the NeoForge descriptor on it, and the source
  // is what this test varies.
  facts.jars[1].provided = {{"lib", "1.0", D::ModsToml}};
  facts.jars[1].sources_present = {D::ModsToml};
  facts.jars[2].provided = {{"lib", "2.0", D::NeoForgeToml}};
  // Version 1.0 would miss [2,) and 2.0 meets it. No finding means the primary descriptor's
  // version was the one compared.
  EXPECT_EQ(all_enabled(facts), std::vector<std::string>{});
  // The same two jars in the other order must give the same answer, so rank decides and not
  // position.
  std::swap(facts.jars[1], facts.jars[2]);
  EXPECT_EQ(all_enabled(facts), std::vector<std::string>{});
  // Two non-counting sources that disagree leave the version unknown: nothing is judged.
  facts.jars[1].provided = {{"lib", "1.0", D::FabricJson}};
  // Both 1.0 and 1.1 lie below 2, so settling on either one would raise a finding. The empty
  // result shows that no version was chosen.
  facts.jars[2].provided = {{"lib", "1.1", D::FabricJson}};
  EXPECT_EQ(all_enabled(facts), std::vector<std::string>{});
}

// --- Impacts -----------------------------------------------------------------------------------

std::vector<std::string> names(const std::vector<DisabledRequirement>& reqs) {
  std::vector<std::string> out;
  // The order is kept, since a requirement has to come before whatever needs it.
  for (const auto& r : reqs) out.push_back(r.sha1);
  return out;
}

// Walks from the targets to the disabled jars they need, and on to what those need. The order
// lists the deepest requirement first, so no jar is switched on ahead of its provider.
TEST(Impact, EnableFindsDisabledRequirementsTransitively) {
  using V = std::vector<std::string>;
  struct Case {
    std::string name;
    PreflightFacts facts;
    Sha1Set targets;
    // What has to be enabled besides the targets. A target that another target needs is not
    // repeated here.
    V requirements;
    // The full switching order, with requirements and targets together.
    V order;
  };
  // In the chain, A needs b from B and B needs c from C, so the requirements are C, B and the
  // order ends in A. Targets a and A are one jar, reported once in the spelling of the facts. X
  // already lacks lib before the change, so P is not pulled in for it.
  const std::vector<Case> cases = {
      {"nothing", facts_of({{"a", {"a"}, {}}}), {}, {}, {}},
      {"chain C, B, A",
       facts_of({{"A", {"a"}, {needs("b")}, false}, {"B", {"b"}, {needs("c")}, false}, {"C", {"c"}, {}, false}}),
       {"A"}, {"C", "B"}, {"C", "B", "A"}},
      {"first of two providers", facts_of({{"A", {"a"}, {needs("lib")}, false}, {"P", {"lib"}, {}, false}, {"Q", {"lib"}, {}, false}}),
       {"A"}, {"P"}, {"P", "A"}},
      {"already provided", facts_of({{"A", {"a"}, {needs("lib")}}, {"P", {"lib"}, {}}}), {"A"}, {}, {"A"}},
      {"a mutual pair in registry order",
       facts_of({{"A", {"a"}, {needs("b")}, false}, {"B", {"b"}, {needs("a")}, false}}), {"B", "A"}, {}, {"A", "B"}},
      {"a target named twice in another case",
       facts_of({{"A", {"a"}, {needs("b")}, false}, {"B", {"b"}, {}, false}}), {"a", "A"}, {"B"}, {"B", "A"}},
      {"an instance broken already adds nothing",
       facts_of({{"X", {"x"}, {needs("lib")}}, {"P", {"lib"}, {}, false}, {"A", {"a"}, {}, false}}), {"A"}, {}, {"A"}},
      {"optional never requires", facts_of({{"A", {"a"}, {needs("lib", "*", K::Optional)}, false}, {"P", {"lib"}, {}, false}}),
       {"A"}, {}, {"A"}},
  };
  for (const auto& c : cases) {
    auto got = enable_impact(c.facts, c.targets);
    // ASSERT leaves the whole test at the first failure. It has to, as the result is dereferenced
    // just below.
    ASSERT_TRUE(got) << c.name << ": " << got.error().message();
    EXPECT_EQ(names(got->requirements), c.requirements) << c.name;
    EXPECT_EQ(got->order, c.order) << c.name;
  }
}

// The reverse walk: each wave takes the enabled jars that break once the earlier ones are gone.
// The order puts the outermost dependents first and the targets last.
TEST(Impact, RemovalFindsDependentsInWaves) {
  using V = std::vector<std::string>;
  struct Case {
    std::string name;
    PreflightFacts facts;
    Sha1Set targets;
    // Each row holds the SHA-1, the display name and the names of the leaving jars it relied on.
    std::vector<ImpactedMod> dependents;
    V order;
  };
  // In the chain, losing L breaks M and losing M breaks N, so N is put down to M and not to L.
  // With K still present, losing L breaks nobody; when both leave, both are named. X lacked its
  // dependency beforehand, so the removal is not blamed for it.
  const std::vector<Case> cases = {
      {"nothing", facts_of({{"a", {"a"}, {}}}), {}, {}, {}},
      {"chain", facts_of({{"L", {"l"}, {}}, {"M", {"m"}, {needs("l")}}, {"N", {"n"}, {needs("m")}}}), {"L"},
       {{"N", "Name N", {"Name M"}}, {"M", "Name M", {"Name L"}}}, {"N", "M", "L"}},
      {"a second provider keeps it", facts_of({{"L", {"lib"}, {}}, {"K", {"lib"}, {}}, {"M", {"m"}, {needs("lib")}}}), {"L"}, {}, {"L"}},
      {"both leaving providers named", facts_of({{"L", {"lib"}, {}}, {"K", {"lib"}, {}}, {"M", {"m"}, {needs("lib")}}}),
       {"L", "K"}, {{"M", "Name M", {"Name L", "Name K"}}}, {"M", "L", "K"}},
      {"broken before is not listed", facts_of({{"L", {"l"}, {}}, {"X", {"x"}, {needs("gone")}}}), {"L"}, {}, {"L"}},
      {"a cycle goes off from its earliest mod",
       facts_of({{"A", {"a"}, {needs("b")}}, {"B", {"b"}, {needs("a")}}, {"L", {"l"}, {}}}), {"A", "B"}, {}, {"A", "B"}},
      {"a disabled target", facts_of({{"L", {"l"}, {}, false}, {"M", {"m"}, {needs("l")}, false}}), {"L"}, {}, {"L"}},
  };
  for (const auto& c : cases) {
    auto got = removal_impact(c.facts, c.targets);
    ASSERT_TRUE(got) << c.name << ": " << got.error().message();
    // Compared with order, so a change in how the waves are listed shows up here.
    EXPECT_EQ(got->dependents, c.dependents) << c.name;
    EXPECT_EQ(got->order, c.order) << c.name;
  }
}

TEST(Impact, UnreadableAndUnknownTargets) {
  auto facts = facts_of({{"A", {"a"}, {}}});
  InstalledMod off, on;
  // These two rows carry no dependency facts, just a hash, a file name and a switch. What they
  // provide or need is unknown to both impact functions.
  off.sha1 = "OFF", off.filename = "off.jar", off.enabled = false;
  on.sha1 = "ON", on.filename = "on.jar", on.enabled = true;
  facts.unreadable = {off, on};
  // A disabled jar provides nothing to the running set, so removing it needs no knowledge of its
  // contents. The lower-case target still finds OFF, and the result has the stored spelling.
  auto removed_off = removal_impact(facts, {"off"});
  ASSERT_TRUE(removed_off);
  EXPECT_EQ(removed_off->order, std::vector<std::string>{"OFF"});
  // An enabled jar that cannot be read might be holding up others, so the removal is refused and
  // not reported as harmless.
  auto removed_on = removal_impact(facts, {"ON"});
  ASSERT_FALSE(removed_on);
  EXPECT_EQ(removed_on.error().message(), "IO error at on.jar: the jar could not be read, so what depends on it is unknown");
  // Enabling is refused even for a disabled jar, because its own requirements cannot be listed.
  auto enabled_off = enable_impact(facts, {"OFF", "nope"});
  ASSERT_FALSE(enabled_off);  // the unreadable check comes first
  EXPECT_EQ(enabled_off.error().message(), "IO error at off.jar: the jar could not be read, so what it requires is unknown");
  // The plus turns each captureless lambda into a plain function pointer. Without it the two would
  // have different types and could not share one braced list.
  for (auto* run : {+[](const PreflightFacts& f) { return enable_impact(f, {"nope"}).error().message(); },
                    +[](const PreflightFacts& f) { return removal_impact(f, {"nope"}).error().message(); }}) {
    EXPECT_NE(run(facts).find("installed"), std::string::npos) << run(facts);
  }
}

TEST(Impact, ToggleOrderBothWays) {
  // A needs B, B needs C; D needs A; E and F need each other.
  auto facts = facts_of({{"A", {"a"}, {needs("b")}}, {"B", {"b"}, {needs("c")}}, {"C", {"c"}, {}},
                         {"D", {"d"}, {needs("a")}}, {"E", {"e"}, {needs("f")}}, {"F", {"f"}, {needs("e")}}});
  // Deliberately not in dependency order, and F stands before E although the facts list E first.
  const std::vector<std::string> list{"D", "A", "B", "C", "F", "E"};
  // The function returns positions in the list and not SHA-1s, so they are mapped back before
  // comparing.
  auto order = [&](ToggleDirection dir) {
    std::vector<std::string> out;
    for (auto p : safe_toggle_order(facts, list, dir)) out.push_back(list[p]);
    return out;
  };
  // D needs A, A needs B and B needs C, so enabling runs C, B, A, D. E and F need each other,
  // which no order can satisfy, so they keep their place in the list.
  EXPECT_EQ(order(ToggleDirection::Enable), (std::vector<std::string>{"C", "B", "A", "D", "F", "E"}));
  // Disabling takes dependents first. The list already has D, A, B, C in that order, so nothing
  // moves.
  EXPECT_EQ(order(ToggleDirection::Disable), (std::vector<std::string>{"D", "A", "B", "C", "F", "E"}));
  // An unknown SHA-1 is kept at its position, so the result still covers the entire list.
  EXPECT_EQ(safe_toggle_order(facts, {"unknown", "A"}, ToggleDirection::Enable), (std::vector<std::size_t>{0, 1}));
}

// --- Version-fix checks ------------------------------------------------------------------------

TEST(VersionFix, DependencyChecks) {
  // No installed jars are needed. The facts supply the loader, which decides whose declarations
  // count.
  const auto facts = facts_of({}, LoaderKind::Quilt);
  // Takes the present descriptors separately from the declarations, because the shadowing rows
  // need a Quilt descriptor that declares nothing.
  auto jar_with = [](std::vector<DeclaredDep> deps, std::vector<D> present) {
    PreflightJar jar;
    jar.deps = std::move(deps);
    jar.sources_present = std::move(present);
    return jar;
  };
  struct Case {
    std::string name;
    PreflightJar jar;
    std::string version;
    DepCheck want;
  };
  // An incompatible range works in reverse: against 1.0, <2 covers the version and conflicts,
  // while <1 does not cover it and is clear. The last Fabric pair differs just in the present
  // descriptors: a Quilt descriptor beside the Fabric one makes >=2 stop counting.
  const std::vector<Case> cases = {
      {"no declaration on the id", jar_with({dep("other", ">=9", D::QuiltJson)}, {D::QuiltJson}), "1.0", DepCheck::Clear},
      {"accepts", jar_with({dep("Lib", ">=1", D::QuiltJson)}, {D::QuiltJson}), "1.0", DepCheck::Clear},
      {"rejects", jar_with({dep("lib", ">=2", D::QuiltJson)}, {D::QuiltJson}), "1.0", DepCheck::Conflict},
      {"incompatible inside", jar_with({dep("lib", "<2", D::QuiltJson, K::Incompatible)}, {D::QuiltJson}), "1.0", DepCheck::Conflict},
      {"incompatible outside", jar_with({dep("lib", "<1", D::QuiltJson, K::Incompatible)}, {D::QuiltJson}), "1.0", DepCheck::Clear},
      {"undecidable", jar_with({dep("lib", ">=1", D::QuiltJson)}, {D::QuiltJson}), "", DepCheck::Undetermined},
      {"two undecidable declarations",
       jar_with({dep("lib", ">=1", D::QuiltJson), dep("lib", ">=2", D::QuiltJson)}, {D::QuiltJson}), "", DepCheck::Undetermined},
      {"fabric-only jar counts on quilt", jar_with({dep("lib", ">=2", D::FabricJson)}, {D::FabricJson}), "1.0", DepCheck::Conflict},
      {"fabric shadowed by quilt", jar_with({dep("lib", ">=2", D::FabricJson)}, {D::FabricJson, D::QuiltJson}), "1.0", DepCheck::Clear},
      {"server side never counts", jar_with({dep("lib", ">=2", D::QuiltJson, K::Required, DeclaredSide::Server)}, {D::QuiltJson}),
       "1.0", DepCheck::Clear},
  };
  // The id asked for is lib in each row, so the declaration on Lib also shows that ids are folded.
  for (const auto& c : cases) EXPECT_EQ(version_fix_dep_check(c.jar, "lib", c.version, facts), c.want) << c.name;
}

TEST(VersionFix, ProviderLookupAndRecheck) {
  PreflightJar candidate;
  candidate.jij_provided = {{"lib", "2.5", D::FabricJson}};
  candidate.provided = {{"forgified_fabric_api", "0.1", D::FabricJson}};
  candidate.sources_present = {D::FabricJson};
  // Nothing in the jar provides lib directly, so the version comes from the nested mod, with
  // letter case ignored.
  EXPECT_EQ(version_fix_provider_lookup(candidate, "Lib", LoaderKind::Fabric, true), "2.5");
  // forgified_fabric_api can answer for fabric_api, but its own 0.1 is not a fabric_api version
  // and must not be returned as one.
  EXPECT_EQ(version_fix_provider_lookup(candidate, "fabric_api", LoaderKind::Fabric, true), std::nullopt);

  // L provides lib 1.0; M needs lib >= 1, N needs lib < 2 and already misses "gone".
  auto facts = facts_of({{"L", {"lib@1.0"}, {}},
                         {"M", {"m"}, {needs("lib", ">=1")}},
                         {"N", {"n"}, {needs("lib", "<2"), needs("gone"), needs("also-gone")}}});
  // Taken before any replacement. The recheck subtracts it, so N's two missing dependencies are
  // not held against the candidate.
  const auto baseline = find_violations(facts, enabled_sha1s(facts));
  PreflightJar newer;
  newer.provided = {{"lib", "2.0", D::FabricJson}};
  newer.sources_present = {D::FabricJson};
  // With lib 2.0 in place of 1.0, M's >=1 still holds and N's <2 fails, so N alone is named.
  EXPECT_EQ(version_fix_recheck(facts, baseline, "L", newer), std::vector<std::string>{"Name N"});
  PreflightJar broken;  // provides nothing: M and N lose lib, each named once
  // The candidate's own unmet demand must not add a name. The recheck reports the jars around it.
  broken.deps = {needs("nothing-here")};
  broken.sources_present = {D::FabricJson};
  EXPECT_EQ(version_fix_recheck(facts, baseline, "L", broken), (std::vector<std::string>{"Name M", "Name N"}));
}

TEST(VersionFix, RecheckNamesOnlyNewlyBrokenDependents) {
  using V = std::vector<std::string>;
  // L provides lib 1.0 and needs base; B provides base and extra 1.0; M needs lib >= 1 and is
  // already out of range on base; N needs lib < 2, extra < 2 and maybe base < 2.
  const auto facts = facts_of({{"L", {"lib@1.0"}, {needs("base", ">=1")}},
                               {"B", {"base@1.0", "extra@1.0"}, {}},
                               {"M", {"m"}, {needs("lib", ">=1"), needs("base", ">=5")}},
                               {"N", {"n"}, {needs("lib", "<2"), needs("extra", "<2"), needs("base", "<2", K::Optional)}}});
  // Holds a single finding: M wants base at 5 or later and gets 1.0.
  const auto baseline = find_violations(facts, enabled_sha1s(facts));
  // Each text needs an @ here, unlike in facts_of. Without one, npos + 1 wraps to 0 and the whole
  // text would be taken as the version too.
  auto candidate = [](std::vector<std::string> provides, std::vector<DeclaredDep> deps) {
    PreflightJar jar;
    for (const auto& p : provides) {
      const auto at = p.find('@');
      jar.provided.push_back({p.substr(0, at), p.substr(at + 1), D::FabricJson});
    }
    jar.deps = std::move(deps);
    jar.sources_present = {D::FabricJson};
    return jar;
  };
  struct Case {
    std::string name;
    std::string replaced;
    PreflightJar candidate;
    V want;
  };
  // Replacing B with base 3.0 and extra 3.0 breaks N on both ids, yet N is named once. Dropping
  // base breaks L anew, while M, already failing on base, stays out even though its finding turns
  // from out of range to missing. N's wish for base is optional, so its absence is no finding.
  const std::vector<Case> cases = {
      {"breaks nothing", "L", candidate({"lib@1.5"}, {needs("base", ">=1")}), {}},
      {"the replaced jar's own findings never count", "L", candidate({"lib@1.0"}, {needs("base", ">=9"), needs("gone")}), {}},
      {"two new findings name the dependent once", "B", candidate({"base@3.0", "extra@3.0"}, {}), {"Name N"}},
      {"a dependent already broken on that id is not named again", "B", candidate({"extra@1.0"}, {}), {"Name L"}},
      {"replaced by a folded SHA-1", "l", candidate({"lib@2.0"}, {needs("base", ">=1")}), {"Name N"}},
  };
  for (const auto& c : cases) EXPECT_EQ(version_fix_recheck(facts, baseline, c.replaced, c.candidate), c.want) << c.name;
  // Baseline SHA-1s in another case still mark the same dependents.
  auto upper = baseline;
  // Overwriting each entry is correct because M's is the single one in the baseline.
  for (auto& f : upper) f.dependent_sha1 = "m";
  EXPECT_EQ(version_fix_recheck(facts, upper, "B", candidate({"extra@1.0"}, {})), V{"Name L"});
}

// --- Classification ----------------------------------------------------------------------------

TEST(Classify, FactsToClassAndStatus) {
  using C = ModPlatformClass::Kind;
  // Sets just the facts that a row varies. The identity defaults to Platform, so the rows for
  // pack-owned and hand-dropped jars are the ones that name it.
  auto facts = [](bool has, LoaderFit fit, PlatformVerdict::Kind platform, LiveAnswer live, bool bounded,
                  ProbeIdentity::Kind identity = ProbeIdentity::Kind::Platform) {
    CompatFacts f;
    f.has_facts = has;
    f.loader_fit = fit;
    f.platform.kind = platform;
    f.live = live;
    f.bounded_fit = bounded;
    f.identity.kind = identity;
    return f;
  };
  using P = PlatformVerdict::Kind;
  using L = LiveAnswer;
  struct Case {
    std::string name;
    CompatFacts f;
    ModPlatformClass want;
    // The tag of the resulting status. Both mismatch classes give unknown here, and NoBuild is the
    // one class in the table that gives incompatible.
    std::string status;
  };
  // The rows fix which fact wins. An unreadable jar stays unjudged even if its file is listed, and
  // a loader mismatch hides a platform violation. When nothing is listed, an open range gives
  // NoBuild, but a bounded declaration outweighs the empty listing and confirms the jar.
  const std::vector<Case> cases = {
      {"unreadable", facts(false, LoaderFit::Fits, P::Unknown, L::FileListed, false), {C::Unjudged, UnjudgedReason::Unreadable}, "unknown"},
      {"loader mismatch", facts(true, LoaderFit::Mismatch, P::Violated, L::NotAsked, false), {C::LoaderMismatch}, "unknown"},
      {"platform mismatch", facts(true, LoaderFit::Fits, P::Violated, L::NotAsked, false), {C::PlatformMismatch}, "unknown"},
      {"nothing listed, open range", facts(true, LoaderFit::Fits, P::Fits, L::NothingListed, false), {C::NoBuild}, "incompatible"},
      {"nothing listed, bounded", facts(true, LoaderFit::Fits, P::Fits, L::NothingListed, true), {C::Confirmed}, "compatible"},
      {"declares fit, not asked", facts(true, LoaderFit::ViaConnector, P::Fits, L::NotAsked, false), {C::Confirmed}, "compatible"},
      {"file listed", facts(true, LoaderFit::Fits, P::Unknown, L::FileListed, false), {C::Confirmed}, "compatible"},
      {"other files", facts(true, LoaderFit::Fits, P::Unknown, L::OtherFilesListed, false), {C::Unjudged, UnjudgedReason::FileNotListed}, "unknown"},
      {"query failed", facts(true, LoaderFit::Fits, P::Unknown, L::QueryFailed, false), {C::Unjudged, UnjudgedReason::PlatformUnavailable}, "unknown"},
      {"pack owned", facts(true, LoaderFit::Fits, P::Unknown, L::NotAsked, false, ProbeIdentity::Kind::PackOwned), {C::Unjudged, UnjudgedReason::PackOwned}, "unknown"},
      {"hand dropped", facts(true, LoaderFit::Fits, P::Unknown, L::NotAsked, false, ProbeIdentity::Kind::NoIdentity), {C::Unjudged, UnjudgedReason::NoModPage}, "unknown"},
      {"vanilla target", facts(true, LoaderFit::Fits, P::Unknown, L::NotAsked, false), {C::Unjudged, UnjudgedReason::NoLoader}, "unknown"},
  };
  for (const auto& c : cases) {
    const auto cls = classify(c.f);
    EXPECT_EQ(cls, c.want) << c.name;
    const auto status = compat_status(cls, std::string("2.0"));
    // The status is a variant, and each alternative carries its name as a static tag. An
    // alternative added without one fails to compile here.
    const std::string tag = std::visit([](const auto& s) { return std::string(std::decay_t<decltype(s)>::tag); }, status.value);
    EXPECT_EQ(tag, c.status) << c.name;
  }
}

}  // namespace
}  // namespace quarnel::mods::compat
