// The import's shared pieces: names, what is downloaded once, pack files as versions, and rows.
#include "mods/modpack/import/import_records.hpp"

#include <gtest/gtest.h>

#include "mods/modpack/import/import.hpp"
#include "mods/modpack/import/pack_fixtures.hpp"
#include "mods/mods_test_support.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::mods::modpack {
namespace {

namespace v = error::variants;
using instances::DetailOutcome;

// Covers both naming steps: choosing between the preferred name and the fallback, then making a
// name unique among those taken.
TEST(ImportNames, PreferredAndUnique) {
  EXPECT_EQ(preferred_name(std::string("   "), "Pack"), "Pack");
  EXPECT_EQ(preferred_name(std::string("  My Pack \t"), "Pack"), "My Pack");
  EXPECT_EQ(preferred_name(std::nullopt, "Pack"), "Pack");

  // "Pack" skips the taken 2 and gets 3. "pack" stays as it is because the comparison is
  // case-sensitive, and "Pack (2)" is treated as a plain base that gets a suffix of its own.
  const std::vector<std::string> taken = {"Pack", "Pack (2)"};
  const struct {
    std::string base, name;
  } cases[] = {{"Pack", "Pack (3)"}, {"pack", "pack"}, {"Pack (2)", "Pack (2) (2)"}, {"Other", "Other"}};
  for (const auto& c : cases) EXPECT_EQ(unique_instance_name(c.base, taken), c.name) << c.base;

  // Takes the base and every suffix from 2 to 999, so the search runs out and has to fail.
  std::vector<std::string> all = {"Pack"};
  for (int n = 2; n <= 999; ++n) all.push_back("Pack (" + std::to_string(n) + ")");
  auto full = unique_instance_name("Pack", all);
  // These two checks must stop the test: error() needs a failed result, and the line after them
  // dereferences the pointer.
  ASSERT_FALSE(full);
  ASSERT_NE(full.error().get<v::ModpackInstanceCreationFailed>(), nullptr);
  EXPECT_EQ(full.error().get<v::ModpackInstanceCreationFailed>()->details,
            "name collision: 999 suffix attempts exhausted for 'Pack'");
}

// Builds a pack file in which only the hash, install path and MD5 vary. The fractional size of
// 12.7 lets the download test see it cut to 12.
ModpackFile file(std::string sha1, std::string path = "mods/a.jar", std::optional<std::string> md5 = std::nullopt) {
  return {.project_id = "P", .version_id = "V", .name = "A", .filename = "a.jar", .install_path = std::move(path),
          .sha1 = std::move(sha1), .md5 = std::move(md5), .url = "https://cdn.modrinth.com/data/P/versions/V/a.jar",
          .size = 12.7, .env_client = EnvSupport::Optional, .source = ModSource::Modrinth};
}

TEST(ImportDownloads, OneItemPerSha1AndNoMd5Files) {
  const std::string sha1(40, 'a');
  // The first entry is the same hash as the second once trimmed and lower-cased, so the two share
  // one item. The next two have blank hashes, and the last two carry an MD5, the final one beside
  // a usable SHA-1. Only one item of the six remains.
  const std::vector<ModpackFile> selected = {
      file(" " + std::string(40, 'A') + " "), file(sha1, "mods/b.jar"), file("", "mods/c.jar"), file("  ", "mods/d.jar"),
      file("", "mods/e.jar", std::string(32, 'c')), file(std::string(40, 'b'), "mods/f.jar", std::string(32, 'c'))};
  EXPECT_EQ(sha1_download_list(selected),
            (std::vector<PackDownloadItem>{{selected[0].url, sha1, 12}}));
}

// Follows pack files through the three conversions: to an installable version, to a stored origin
// and to report rows.
TEST(ImportRecords, VersionsOriginsAndRows) {
  const auto version = pack_file_to_mod_version(file(" abc "), "1.20.1", instances::LoaderKind::Fabric);
  EXPECT_EQ(version.primary_file.sha1, "abc");
  EXPECT_TRUE(version.primary_file.distribution_allowed);
  EXPECT_EQ(version.mc_versions, std::vector<std::string>{"1.20.1"});
  EXPECT_EQ(version.loaders, std::vector<instances::LoaderKind>{instances::LoaderKind::Fabric});
  // A hash of nothing but white space has to become a missing one, not an empty string.
  EXPECT_EQ(pack_file_to_mod_version(file(" "), "1.20.1", instances::LoaderKind::Fabric).primary_file.sha1,
            std::nullopt);

  ModpackSummary summary{.format = ModpackFormat::Atlauncher, .version = "3"};
  summary.unresolvable.push_back({.reason = UnresolvableReason::HostNotAllowed, .mod_name = "m"});
  // This file has an MD5, which would keep it out of sha1_download_list, yet the origin must still
  // record it.
  const std::vector<ModpackFile> selected = {file("s", "mods/a.jar", std::string(32, 'c'))};
  const auto origin = build_pack_origin(summary, selected, std::string("42"), "Name");
  EXPECT_EQ(origin.source, ModSource::Atlauncher);
  EXPECT_EQ(origin.project_id, "42");
  EXPECT_EQ(origin.missing_mods, summary.unresolvable);
  ASSERT_EQ(origin.files.size(), 1u);
  EXPECT_EQ(origin.files[0].env_client, EnvSupport::Optional);
  EXPECT_EQ(origin.files[0].sha1, "s");

  // The file's own hash is "x" but the argument is blank, so an empty result shows that the row
  // uses the argument. The host comes from the fixture's URL.
  const auto row = file_detail_row(file("x"), std::string("  "), {DetailOutcome::Unchanged{}});
  EXPECT_EQ(row.host, "cdn.modrinth.com");
  EXPECT_EQ(row.sha1, std::nullopt);
  EXPECT_EQ(row.origin, instances::TaskOrigin::Modrinth);

  // Repeated ".jar" endings all go, a ".disabled" ending goes but leaves the ".jar" before it, and
  // other extensions stay.
  const struct {
    std::string file_name, name;
  } names[] = {{"a.jar.jar", "a"}, {"old.jar.disabled", "old.jar"}, {"b.zip", "b.zip"}};
  for (const auto& n : names)
    EXPECT_EQ(override_content_detail_row({"mods/" + n.file_name, n.file_name, "s", 1}).name, n.name);

  // Compares the whole row, so the name cut from the path, the absent host and hash, and the exact
  // reason text are all pinned.
  const auto synced = skipped_override_detail_row({"config/options.txt", 5, SkipReason::Synced});
  EXPECT_EQ(synced, (instances::TaskDetail{
                        .name = "options.txt", .install_path = "config/options.txt",
                        .origin = instances::TaskOrigin::Archive, .host = std::nullopt, .bytes = 5,
                        .sha1 = std::nullopt,
                        .outcome = {DetailOutcome::Skipped{"this instance shares the file with other instances"}}}));
}

// Runs the folder scan against real jars written to a temporary mods folder, once for each of two
// loaders.
TEST(InertJars, JarsTheLoaderCannotLoadAreListed) {
  testing::TempDir dir;
  const auto mods = dir.path() / "mods";
  std::filesystem::create_directories(mods);
  const std::string fabric = test::make_jar({{"fabric.mod.json", R"({"schemaVersion":1,"id":"f","version":"1"})"}});
  const std::string forge = test::make_jar(
      {{"META-INF/mods.toml", "modLoader=\"javafml\"\nloaderVersion=\"[47,)\"\n[[mods]]\nmodId=\"g\"\n"}});
  fixtures::spit(mods / "f.jar", fabric);
  fixtures::spit(mods / "g.jar", forge);
  // Holds the same Fabric bytes as f.jar, so its absence from the Forge result below shows that
  // disabled jars are left out.
  fixtures::spit(mods / "off.jar.disabled", fabric);
  // Cannot be read as a jar, and must neither fail the scan nor be listed for either loader.
  fixtures::spit(mods / "broken.jar", "not a jar");
  EXPECT_EQ(classify_inert_jars(mods, instances::LoaderKind::Forge, "1.20.1"),
            (std::vector<InertLoaderJar>{{"f.jar", "Fabric"}}));
  // The same folder with the other loader turns the answer round: now the Forge jar is the one
  // listed.
  EXPECT_EQ(classify_inert_jars(mods, instances::LoaderKind::Fabric, "1.20.1"),
            (std::vector<InertLoaderJar>{{"g.jar", "Forge"}}));
  // A mods folder that does not exist gives an empty list, not an error.
  EXPECT_TRUE(classify_inert_jars(dir.path() / "none", instances::LoaderKind::Forge, "1.20.1").empty());
}

}  // namespace
}  // namespace quarnel::mods::modpack
