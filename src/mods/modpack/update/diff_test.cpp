// The difference between an installed pack and a new version of it.
#include "mods/modpack/update/diff.hpp"

#include <gtest/gtest.h>

namespace quarnel::mods::modpack {
namespace {

using instances::LoaderKind;

// Builds a Modrinth file without an MD5, so it is compared by SHA-1. The file name is what follows
// the last slash; for a path with no slash `rfind` gives `npos`, which wraps to 0 when 1 is added,
// and the whole path is taken. Passing an empty `url` makes a file that the diff leaves out.
ModpackFile new_file(std::string project, std::string sha1, std::string path, std::string url = "https://x/f") {
  return {.project_id = std::move(project), .version_id = "", .name = path, .filename = path.substr(path.rfind('/') + 1),
          .install_path = path, .sha1 = std::move(sha1), .md5 = std::nullopt, .url = std::move(url), .size = 1,
          .env_client = EnvSupport::Required, .source = ModSource::Modrinth};
}
// The installed side's counterpart of `new_file`. Its version id is empty, which is enough for
// SHA-1 comparison; MD5 cases need `atl_old` to fill it.
PackOriginFile old_file(std::string project, std::string sha1, std::string path, std::string url = "https://x/f") {
  return {.sha1 = std::move(sha1), .name = path, .filename = path.substr(path.rfind('/') + 1), .install_path = path,
          .url = std::move(url), .size = 1, .project_id = std::move(project), .version_id = "",
          .env_client = EnvSupport::Required, .source = ModSource::Modrinth};
}

// A diff reduced to install paths, so a case can state its expectation briefly. Equality compares
// the vectors element by element, so order counts as well as content.
struct Lists {
  std::vector<std::string> added, removed, updated;
  friend bool operator==(const Lists&, const Lists&) = default;
};
// An updated pair becomes one string, old path before new: "mods/a-1.jar>mods/a-2.jar" for a
// renamed build.
Lists lists(const ModpackUpdateDiff& d) {
  Lists out;
  for (const auto& f : d.added) out.added.push_back(f.install_path);
  for (const auto& f : d.removed) out.removed.push_back(f.install_path);
  for (const auto& u : d.updated) out.updated.push_back(u.old_file.install_path + ">" + u.new_file.install_path);
  return out;
}
// GoogleTest finds this by argument-dependent lookup and prints both sides of a failed `EXPECT_EQ`
// with it, so it has to stay in the same namespace as `Lists`.
std::ostream& operator<<(std::ostream& os, const Lists& l) {
  auto join = [&](const char* name, const std::vector<std::string>& v) {
    os << name << "[";
    for (const auto& s : v) os << s << " ";
    os << "] ";
  };
  join("added", l.added);
  join("removed", l.removed);
  join("updated", l.updated);
  return os;
}

// The versions set here are the ones `Cases` passes as the instance's own, so there only the files
// can differ. `VersionBumps` changes the instance's side against them.
ModpackSummary summary_of(std::vector<ModpackFile> files) {
  ModpackSummary s;
  s.version = "2.0";
  s.game_version = "1.20.1";
  s.loader = LoaderKind::Fabric;
  s.loader_version = "0.15";
  s.files = std::move(files);
  return s;
}

TEST(PackUpdateDiff, Cases) {
  // `md5` is copied into the SHA-1 slot first and moved into `f.md5` only afterwards; the other
  // way round the SHA-1 would be built from a moved-from string.
  auto md5_file = [](std::string project, std::string md5, std::string path) {
    ModpackFile f = new_file(std::move(project), md5, std::move(path));
    f.md5 = std::move(md5);
    f.source = ModSource::Atlauncher;
    return f;
  };
  // Puts the MD5 where `unchanged` looks for it on the old side, with a separate SHA-1 that must
  // not influence the result.
  auto atl_old = [](std::string project, std::string sha1, std::string md5, std::string path) {
    PackOriginFile f = old_file(std::move(project), std::move(sha1), std::move(path));
    f.version_id = std::move(md5);
    return f;
  };
  // A list left out of `expected` is empty, so `{}` means that nothing is added, removed or
  // updated.
  const struct Case {
    const char* what;
    std::vector<PackOriginFile> origin;
    std::vector<ModpackFile> files;
    Lists expected;
  } cases[] = {
      {"the same files", {old_file("a", "11", "mods/a.jar")}, {new_file("a", "11", "mods/a.jar")}, {}},
      {"a SHA-1 differing in case only", {old_file("a", "AB", "mods/a.jar")}, {new_file("a", "ab", "mods/a.jar")}, {}},
      {"a new build under a new name", {old_file("a", "11", "mods/a-1.jar")}, {new_file("a", "22", "mods/a-2.jar")},
       {.updated = {"mods/a-1.jar>mods/a-2.jar"}}},
      {"moved to another project", {old_file("a", "11", "mods/a.jar")}, {new_file("b", "11", "mods/a.jar")},
       {.added = {"mods/a.jar"}, .removed = {"mods/a.jar"}}},
      {"moved into the overrides", {old_file("a", "11", "mods/a.jar")}, {new_file("a", "11", "mods/a.jar", "")},
       {.removed = {"mods/a.jar"}}},
      {"files without a URL never take part", {old_file("", "11", "config/x", "")}, {new_file("", "22", "config/y", "")},
       {}},
      // Files without a project id each stand for themselves, by their path.
      {"files without a project id", {old_file("", "11", "resourcepacks/r.zip"), old_file("", "22", "config/c.toml")},
       {new_file("", "33", "resourcepacks/r.zip"), new_file("", "44", "shaderpacks/s.zip")},
       {.added = {"shaderpacks/s.zip"}, .removed = {"config/c.toml"}, .updated = {"resourcepacks/r.zip>resourcepacks/r.zip"}}},
      {"a project listed twice: the later file counts", {old_file("a", "11", "mods/a.jar")},
       {new_file("a", "22", "mods/a-x.jar"), new_file("a", "11", "mods/a.jar")}, {}},
      {"orders: new version's for added and updated, origin's for removed",
       {old_file("z", "1", "mods/z.jar"), old_file("m", "2", "mods/m.jar"), old_file("y", "3", "mods/y.jar"),
        old_file("k", "4", "mods/k.jar")},
       {new_file("q", "9", "mods/q.jar"), new_file("k", "8", "mods/k.jar"), new_file("b", "7", "mods/b.jar"),
        new_file("m", "6", "mods/m.jar")},
       {.added = {"mods/q.jar", "mods/b.jar"}, .removed = {"mods/z.jar", "mods/y.jar"},
        .updated = {"mods/k.jar>mods/k.jar", "mods/m.jar>mods/m.jar"}}},
      // An ATLauncher mirror file carries its MD5 as its SHA-1; the origin kept the MD5 in version_id.
      {"an unchanged MD5 file", {atl_old("a", "5ha1", "ABCD", "mods/a.jar")}, {md5_file("a", "abcd", "mods/a.jar")}, {}},
      {"a changed MD5 file", {atl_old("a", "5ha1", "abcd", "mods/a.jar")}, {md5_file("a", "ef01", "mods/a.jar")},
       {.updated = {"mods/a.jar>mods/a.jar"}}},
  };
  for (const auto& c : cases) {
    PackOrigin origin;
    origin.files = c.origin;
    // The instance's versions equal those in `summary_of`, which is why each case also expects no
    // version bump.
    const auto diff = compute_update_diff(summary_of(c.files), origin, "1.20.1", LoaderKind::Fabric, "0.15");
    EXPECT_EQ(lists(diff), c.expected) << c.what;
    EXPECT_EQ(diff.version_bump, std::nullopt) << c.what;
    EXPECT_EQ(diff.new_version_number, "2.0");
  }
}

// Both file lists are empty, so the bump is shown to depend on the versions alone. Each bumping
// row changes one of the three values: game version, loader or loader version.
TEST(PackUpdateDiff, VersionBumps) {
  const auto s = summary_of({});
  const struct Case {
    std::string mc;
    LoaderKind loader;
    std::optional<std::string> loader_version;
    bool bump;
  } cases[] = {
      {"1.20.1", LoaderKind::Fabric, "0.15", false},
      {"1.20", LoaderKind::Fabric, "0.15", true},
      {"1.20.1", LoaderKind::Quilt, "0.15", true},  // the family alone
      {"1.20.1", LoaderKind::Fabric, std::nullopt, true},
  };
  for (const auto& c : cases) {
    const auto diff = compute_update_diff(s, PackOrigin{}, c.mc, c.loader, c.loader_version);
    // An assertion that ends the test, because the optional is dereferenced below when a bump is
    // expected.
    ASSERT_EQ(diff.version_bump.has_value(), c.bump) << c.mc;
    if (c.bump)
      EXPECT_EQ(*diff.version_bump, (ModpackVersionBump{c.mc, "1.20.1", c.loader_version, "0.15"}));
  }
}

// Two updated files, one switched off and one on. The row "aa" is disabled and matches the old
// "AA" despite the case, so the new "BB" comes out as "bb". The row "cc" matches too but keeps the
// default `enabled`, which has to be true for "dd" to stay out.
TEST(PackUpdateDiff, DisabledUpdates) {
  ModpackUpdateDiff diff;
  diff.updated = {{old_file("a", "AA", "mods/a.jar"), new_file("a", "BB", "mods/a.jar")},
                  {old_file("c", "cc", "mods/c.jar"), new_file("c", "dd", "mods/c.jar")}};
  InstalledMod off;
  off.sha1 = "aa";
  off.enabled = false;
  InstalledMod on;
  on.sha1 = "cc";
  EXPECT_EQ(disabled_update_shas({off, on}, diff), (std::vector<std::string>{"bb"}));
}

}  // namespace
}  // namespace quarnel::mods::modpack
