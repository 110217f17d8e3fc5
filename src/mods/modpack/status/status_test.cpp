// An imported pack's status against its import, and which version an update check offers.
#include "mods/modpack/status/status.hpp"

#include <gtest/gtest.h>

#include "mods/modpack/status/update_status.hpp"
#include "util/ascii.hpp"

namespace quarnel::mods::modpack {
namespace {

// Sets name and filename to the part of the path after the last slash; the remaining fields are
// fixed values that compute_status does not read.
PackOriginFile pack_file(std::string sha1, std::string install_path) {
  // Must run before install_path is moved below. For a path without a slash, npos + 1 wraps to 0
  // and the whole path becomes the filename.
  const std::string filename = install_path.substr(install_path.rfind('/') + 1);
  return {.sha1 = std::move(sha1), .name = filename, .filename = filename, .install_path = std::move(install_path),
          .url = "https://cdn.modrinth.com/x", .size = 1, .project_id = "", .version_id = "",
          .env_client = EnvSupport::Required, .source = ModSource::Modrinth};
}

// Keeps the SHA-1 in the case it was given, so the cases can check that hashes are compared
// without regard to case.
InstalledMod row(std::string filename, std::string sha1, bool enabled = true,
                 std::optional<std::string> project = std::nullopt, std::string name = "") {
  InstalledMod r;
  r.filename = std::move(filename);
  r.sha1 = std::move(sha1);
  r.enabled = enabled;
  r.project_id = std::move(project);
  r.name = std::move(name);
  return r;
}

// Keeps the order of the list, so the comparison below also checks that removed files come in the
// origin's order.
std::vector<std::string> paths(const std::vector<PackOriginFile>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.install_path);
  return out;
}

TEST(PackStatus, ComputeStatusCases) {
  PackOrigin origin;
  // "AA" meets a row "aa" and "bb" a row "BB" below, so folding is tested from both sides. The
  // last three are not direct mod jars and depend on `present` alone.
  origin.files = {pack_file("AA", "mods/a.jar"), pack_file("bb", "mods/b.jar"),
                  pack_file("cc", "resourcepacks/r.zip"), pack_file("dd", "mods/sub/x.jar"),
                  pack_file("ee", "config/c.toml")};
  const struct Case {
    const char* what;
    std::vector<InstalledMod> rows;
    std::set<std::string> present;
    std::vector<std::string> removed;
    std::uint32_t added;
  } cases[] = {
      {"as imported", {row("a.jar", "aa"), row("b.jar", "BB")},
       {"resourcepacks/r.zip", "mods/sub/x.jar", "config/c.toml"}, {}, 0},
      {"a switched-off pack jar is still there", {row("a.jar", "aa", false), row("b.jar", "bb")},
       {"resourcepacks/r.zip", "mods/sub/x.jar", "config/c.toml"}, {}, 0},
      {"a deleted resource pack", {row("a.jar", "aa"), row("b.jar", "bb")},
       {"mods/sub/x.jar", "config/c.toml"}, {"resourcepacks/r.zip"}, 0},
      {"a jar the user added", {row("a.jar", "aa"), row("b.jar", "bb"), row("new.jar", "ff")},
       {"resourcepacks/r.zip", "mods/sub/x.jar", "config/c.toml"}, {}, 1},
      // A jar in a sub-folder is judged by its path, never by a row's SHA-1.
      {"mods/sub/x.jar gone though its SHA-1 is a row", {row("a.jar", "aa"), row("b.jar", "bb"), row("x.jar", "dd")},
       {"resourcepacks/r.zip", "config/c.toml"}, {"mods/sub/x.jar"}, 1},
      {"an uninstalled pack mod", {row("b.jar", "bb")},
       {"resourcepacks/r.zip", "mods/sub/x.jar", "config/c.toml"}, {"mods/a.jar"}, 0},
  };
  // The origin stays the same throughout; only the rows and the present paths vary.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto status = compute_status(origin, c.rows, c.present);
    EXPECT_EQ(paths(status.removed_files), c.removed);
    EXPECT_EQ(status.added_count, c.added);
    EXPECT_EQ(status.is_modified, c.added > 0 || !c.removed.empty());
    // One hash for each row, switched-off mods included.
    EXPECT_EQ(status.installed_shas.size(), c.rows.size());
    for (const auto& sha : status.installed_shas) EXPECT_EQ(sha, util::ascii_lower(sha));
    EXPECT_EQ(status.pack_completion, std::nullopt);
  }
  // With no origin files nothing can be removed, so only a row can make the pack modified: none
  // here, one in the next check.
  const auto empty = compute_status(PackOrigin{}, {}, {});
  EXPECT_FALSE(empty.is_modified);
  EXPECT_EQ(compute_status(PackOrigin{}, {row("x.jar", "11")}, {}).added_count, 1u);
}

// Covers both separators, both suffixes and names without a stem. "__lib--x.jar" splits into empty
// pieces around "lib" and "x"; the empty ones are skipped, so no doubled or leading dash gets into
// "lib-x".
TEST(PackStatus, JarNameStems) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"Sodium-Fabric-0.5.3.jar", "sodium-fabric"},
      {"sodium_fabric-0.6.0.jar.disabled", "sodium-fabric"},
      {"1.20-extras.jar", std::nullopt},
      {"Mod-A_1.2.jar", "mod-a"},
      {"__lib--x.jar", "lib-x"},
      {"plain.JAR", "plain.jar"},  // the suffix tests are case-sensitive
      {"", std::nullopt},
  };
  for (const auto& [name, stem] : cases) EXPECT_EQ(jar_name_stem(name), stem) << name;
}

// The entry has a filename, SHA-1, project and name, so each rule has something to match. The
// first case satisfies two rules at once and shows that the substitute wins; the three
// DifferentVersion cases each match by one rule alone.
TEST(PackStatus, MissingModStatesInRuleOrder) {
  const ModpackUnresolvable entry{.reason = UnresolvableReason::DistributionDisabled, .mod_name = "Mod A",
                                  .manual_action_url = "", .filename = "Mod-A_1.2.jar", .size = 0,
                                  .sha1 = "ABC", .project_id = "p1"};
  // The filename differs from the entry's in case only and still matches; the mod name has to be
  // equal exactly. The link counts only while some row has the SHA-1 "5ub".
  const ResolvedMissing link{"mod-a_1.2.JAR", "Mod A", "5ub"};
  const struct Case {
    const char* what;
    std::vector<InstalledMod> rows;
    std::vector<ResolvedMissing> resolved;
    MissingModState state;
  } cases[] = {
      {"substitute installed, though the pinned file is too", {row("mod-a_1.2.jar", "abc"), row("s.jar", "5UB")},
       {link}, MissingModState::Substituted},
      {"substitute uninstalled: the other rules decide", {row("mod-a_1.2.jar", "zz")}, {link},
       MissingModState::Installed},
      {"no rows", {}, {link}, MissingModState::Missing},
      {"same SHA-1 under another name", {row("other.jar", "abc")}, {}, MissingModState::Installed},
      {"same project", {row("q.jar", "1", true, "p1")}, {}, MissingModState::DifferentVersion},
      {"same name", {row("q.jar", "1", true, std::nullopt, "mod a")}, {}, MissingModState::DifferentVersion},
      {"same stem", {row("mod-a-2.0.jar", "1")}, {}, MissingModState::DifferentVersion},
      {"a link for another entry", {row("q.jar", "5ub")}, {{"Mod-A_1.2.jar", "Mod B", "5ub"}},
       MissingModState::Missing},
  };
  for (const auto& c : cases) EXPECT_EQ(missing_mod_state(entry, c.rows, c.resolved), c.state) << c.what;
}

// Each case fails at the first rule that applies. The CurseForge case with neither version nor key
// expects NoProvenance, which fixes the order: provenance is tested before the key.
TEST(PackUpdateCheck, PlanRules) {
  using R = NotCheckableReason;
  // `empty` is an optional that holds a string, unlike nullopt, so it passes the provenance test.
  // The last case uses it to show that only presence counts and that FTB needs no key.
  const std::optional<std::string> id = "p", ver = "v", empty = "";
  const struct Case {
    std::optional<ModSource> source;
    std::optional<std::string> project, version;
    bool key;
    std::variant<R, UpdateCheckTarget> plan;
  } cases[] = {
      {std::nullopt, id, ver, true, R::NotAPack},
      {ModSource::Modrinth, id, std::nullopt, true, R::NoProvenance},
      {ModSource::Curseforge, id, std::nullopt, false, R::NoProvenance},
      {ModSource::Curseforge, std::nullopt, ver, true, R::NoProvenance},
      {ModSource::Curseforge, id, ver, false, R::NeedsCurseforgeKey},
      {ModSource::Curseforge, id, ver, true, UpdateCheckTarget{ModSource::Curseforge, "p", "v"}},
      {ModSource::Ftb, empty, empty, false, UpdateCheckTarget{ModSource::Ftb, "", ""}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(plan_update_check(c.source, c.project, c.version, c.key), c.plan);
}

// Checks the choice of the newest version and when it is withheld. Sorted by date, the list below
// becomes "new", "tie", "old", so "new" is the only candidate whichever version is installed.
TEST(PackUpdateCheck, PickUpdate) {
  // The id doubles as name and version number, since pick_update looks only at the id and the
  // date.
  auto v = [](std::string id, std::string date) {
    return ModpackVersionEntry{.id = id, .name = id, .version_number = id, .game_versions = {}, .loaders = {},
                               .date_published = std::move(date)};
  };
  // An empty list has no front entry to compare, so it must give none.
  EXPECT_EQ(pick_update({}, "a"), std::nullopt);
  const std::vector<ModpackVersionEntry> list{v("old", "2024-01-01T00:00:00Z"), v("new", "2024-03-01T00:00:00Z"),
                                              v("tie", "2024-03-01T00:00:00Z")};
  EXPECT_EQ(pick_update(list, "new"), std::nullopt);
  EXPECT_EQ(pick_update(list, "old")->id, "new");  // equal dates: the catalogue's first
  // The installed version shares the newest date, yet "new" is still offered: the ids decide, not
  // the dates.
  EXPECT_EQ(pick_update(list, "tie")->id, "new");
  // An installed version that the list lacks does not block the offer, and "x" passes because the
  // date is never parsed.
  EXPECT_EQ(pick_update({v("only", "x")}, "elsewhere")->id, "only");
}

}  // namespace
}  // namespace quarnel::mods::modpack
