// The pure rules of the update check, as tables.
#include <gtest/gtest.h>

#include "mods/catalogues/modrinth.hpp"
#include "mods/updates/classify.hpp"

namespace quarnel::mods::updates {
namespace {

using L = instances::LoaderKind;
using State = ModUpdateState;

// Fills just the fields the rules under test read; the rest keep their defaults. The default file
// name "mod.jar" holds no loader token, so a case carries a file name hint only when it passes its
// own name.
ModVersion build(std::string project, std::string id, std::vector<std::string> mc,
                 std::vector<L> loaders, std::string file = "mod.jar") {
  ModVersion v;
  v.project_id = std::move(project);
  v.version_id = std::move(id);
  v.mc_versions = std::move(mc);
  v.loaders = std::move(loaders);
  v.primary_file.filename = std::move(file);
  return v;
}

// A name is cut into tokens at characters such as "-", "_", "+" and ".", and a token must equal a
// loader's name with letter case ignored. When several loaders are named, rank decides and not
// position: "lib_quilt+fabric.jar" gives Fabric although quilt comes first.
TEST(LoaderHint, WholeTokensOnlyAndNeoforgeWins) {
  struct Case {
    std::string name;
    std::optional<L> hint;
  };
  const Case cases[] = {
      {"sodium-fabric-0.5.jar", L::Fabric},
      {"Sodium-FABRIC.jar", L::Fabric},
      {"create-1.20.1-forge.jar", L::Forge},
      {"mod-neoforge-forge-fabric.jar", L::NeoForge},
      {"forgeneo.jar", std::nullopt},           // one token, not "forge"
      {"fabricated-forgery.jar", std::nullopt},  // no whole token
      {"lib_quilt+fabric.jar", L::Fabric},
      {"mod-quilt.jar", L::Quilt},
      {"mod\xC3\xA9" "forge.jar", L::Forge},  // a non-ASCII byte separates tokens
      {"plain.jar", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(loader_hint_from_filename(c.name), c.hint) << c.name;
}

// The build must first list both the game version and the loader; then a hint naming another
// loader can still rule it out. On Forge, an "x-fabric.jar" is refused when the build also lists
// Fabric, but accepted when it lists Forge alone. Forge and NeoForge refuse each other's files
// whether or not the hint is listed, while Quilt takes a Fabric file.
TEST(BuildFitsInstance, ListingThenFileNameHint) {
  struct Case {
    const char* what;
    ModVersion b;
    // The instance's loader; what the build lists is inside b.
    L loader;
    bool fits;
  };
  const Case cases[] = {
      {"listed, no hint", build("p", "1", {"1.20.1"}, {L::Fabric}), L::Fabric, true},
      {"other game version", build("p", "1", {"1.20"}, {L::Fabric}), L::Fabric, false},
      {"loader not listed", build("p", "1", {"1.20.1"}, {L::Forge}), L::Fabric, false},
      {"hint equals loader", build("p", "1", {"1.20.1"}, {L::Forge}, "x-forge.jar"), L::Forge, true},
      {"fabric file on quilt", build("p", "1", {"1.20.1"}, {L::Quilt, L::Fabric}, "x-fabric.jar"),
       L::Quilt, true},
      {"neoforge file listing forge too, on forge",
       build("p", "1", {"1.20.1"}, {L::Forge, L::NeoForge}, "x-neoforge.jar"), L::Forge, false},
      {"forge file on neoforge, hint not listed",
       build("p", "1", {"1.20.1"}, {L::NeoForge}, "x-forge.jar"), L::NeoForge, false},
      {"neoforge file on forge, hint not listed",
       build("p", "1", {"1.20.1"}, {L::Forge}, "x-neoforge.jar"), L::Forge, false},
      {"fabric file on forge, hint not listed",
       build("p", "1", {"1.20.1"}, {L::Forge}, "x-fabric.jar"), L::Forge, true},
      {"fabric file listing fabric, on forge",
       build("p", "1", {"1.20.1"}, {L::Forge, L::Fabric}, "x-fabric.jar"), L::Forge, false},
      {"game version compared exactly", build("p", "1", {"1.20.10"}, {L::Fabric}), L::Fabric, false},
  };
  // Each case runs against game version 1.20.1, so the builds for "1.20" and "1.20.10" would slip
  // through if versions were matched by prefix in either direction.
  for (const auto& c : cases) EXPECT_EQ(build_fits_instance(c.b, "1.20.1", c.loader), c.fits) << c.what;
}

// A verdict needs both answers, and the current build must carry exactly the project and version
// id of the row. If that build does not fit the instance, the state is Unknown whatever is
// offered. Otherwise builds of other projects are passed over: with Q/x before P/v2, the update is
// P/v2. When nothing usable of the project is left, there is no verdict.
TEST(HashVerdict, Table) {
  const Identity me{ModSource::Modrinth, "P", "v1"};
  // Listed for the same game version and loader the test asks about, so such a build can fail only
  // by its ids or its file name.
  const auto fits = [](std::string project, std::string id, std::string file = "mod.jar") {
    return build(std::move(project), std::move(id), {"1.20.1"}, {L::Fabric}, std::move(file));
  };
  // Has the row's own project and version id, so it passes the identity comparison and fails only
  // on the game version.
  const ModVersion elsewhere = build("P", "v1", {"1.19"}, {L::Fabric});
  using Newest = std::optional<std::vector<ModVersion>>;
  struct Case {
    const char* what;
    std::optional<ModVersion> current;
    Newest newest;
    // Here std::nullopt means the project has to be asked, while State::Unknown is a settled
    // answer that ends the check for the row.
    std::optional<State> want;
  };
  // A present but empty list is spelled out as a vector to keep it apart from std::nullopt, which
  // stands for an answer without an entry.
  const std::vector<Case> cases = {
      {"no current entry", std::nullopt, Newest{{fits("P", "v2")}}, std::nullopt},
      {"no newest entry", fits("P", "v1"), std::nullopt, std::nullopt},
      {"current of another project", fits("Q", "v1"), Newest{{fits("P", "v2")}}, std::nullopt},
      {"project id compared with case", fits("p", "v1"), Newest{{fits("P", "v2")}}, std::nullopt},
      {"newest is the installed build", fits("P", "v1"), Newest{{fits("P", "v1")}}, State{State::UpToDate{}}},
      {"newer build", fits("P", "v1"), Newest{{fits("Q", "x"), fits("P", "v2")}},
       State{State::UpdateAvailable{fits("P", "v2")}}},
      {"newest does not fit", fits("P", "v1"), Newest{{build("P", "v2", {"1.20.1"}, {L::Forge})}},
       std::nullopt},
      {"newest's file names a loader it lists", fits("P", "v1"),
       Newest{{build("P", "v2", {"1.20.1"}, {L::Fabric, L::Forge}, "x-forge.jar")}}, std::nullopt},
      {"registry version differs from the file's", fits("P", "v0"), Newest{{fits("P", "v2")}},
       std::nullopt},
      {"current does not fit", elsewhere, Newest{{fits("P", "v2")}}, State{State::Unknown{}}},
      {"no newest of the project, current listed here", fits("P", "v1"), Newest{{fits("Q", "v2")}},
       std::nullopt},
      {"empty newest, current listed here", fits("P", "v1"), Newest{std::vector<ModVersion>{}},
       std::nullopt},
      {"empty newest, current listed elsewhere", elsewhere, Newest{std::vector<ModVersion>{}},
       State{State::Unknown{}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(hash_verdict(me, "1.20.1", L::Fabric, c.current, c.newest), c.want) << c.what;
}

// The installed id is looked up in the list: at the front it is up to date, further down the front
// build is the update, and absent it is Unknown. With "c" installed and a, b, c offered, the
// target is a, not the next step b.
TEST(ClassifyUpdate, OnlyVersionIdsCount) {
  // Game versions and loaders stay empty, so these cases would break if this rule began to check
  // whether a build fits.
  const auto b = [](std::string id) { return build("p", std::move(id), {}, {}); };
  struct Case {
    const char* what;
    std::optional<std::string> installed;
    std::vector<ModVersion> builds;
    State want;
  };
  const std::vector<Case> cases = {
      {"no installed id", std::nullopt, {b("a")}, State{State::Unknown{}}},
      {"no builds", "a", {}, State{State::Unknown{}}},
      {"first is installed, also further down", "a", {b("a"), b("b"), b("a")}, State{State::UpToDate{}}},
      {"installed further down", "c", {b("a"), b("b"), b("c")}, State{State::UpdateAvailable{b("a")}}},
      {"installed missing from the list", "z", {b("a"), b("b")}, State{State::Unknown{}}},
      {"ids compared with case", "A", {b("b"), b("a")}, State{State::Unknown{}}},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_update(c.installed, c.builds), c.want) << c.what;
}

// A row drops out for any one of three reasons: it is a pack mod, it lacks a catalogue identity,
// or its project is held. Being disabled is not one of them.
TEST(EligibleIdentity, PackModsHeldProjectsAndHandPlacedJars) {
  PackOrigin origin;
  const auto file = [](std::string sha1, std::string path) {
    PackOriginFile f;
    f.sha1 = std::move(sha1);
    f.install_path = std::move(path);
    return f;
  };
  // Each SHA-1 here is matched by one row below, so the path alone decides. Only "mods/a.jar" and
  // "mods/sub/f.jar" start with exactly "mods/"; the variants in letter case, slash or missing
  // slash do not make a pack mod.
  origin.files = {file("AAAA", "mods/a.jar"), file("bbbb", "resourcepacks/b.zip"),
                  file("cccc", "Mods/c.jar"), file("dddd", "mods\\d.jar"), file("eeee", "mods"),
                  file("ffff", "mods/sub/f.jar")};
  // Passing std::nullopt as the project leaves source, project and version unassigned, as for a
  // jar placed by hand.
  const auto row = [](std::string sha1, std::optional<std::string> project = "P") {
    InstalledMod m;
    m.sha1 = std::move(sha1);
    if (project) {
      m.source = ModSource::Modrinth;
      m.project_id = project;
      m.version_id = "v1";
    }
    return m;
  };
  // The second hold shares its id with a Modrinth row below but belongs to Curseforge, so it must
  // not hold that row.
  const std::vector<HeldProject> holds = {{ModSource::Modrinth, "Held"}, {ModSource::Curseforge, "P2"}};
  struct Case {
    const char* what;
    InstalledMod m;
    bool takes_part;
  };
  // No pack file has the SHA-1 "9999", so only the changed field can decide the outcome of this
  // row and the next.
  InstalledMod disabled = row("9999");
  disabled.enabled = false;
  InstalledMod no_version = row("9999");
  no_version.version_id.reset();
  const std::vector<Case> cases = {
      {"pack mod, SHA-1 case folded", row("aaaa"), false},
      {"pack file outside mods/", row("bbbb"), true},
      {"upper-case Mods/ folder", row("cccc"), true},
      {"backslash after mods", row("dddd"), true},
      {"bare folder name", row("eeee"), true},
      {"subfolder of mods/", row("FFFF"), false},
      {"hand-placed jar", row("1111", std::nullopt), false},
      {"no version id", no_version, false},
      {"held project", row("2222", "Held"), false},
      {"hold differs in case only", row("3333", "held"), true},
      {"hold of the same id on another catalogue", row("4444", "P2"), true},
      {"disabled mod", disabled, true},
  };
  for (const auto& c : cases) {
    const auto got = eligible_identity(c.m, origin, holds);
    EXPECT_EQ(got.has_value(), c.takes_part) << c.what;
    if (got) {
      // The parentheses around Identity keep the macro from splitting its arguments at the commas
      // inside the braces.
      EXPECT_EQ(*got, (Identity{ModSource::Modrinth, *c.m.project_id, "v1"})) << c.what;
    }
  }
  // This same row is left out as a pack mod in the first case; without a pack origin nothing marks
  // it as one.
  EXPECT_TRUE(eligible_identity(row("aaaa"), std::nullopt, {}).has_value()) << "no pack origin";
}

}  // namespace
}  // namespace quarnel::mods::updates
