// Pack files into the shared cache: the prefetch's one fetch per SHA-1, and files known only by
// their MD5 fetched through the gated download and filed under the SHA-1 learnt on the way.
#include "mods/modpack/import/pack_files.hpp"

#include <gtest/gtest.h>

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

class PackCache : public ::testing::Test {
 protected:
  testing::HttpFixture fixture;
  network::test::ScopedEnv map{network::kTestHostMapVar,
                               "download.nodecdn.net=" + fixture.base_url() + ",cdn.modrinth.com=" + fixture.base_url()};
  testing::TempDir root;
  const std::string body = "jar bytes";

  void SetUp() override {
    network::forget_verified_entries();
    fixture.serve_bytes("/atl/a.jar", body);
    fixture.serve_bytes("/data/p/versions/v/a.jar", body);
  }
  static ModpackFile atl_file(std::optional<std::string> md5, std::string path = "/atl/a.jar") {
    return {.name = "A", .filename = "a.jar", .install_path = "mods/a.jar", .sha1 = "",
            .md5 = std::move(md5), .url = "https://download.nodecdn.net" + path, .size = 9,
            .source = ModSource::Atlauncher};
  }
  std::vector<std::string> cache_names() const {
    std::vector<std::string> out;
    const auto dir = network::mod_cache_dir(root.path());
    if (fs::exists(dir))
      for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    return out;
  }
};

TEST_F(PackCache, Md5FilesAreFiledUnderTheirSha1) {
  const std::string sha1 = hex_digest(DigestKind::Sha1, body);
  std::string md5 = hex_digest(DigestKind::Md5, body);
  for (auto& c : md5) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto seeded = seed_md5_file(root.path(), atl_file(md5));
  ASSERT_TRUE(seeded) << seeded.error().message();
  EXPECT_EQ(seeded->sha1, sha1);
  EXPECT_EQ(seeded->md5, std::nullopt);
  EXPECT_EQ(cache_names(), std::vector<std::string>{sha1 + ".jar"});
}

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
    const auto before = fixture.requests().size();
    auto seeded = seed_md5_file(root.path(), c.file);
    ASSERT_FALSE(seeded) << c.label;
    EXPECT_TRUE(c.expected(seeded.error())) << c.label << ": " << seeded.error().message();
    EXPECT_EQ(fixture.requests().size() - before, c.requests) << c.label;
    EXPECT_TRUE(cache_names().empty()) << c.label;
  }
  EXPECT_FALSE(fs::exists(root.path() / "escape.md5tmp"));
}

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
  EXPECT_EQ(fixture.request_count("/atl/a.jar"), 0u);
  EXPECT_EQ(cache_names(), std::vector<std::string>{sha1 + ".jar"});
}

}  // namespace
}  // namespace quarnel::mods::modpack
