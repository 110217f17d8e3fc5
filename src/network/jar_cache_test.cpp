#include "network/jar_cache.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "network/allowlist.hpp"
#include "network/client.hpp"
#include "network/digest.hpp"
#include "network/download.hpp"
#include "network/test_support.hpp"
#include "support/http_fixture.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::network {
namespace {

namespace fs = std::filesystem;
using quarnel::testing::HttpFixture;
using quarnel::testing::read_file;
using quarnel::testing::TempDir;
using quarnel::testing::write_file;
using test::ScopedEnv;

struct Tick {
  CacheTick phase;
  std::uint64_t current;
  std::optional<std::uint64_t> total;
  bool operator==(const Tick&) const = default;
};

class JarCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { forget_verified_entries(); }

  HttpFixture fixture;
  TempDir root;
  ScopedEnv allow{kExtraAllowedHostsVar, std::string("127.0.0.1")};
  ScopedEnv no_map{kTestHostMapVar, std::nullopt};
  const std::string jar = std::string(2000, 'j') + "jar bytes";
  const std::string key = hex_digest(DigestKind::Sha1, jar);
  std::vector<Tick> ticks;
  CacheProgress record = [this](CacheTick p, std::uint64_t c, std::optional<std::uint64_t> t) {
    ticks.push_back({p, c, t});
  };

  Result<CacheEntry> fetch(std::string_view k, double size = 2009) {
    return fetch_to_cache(root.path(), fixture.url("/jar"), k, "mods", size, record);
  }
};

TEST(JarCachePaths, KeysAndPaths) {
  EXPECT_EQ(mod_cache_path("/data", "abc"), fs::path("/data/mod-cache/abc.jar"));
  struct Case {
    std::string key;
    bool ok;
  } cases[] = {
      {std::string(40, 'a'), true},
      {std::string(40, 'F'), true},
      {std::string(39, 'a'), false},
      {std::string(41, 'a'), false},
      {"../../../../../../../../../../../etc/pwd", false},
      {std::string(39, 'a') + "g", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_cache_key(c.key), c.ok) << c.key;

  struct Bytes {
    double in;
    std::uint64_t out;
  } bytes[] = {{-5, 0}, {std::nan(""), 0}, {12.7, 12}, {1e30, UINT64_MAX}, {0, 0}};
  for (const auto& b : bytes) EXPECT_EQ(whole_bytes(b.in), b.out) << b.in;
}

TEST_F(JarCacheTest, KeysThatAreNotShaOnesTouchNothing) {
  fixture.serve_bytes("/jar", jar);
  for (const char* bad : {"", "   ", "../evil", "abc"}) {
    auto r = fetch(bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().tag(), "mods_sha1_unavailable");
  }
  EXPECT_EQ(fixture.requests().size(), 0u);
  EXPECT_FALSE(fs::exists(mod_cache_dir(root.path())));
  EXPECT_TRUE(ticks.empty());
}

TEST_F(JarCacheTest, MissThenHitsWithoutRereading) {
  fixture.serve_bytes("/jar", jar);
  auto first = fetch(key);
  ASSERT_TRUE(first) << first.error().debug();
  EXPECT_EQ(first->fetched, Fetched::Downloaded);
  EXPECT_EQ(first->path, mod_cache_path(root.path(), key));
  EXPECT_EQ(read_file(first->path), jar);
  EXPECT_EQ(ticks, (std::vector<Tick>{{CacheTick::Downloading, 2009, 2009},
                                      {CacheTick::Verifying, 2009, 2009}}));
  EXPECT_EQ(fs::directory_iterator(mod_cache_dir(root.path()))->path(), first->path)
      << "no temporary files left";

  // The first hit hashes the new entry; later hits only look at its stamp. Bytes changed
  // behind an unchanged stamp show whether the file is read again.
  ticks.clear();
  ASSERT_EQ(fetch(key)->fetched, Fetched::Cached);
  const auto stamp = fs::last_write_time(first->path);
  std::string swapped = jar;
  swapped[1] = 'Z';
  write_file(first->path, swapped);
  fs::last_write_time(first->path, stamp);
  auto memoised = fetch(key);
  ASSERT_TRUE(memoised) << memoised.error().debug();
  EXPECT_EQ(memoised->fetched, Fetched::Cached);
  EXPECT_TRUE(ticks.empty());
  EXPECT_EQ(fixture.request_count("/jar"), 1u);
  write_file(first->path, jar);

  // A hit needs no allowed URL.
  auto hit = fetch_to_cache(root.path(), "https://refused.example/x.jar", key, "mods", 1, record);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->fetched, Fetched::Cached);
}

TEST_F(JarCacheTest, ChangedOrDamagedEntriesAreCheckedAgainAndReplaced) {
  fixture.serve_bytes("/jar", jar);
  const auto entry = mod_cache_path(root.path(), key);
  write_file(entry, jar);
  ASSERT_EQ(fetch(key)->fetched, Fetched::Cached);

  // Same size, other bytes, new modification time: hashed again, found wrong, fetched anew.
  std::string damaged = jar;
  damaged[0] = 'X';
  write_file(entry, damaged);
  fs::last_write_time(entry, fs::last_write_time(entry) + std::chrono::seconds(5));
  auto repaired = fetch(key);
  ASSERT_TRUE(repaired);
  EXPECT_EQ(repaired->fetched, Fetched::Downloaded);
  EXPECT_EQ(read_file(entry), jar);
  EXPECT_EQ(fixture.request_count("/jar"), 1u);
}

TEST_F(JarCacheTest, UpperCaseKeysNameTheirOwnEntry) {
  std::string upper = key;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  write_file(mod_cache_path(root.path(), upper), jar);
  auto r = fetch(upper);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->fetched, Fetched::Cached);
  EXPECT_EQ(r->path.filename(), upper + ".jar");
}

TEST_F(JarCacheTest, DownloadFailuresBecomeCacheErrorsAndLeaveNothing) {
  fixture.serve_bytes("/jar", "not the jar");
  fixture.serve_text("/gone", "", "text/plain", 404);
  struct Case {
    std::string url;
    std::string tag;
  } cases[] = {
      {fixture.url("/jar"), "mods_sha1_mismatch"},
      {fixture.url("/gone"), "mods_network"},
      {"https://refused.example/x.jar", "host_not_allowed"},
  };
  for (const auto& c : cases) {
    auto r = fetch_to_cache(root.path(), c.url, key, "mods", 10, record);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().tag(), c.tag);
    if (const auto* m = r.error().get<error::variants::ModsSha1Mismatch>()) {
      EXPECT_EQ(m->expected, key);
      EXPECT_EQ(m->got, hex_digest(DigestKind::Sha1, "not the jar"));
    }
    // A body that fails its check is never written, so the folder may not even exist.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(mod_cache_dir(root.path()), ec)) {
      ADD_FAILURE() << "left behind: " << entry.path();
    }
  }
  // An Io failure inside the download keeps its path: the folder vanishes after the part file
  // is written and before it is renamed to the entry.
  fixture.serve_bytes("/jar", jar);
  const auto dir = mod_cache_dir(root.path());
  auto blocked = fetch_to_cache(root.path(), fixture.url("/jar"), key, "mods", 1,
                                [&dir](CacheTick phase, std::uint64_t, auto) {
                                  if (phase == CacheTick::Downloading) fs::remove_all(dir);
                                });
  ASSERT_FALSE(blocked);
  const auto* io = blocked.error().get<error::variants::ModsCacheIo>();
  ASSERT_NE(io, nullptr) << blocked.error().debug();
  EXPECT_EQ(io->details, mod_cache_path(root.path(), key).string() + ": " +
                            std::make_error_code(std::errc::no_such_file_or_directory).message());
  EXPECT_FALSE(fs::exists(dir));
}

// Another process fetching the same key (the in-process key lock does not reach it) runs its
// whole fetch while this one's download is still a part file: neither takes the other's partial
// file for the entry, both succeed, and one whole entry is left. The
// other process is forked before this one starts any thread (the fixture server's among them):
// a fork taken while another thread holds the allocator's lock leaves the child stuck in it.
TEST(JarCacheProcesses, TwoProcessesFetchingOneKeyKeepTheirOwnPartFiles) {
  // Past the size a download holds in memory, so this one streams into its part file.
  const std::string jar = std::string(2 << 20, 'j') + "jar bytes";
  const std::string key = hex_digest(DigestKind::Sha1, jar);
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(go[1]);
    // The parent sends "<data root>\n<url>\n" once its own download is staged.
    std::string message;
    char c = 0;
    while (::read(go[0], &c, 1) == 1) message.push_back(c);
    const auto cut = message.find('\n');
    if (cut == std::string::npos || message.empty() || message.back() != '\n') ::_exit(2);
    const std::string dir = message.substr(0, cut);
    const std::string url = message.substr(cut + 1, message.size() - cut - 2);
    ::setenv(std::string(kExtraAllowedHostsVar).c_str(), "127.0.0.1", 1);
    ::unsetenv(std::string(kTestHostMapVar).c_str());
    auto r = fetch_to_cache(dir, url, key, "mods", 1, {});
    ::_exit(r && read_file(r->path) == jar ? 0 : 1);
  }
  ::close(go[0]);
  forget_verified_entries();
  HttpFixture fixture;
  TempDir root;
  ScopedEnv allow{kExtraAllowedHostsVar, std::string("127.0.0.1")};
  ScopedEnv no_map{kTestHostMapVar, std::nullopt};
  fixture.serve_bytes("/jar", jar);
  int status = -1;
  bool waited = false;
  const std::string message = root.path().string() + "\n" + fixture.url("/jar") + "\n";
  const auto has_part_file = [&root] {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(mod_cache_dir(root.path()), ec))
      if (is_part_file(e.path())) return true;
    return false;
  };
  CacheProgress let_other_run = [&](CacheTick phase, std::uint64_t, auto) {
    if (phase != CacheTick::Downloading || waited || !has_part_file()) return;
    EXPECT_FALSE(fs::exists(mod_cache_path(root.path(), key)));
    const bool sent =
        ::write(go[1], message.data(), message.size()) == static_cast<ssize_t>(message.size());
    ::close(go[1]);
    go[1] = -1;
    waited = sent && ::waitpid(child, &status, 0) == child;
  };
  auto mine = fetch_to_cache(root.path(), fixture.url("/jar"), key, "mods", 1, let_other_run);
  if (go[1] >= 0) ::close(go[1]);
  if (!waited) ::waitpid(child, &status, 0);
  ASSERT_TRUE(waited);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_TRUE(mine) << mine.error().debug();
  EXPECT_EQ(mine->fetched, Fetched::Downloaded);
  EXPECT_EQ(read_file(mine->path), jar);
  EXPECT_EQ(fixture.request_count("/jar"), 2u);
  std::vector<fs::path> left;
  for (const auto& e : fs::directory_iterator(mod_cache_dir(root.path()))) left.push_back(e.path());
  EXPECT_EQ(left, std::vector<fs::path>{mine->path});
}

TEST_F(JarCacheTest, ConcurrentFetchesOfOneKeyDownloadOnce) {
  fixture.serve_bytes("/jar", jar);
  fixture.delay("/jar", std::chrono::milliseconds(200));
  std::vector<std::future<Result<CacheEntry>>> fetches;
  for (int i = 0; i < 4; ++i) {
    fetches.push_back(std::async(std::launch::async, [this] {
      return fetch_to_cache(root.path(), fixture.url("/jar"), key, "mods", 1, {});
    }));
  }
  int downloaded = 0;
  for (auto& f : fetches) {
    auto r = f.get();
    ASSERT_TRUE(r);
    downloaded += r->fetched == Fetched::Downloaded ? 1 : 0;
  }
  EXPECT_EQ(downloaded, 1);
  EXPECT_EQ(fixture.request_count("/jar"), 1u);
}

}  // namespace
}  // namespace quarnel::network
