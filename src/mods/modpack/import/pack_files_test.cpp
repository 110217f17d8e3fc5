// Pack files into the shared cache: the prefetch's one fetch per SHA-1, and files known only by
// their MD5 fetched through the gated download and filed under the SHA-1 learnt on the way.
#include "mods/modpack/import/pack_files.hpp"

#include <gtest/gtest.h>


#include "mods/assets/registry.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/modpack/import/import_records.hpp"
#include "mods/modpack/import/pack_fixtures.hpp"
#include "mods/mods_test_support.hpp"
#include "network/client.hpp"
#include "network/digest.hpp"
#include "network/jar_cache.hpp"
#include "network/test_support.hpp"
#include "support/http_fixture.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::mods::modpack {
namespace {

namespace fs = std::filesystem;
namespace v = error::variants;
using network::DigestKind;
using network::hex_digest;

// Each test gets its own root folder and a local HTTP server that answers for both download hosts,
// so the code under test runs with its real URLs.
class PackCache : public ::testing::Test {
 protected:
  testing::HttpFixture fixture;
  // Built from fixture.base_url(), so it must stay declared after `fixture`: members are
  // initialised in the order of their declaration.
  network::test::ScopedEnv map{network::kTestHostMapVar,
                               "download.nodecdn.net=" + fixture.base_url() + ",cdn.modrinth.com=" + fixture.base_url()};
  testing::TempDir root;
  const std::string body = "jar bytes";

  void SetUp() override {
    network::forget_verified_entries();
    // The same bytes under both hosts' paths, so the MD5 route and the SHA-1 route end in the same
    // cache name.
    fixture.serve_bytes("/atl/a.jar", body);
    fixture.serve_bytes("/data/p/versions/v/a.jar", body);
  }
  // A file with no SHA-1, as seed_md5_file expects. The MD5 goes in as given, so a test can pass
  // an absent, upper-case or malformed one; size 9 is the length of "jar bytes".
  static ModpackFile atl_file(std::optional<std::string> md5, std::string path = "/atl/a.jar") {
    return {.name = "A", .filename = "a.jar", .install_path = "mods/a.jar", .sha1 = "",
            .md5 = std::move(md5), .url = "https://download.nodecdn.net" + path, .size = 9,
            .source = ModSource::Atlauncher};
  }
  std::vector<std::string> cache_names() const {
    std::vector<std::string> out;
    const auto dir = network::mod_cache_dir(root.path());
    // directory_iterator throws on a missing folder, and the folder does not exist until something
    // is first cached. The listing order is unspecified, so the tests compare it with one name or
    // none.
    if (fs::exists(dir))
      for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    return out;
  }
};

// The MD5 is given in upper case to show that the digest check does not depend on letter case.
TEST_F(PackCache, Md5FilesAreFiledUnderTheirSha1) {
  const std::string sha1 = hex_digest(DigestKind::Sha1, body);
  std::string md5 = hex_digest(DigestKind::Md5, body);
  // The cast to unsigned char is needed because std::toupper is undefined for negative values,
  // which a plain char may hold.
  for (auto& c : md5) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto seeded = seed_md5_file(root.path(), atl_file(md5));
  ASSERT_TRUE(seeded) << seeded.error().message();
  EXPECT_EQ(seeded->sha1, sha1);
  EXPECT_EQ(seeded->md5, std::nullopt);
  // Exactly one name: the .md5tmp file was renamed, not copied and left beside the entry.
  EXPECT_EQ(cache_names(), std::vector<std::string>{sha1 + ".jar"});
}

// The request count tells the two kinds of failure apart. Text that is no MD5 is refused with 0
// requests, while a wrong digest or a 404 shows only after 1, which also proves that neither is
// tried again.
TEST_F(PackCache, Md5FailuresLeaveNothingInTheCache) {
  fixture.override_status("/atl/gone.jar", 404);
  fixture.serve_bytes("/atl/gone.jar", "");
  const struct {
    std::string label;
    ModpackFile file;
    std::function<bool(const Error&)> expected;
    std::size_t requests;
  } cases[] = {
      {"wrong digest", atl_file(std::string(32, '0')), [](const Error& e) { return e.get<v::ModsSha1Mismatch>(); }, 1},
      {"not an MD5", atl_file("../../../escape"), [](const Error& e) { return e.get<v::ModsSha1Unavailable>(); }, 0},
      {"no MD5", atl_file(std::nullopt), [](const Error& e) { return e.get<v::ModsSha1Unavailable>(); }, 0},
      {"404", atl_file(std::string(32, '0'), "/atl/gone.jar"),
       [](const Error& e) { return e.get<v::ModsNetwork>(); }, 1},
  };
  for (const auto& c : cases) {
    // The server's request log grows over the whole test, so each case counts from where the last
    // one ended.
    const auto before = fixture.requests().size();
    auto seeded = seed_md5_file(root.path(), c.file);
    ASSERT_FALSE(seeded) << c.label;
    EXPECT_TRUE(c.expected(seeded.error())) << c.label << ": " << seeded.error().message();
    EXPECT_EQ(fixture.requests().size() - before, c.requests) << c.label;
    EXPECT_TRUE(cache_names().empty()) << c.label;
  }
  // cache_names sees the cache folder alone, so a file written outside it needs a check of its
  // own. The name carries the suffix that seed_md5_file adds.
  EXPECT_FALSE(fs::exists(root.path() / "escape.md5tmp"));
}

// Five files lead to one cached entry. The first two name the same SHA-1, once plain and once in
// upper case behind a space, and count as one; the missing file fails quietly, and the last, known
// by MD5 only, is left to the placement.
TEST_F(PackCache, PrefetchAsksOncePerSha1AndShrugsOffFailures) {
  const std::string sha1 = hex_digest(DigestKind::Sha1, body);
  std::string upper = sha1;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto cdn = [&](std::string s, std::string path) {
    return ModpackFile{.install_path = "mods/a.jar", .sha1 = std::move(s),
                       .url = "https://cdn.modrinth.com" + path, .size = 9};
  };
  fixture.override_status("/missing.jar", 404);
  const std::vector<ModpackFile> files = {cdn(sha1, "/data/p/versions/v/a.jar"), cdn(" " + upper, "/data/p/versions/v/a.jar"),
                                          cdn(std::string(40, 'e'), "/missing.jar"), cdn("  ", "/x"),
                                          atl_file(std::string(32, '0'))};
  prefetch_pack_files(root.path(), files);
  EXPECT_EQ(fixture.request_count("/data/p/versions/v/a.jar"), 1u);
  EXPECT_EQ(fixture.request_count("/missing.jar"), 1u);
  // An MD5-only file has an empty SHA-1, so the prefetch has no key to fetch it under.
  EXPECT_EQ(fixture.request_count("/atl/a.jar"), 0u);
  EXPECT_EQ(cache_names(), std::vector<std::string>{sha1 + ".jar"});
}

// Runs a whole import: seven files of which four are placed and three fail, each for a different
// reason, followed by the registry write. The checks in between pin down what must not be on disk
// before record_pack_files.
TEST_F(PackCache, FilesArePlacedByPathAndOneFailureStopsNothing) {
  const fs::path instance = root.path() / "instances" / "pack";
  fs::create_directories(instance / ".minecraft");
  const std::string jar = test::make_jar({{"fabric.mod.json", R"({"id":"a","version":"1"})"}});
  const std::string zip = "resource pack bytes";
  fixture.serve_bytes("/m/a.jar", jar);
  fixture.serve_bytes("/m/p.zip", zip);
  fixture.serve_bytes("/m/c.txt", "config");
  fixture.override_status("/m/gone.jar", 404);
  // The URL takes only the last part of the path, so "mods/sub/a.jar" is fetched from /m/a.jar
  // while its install path keeps the subfolder. Size 1 matches none of the served bodies, so
  // placement cannot hinge on it.
  auto cdn = [](std::string path, std::string sha1, std::string name) {
    const auto slash = path.rfind('/');
    return ModpackFile{.project_id = "P", .version_id = "V", .name = std::move(name),
                       .filename = path.substr(slash + 1), .install_path = path, .sha1 = std::move(sha1),
                       .url = "https://cdn.modrinth.com/m/" + path.substr(slash + 1), .size = 1};
  };
  const std::string jar_sha1 = hex_digest(DigestKind::Sha1, jar);
  // This MD5 matches the served body, unlike that of the last file in the list, which is all zeros
  // and fails in seeding.
  ModpackFile md5_mod = atl_file(hex_digest(DigestKind::Md5, body));
  md5_mod.install_path = "mods/atl.jar";
  md5_mod.filename = "atl.jar";
  const std::vector<ModpackFile> files = {
      cdn("mods/sub/a.jar", jar_sha1, "A"),
      cdn("resourcepacks/p.zip", hex_digest(DigestKind::Sha1, zip), "Pack"),
      cdn("config/c.txt", hex_digest(DigestKind::Sha1, "config"), "Config"),
      cdn("mods/gone.jar", std::string(40, 'e'), "Gone"),
      cdn("../escape.txt", hex_digest(DigestKind::Sha1, "config"), "Escape"),
      md5_mod,
      atl_file(std::string(32, '0')),
  };
  std::vector<std::string> announced;
  auto results = install_pack_files(
      root.path(), instance, files, "1.20.1", instances::LoaderKind::Fabric,
      [&](std::uint32_t i, std::uint32_t n, const std::string& name) {
        announced.push_back(std::to_string(i) + "/" + std::to_string(n) + " " + name);
      },
      {});
  // The count moves on past failures: 5/7 follows the missing 4/7. Both MD5 files come from
  // atl_file and so share the name A.
  EXPECT_EQ(announced, (std::vector<std::string>{"1/7 A", "2/7 Pack", "3/7 Config", "4/7 Gone", "5/7 Escape",
                                                 "6/7 A", "7/7 A"}));
  EXPECT_TRUE(fs::exists(instance / ".minecraft/mods/a.jar"));
  // A mods/ file is placed by its file name, so the subfolder from the install path is not
  // created.
  EXPECT_FALSE(fs::exists(instance / ".minecraft/mods/sub"));
  EXPECT_EQ(fixtures::slurp(instance / ".minecraft/resourcepacks/p.zip"), zip);
  EXPECT_EQ(fixtures::slurp(instance / ".minecraft/config/c.txt"), "config");
  EXPECT_EQ(fixtures::slurp(instance / ".minecraft/mods/atl.jar"), body);
  // Where "../escape.txt" would land if it were resolved from .minecraft.
  EXPECT_FALSE(fs::exists(instance / "escape.txt"));

  std::vector<std::string> failed;
  for (const auto& f : results.failed) failed.push_back(f.first);
  // In the order of the pack. The last one shares its install path with nothing placed by this
  // list except by folder: the first file's path is "mods/sub/a.jar", and its jar in mods/
  // survives this failure.
  EXPECT_EQ(failed, (std::vector<std::string>{"mods/gone.jar", "../escape.txt", "mods/a.jar"}));
  ASSERT_EQ(results.details.size(), files.size());
  // A file that failed before placement is left out of the origin; the MD5 one is re-keyed.
  ASSERT_EQ(results.origin_files.size(), 6u);
  // Index 5 is the sixth file, the MD5 one that worked. The two files before it that failed in
  // placement are still counted, which is why the position has not shifted.
  EXPECT_EQ(results.origin_files[5].sha1, hex_digest(DigestKind::Sha1, body));
  EXPECT_EQ(results.origin_files[5].md5, std::nullopt);

  // No row is written before the one write that also sets the origin, nor an asset row before it.
  auto registry = read_installed_registry(instance);
  ASSERT_TRUE(registry) << registry.error().message();
  EXPECT_TRUE(registry->mods.empty());
  auto no_assets = assets::load_asset_registry(instance);
  ASSERT_TRUE(no_assets) << no_assets.error().message();
  EXPECT_TRUE(no_assets->empty());
  // Only the resource pack gets an asset row; the config file is placed without one.
  ASSERT_EQ(results.assets.size(), 1u);
  // record_pack_files empties the lists it is given, so a copy goes in and `results` keeps the
  // state from before the write.
  auto results_then = results;
  PackOrigin origin;
  origin.project_name = "Pack";
  record_pack_files(instance, results_then, origin);
  EXPECT_TRUE(results_then.mods.empty());
  // An unchanged count shows that the registry write succeeded: a failed one would have added both
  // mods here.
  EXPECT_EQ(results_then.failed.size(), results.failed.size());
  registry = read_installed_registry(instance);
  ASSERT_TRUE(registry) << registry.error().message();
  ASSERT_TRUE(registry->pack_origin);
  EXPECT_EQ(registry->pack_origin->project_name, "Pack");
  std::vector<std::string> rows;
  for (const auto& m : registry->mods) rows.push_back(m.filename);
  // Sorted so that the check does not depend on the order of the registry's rows.
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"a.jar", "atl.jar"}));
  auto assets = assets::load_asset_registry(instance);
  ASSERT_TRUE(assets) << assets.error().message();
  ASSERT_EQ(assets->size(), 1u);
  EXPECT_EQ((*assets)[0].filename, "p.zip");
  EXPECT_EQ((*assets)[0].kind, ContentKind::ResourcePack);
}

TEST(PackRows, ARegistryThatCannotBeWrittenTakesEveryPlacedModBack) {
  testing::TempDir dir;
  const fs::path instance = dir.path() / "inst";
  testing::write_file(instance / ".minecraft" / "mods" / "a.jar", "placed");
  testing::write_file(instance / ".minecraft" / "mods" / "b.jar", "there before");
  // A file where the registry's folder belongs: the one write fails.
  testing::write_file(instance / "quarnel", "not a folder");
  PackFileResults results;
  // Builds what install_pack_files would leave behind: the detail row first, then the mod with
  // that row's index. The row starts as Unchanged, so finding Failed at the end proves that it was
  // rewritten.
  const auto placed = [&](std::string name, std::optional<Placement> placement) {
    const ModpackFile file{.name = name, .filename = name + ".jar", .install_path = "mods/" + name + ".jar",
                           .sha1 = std::string(40, name[0])};
    results.details.push_back(file_detail_row(file, file.sha1, {instances::DetailOutcome::Unchanged{}}));
    results.mods.push_back({results.details.size() - 1, file,
                            PlacedMod{.file = {.sha1 = file.sha1, .filename = file.filename, .placement = placement},
                                      .row = {},
                                      .dest = instance / ".minecraft" / file.install_path}});
  };
  placed("a", Placement::Linked);
  // No placement marks b.jar as there before the import, and that is what spares it when the mods
  // are taken back.
  placed("b", std::nullopt);
  record_pack_files(instance, results, PackOrigin{});
  // Only what this import placed goes; a file that was already there stays.
  EXPECT_FALSE(fs::exists(instance / ".minecraft" / "mods" / "a.jar"));
  EXPECT_TRUE(fs::exists(instance / ".minecraft" / "mods" / "b.jar"));
  std::vector<std::string> failed;
  for (const auto& f : results.failed) failed.push_back(f.first);
  // Both count as failed, though only one file was removed: without a registry row neither mod is
  // installed as far as the import is concerned.
  EXPECT_EQ(failed, (std::vector<std::string>{"mods/a.jar", "mods/b.jar"}));
  for (const auto& row : results.details)
    EXPECT_TRUE(std::holds_alternative<instances::DetailOutcome::Failed>(row.outcome.value)) << row.install_path;
  EXPECT_TRUE(results.mods.empty());
}

}  // namespace
}  // namespace quarnel::mods::modpack
