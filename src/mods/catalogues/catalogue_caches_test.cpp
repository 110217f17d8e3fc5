// The version cache, the on-disk summary cache and the shared jar cache.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <future>
#include <thread>

#include "diag/log_capture.hpp"
#include "mods/catalogues/jar_cache_admin.hpp"
#include "mods/catalogues/summary_cache.hpp"
#include "mods/catalogues/version_cache.hpp"
#include "network/jar_cache.hpp"
#include "network/test_support.hpp"
#include "support/http_fixture.hpp"
#include "support/temp_dir.hpp"
#include "util/record_reader.hpp"

namespace quarnel::mods {
namespace {

using namespace std::chrono_literals;
using instances::LoaderKind;
using nlohmann::json;

// Sets the id and leaves the rest at its defaults, which is enough where builds are told apart by
// id.
ModVersion build(std::string id) {
  ModVersion v;
  v.version_id = std::move(id);
  return v;
}

// Times are passed in, so five minutes pass without sleeping. Each test here uses its own project
// id or game version, so that an entry put by another test cannot answer.
TEST(VersionCache, ServesForUnder300SecondsPerExactKey) {
  const auto t = VersionCacheClock::now();
  const VersionKey key{ModSource::Modrinth, "p-fresh", "1.20.1", LoaderKind::Fabric};
  version_cache_put(key, {build("a")}, t);
  EXPECT_TRUE(version_cache_get(key, t + 299900ms));
  // The limit is exclusive: 299.9 seconds still serves, 300 exactly does not.
  EXPECT_FALSE(version_cache_get(key, t + 300s));
  EXPECT_FALSE(version_cache_get({ModSource::Modrinth, "p-fresh", "1.20.1", std::nullopt}, t));
  EXPECT_FALSE(version_cache_get({ModSource::Modrinth, "p-fresh", "1.20.1", LoaderKind::Quilt}, t));
  version_cache_put(key, {}, t + 200s);  // replaces and restarts the age; empty is an answer
  // 450 s is past the first put's lifetime but only 250 s after the second, so a hit proves that
  // the age restarted.
  const auto again = version_cache_get(key, t + 450s);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->empty());
}

// A fake catalogue client that counts its requests. The counters are atomic because tests call it
// from several threads; `fail`, `answer` and `source_` are plain and must be set before those
// threads start.
class CountingPlatform : public ModPlatform {
 public:
  std::atomic<int> versions_calls{0};
  std::atomic<int> summaries_calls{0};
  bool fail = false;
  std::vector<ModSummary> answer;
  ModSource source_ = ModSource::Modrinth;

  ModSource source() const override { return source_; }
  Result<ModSearchPage> search(const ModSearchQuery&) override { return ModSearchPage{}; }
  Result<ModProject> project(const std::string&) override { return ModProject{}; }
  Result<std::vector<ModVersion>> versions(const std::string&, const OptText&, OptLoader) override {
    ++versions_calls;
    // Keeps the first request open long enough for a second asker to arrive during it. Without the
    // pause the second would usually find a finished entry, and sharing a running request would go
    // untested.
    std::this_thread::sleep_for(100ms);
    if (fail) return error::fail(error::variants::ModsNotFound{.platform = "modrinth"});
    return std::vector<ModVersion>{build("v")};
  }
  Result<ResolvedDeps> resolve_deps(const ModVersion&, const OptText&, OptLoader) override {
    return ResolvedDeps{};
  }
  Result<std::vector<ModSummary>> summaries(std::span<const std::string>) override {
    ++summaries_calls;
    if (fail) return error::fail(error::variants::ModsNotFound{.platform = "modrinth"});
    return answer;
  }
};

TEST(VersionCache, ConcurrentAskersShareOneRequestButNotAFailure) {
  CountingPlatform platform;
  const VersionKey key{ModSource::Modrinth, "p-gate", "1.20.1", std::nullopt};
  auto a = std::async(std::launch::async, [&] { return cached_versions(key, platform); });
  auto b = std::async(std::launch::async, [&] { return cached_versions(key, platform); });
  ASSERT_TRUE(a.get());
  ASSERT_TRUE(b.get());
  // Read after both futures are done, so the count is final. One call means the second asker took
  // the first one's answer.
  EXPECT_EQ(platform.versions_calls, 1);

  CountingPlatform failing;
  failing.fail = true;
  const VersionKey other{ModSource::Modrinth, "p-gate-fail", "1.20.1", std::nullopt};
  auto c = std::async(std::launch::async, [&] { return cached_versions(other, failing); });
  auto d = std::async(std::launch::async, [&] { return cached_versions(other, failing); });
  EXPECT_FALSE(c.get());
  EXPECT_FALSE(d.get());
  // A failure is neither shared nor kept: the asker that waited makes a request of its own.
  EXPECT_EQ(failing.versions_calls, 2);
}

// CurseForge builds per mod id, each listing counted; a listing without a game version says so.
class CountedCurseForge : public CountingPlatform {
 public:
  std::map<std::string, int> listed;
  CountedCurseForge() { source_ = ModSource::Curseforge; }
  Result<std::vector<ModVersion>> versions(const std::string& id, const OptText& mc, OptLoader) override {
    // Counts listings without a game version under a separate key, "73 (any game)" for mod 73, so
    // the two sorts can be checked apart.
    ++listed[mc ? id : id + " (any game)"];
    std::vector<ModVersion> out;
    // Mod 71 lists 7102 and then 7101. Resolving to 7101 therefore shows that a pin was followed,
    // and 7102 that the first listed build was taken.
    for (const auto* file : {"2", "1"}) {
      ModVersion v = build(id + "0" + file);
      v.source = ModSource::Curseforge;
      v.project_id = id;
      out.push_back(std::move(v));
    }
    return out;
  }
};

TEST(VersionCache, AWrappedClientResolvesDependenciesFromOneListingPerProject) {
  auto counted = std::make_unique<CountedCurseForge>();
  // The wrapper takes ownership below; this plain pointer is kept to read the counts and is valid
  // as long as `client` lives.
  auto* inner = counted.get();
  auto client = with_cached_listings(std::move(counted));
  ModVersion dependent = build("9001");
  dependent.source = ModSource::Curseforge;
  const auto link = [](DepKind kind, DepProjectRef ref) { return ModDepLink{kind, std::move(ref)}; };
  // Four links for four paths: a pinned file, a project without a pin, a project already named by
  // another link, and a reference to a different catalogue.
  dependent.deps = {
      link(DepKind::Required, {DepProjectRef::Curseforge{.mod_id = 71, .file_id = 7101}}),
      link(DepKind::Required, {DepProjectRef::Curseforge{.mod_id = 72, .file_id = std::nullopt}}),
      link(DepKind::Optional, {DepProjectRef::Curseforge{.mod_id = 71, .file_id = std::nullopt}}),
      link(DepKind::Required, {DepProjectRef::Modrinth{.project_id = "elsewhere", .version_id = {}}}),
  };
  // The first round fills the cache and the second must be answered from it with the same result.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto resolved = client->resolve_deps(dependent, std::string("1.20.1-wrapped"), LoaderKind::Forge);
    ASSERT_TRUE(resolved);
    ASSERT_EQ(resolved->required.size(), 2u);
    EXPECT_EQ(resolved->required[0].version.version_id, "7101");
    EXPECT_EQ(resolved->required[0].selection_reason, SelectionReason::PinHonored);
    // Mod 72 has no pin, so the first build in its listing, 7202, is chosen.
    EXPECT_EQ(resolved->required[1].version.version_id, "7202");
    // Mod 71 still appears as optional although it is also required; the two lists are filled
    // separately.
    ASSERT_EQ(resolved->optional.size(), 1u);
    // The Modrinth reference cannot be answered by a CurseForge client. It is reported here and
    // does not fail the whole call.
    EXPECT_EQ(resolved->unresolvable.size(), 1u);
  }
  // Without a game version there is no key to keep the answer under.
  ASSERT_TRUE(client->versions("73", std::nullopt, std::nullopt));
  ASSERT_TRUE(client->versions("73", std::nullopt, std::nullopt));
  // Two rounds ask for mod 71 four times and mod 72 twice, yet each is listed once. Mod 73 was
  // asked without a game version and went to the inner client both times.
  EXPECT_EQ(inner->listed, (std::map<std::string, int>{{"71", 1}, {"72", 1}, {"73 (any game)", 2}}));
}

// `loaders` is set to an empty list, which is an answer, unlike an unset one. Passing nullopt for
// `library` makes a summary that lacks that fact.
ModSummary summary(ModSource source, std::string id, std::optional<bool> library = true) {
  ModSummary s;
  s.source = source;
  s.project_id = std::move(id);
  s.name = "N";
  s.library = library;
  s.loaders = std::vector<LoaderKind>{};
  return s;
}

// Dereferences the parse unchecked, so it suits valid times only; bad texts go to parse_rfc3339
// directly.
SummaryTime at(std::string_view text) { return *parse_rfc3339(text); }

TEST(SummaryTimes, WriteAndReadRfc3339) {
  // Fractions are padded to three digits or to nine: .5 becomes .500 and .1234567 becomes
  // .123456700. "Z" is written back as "+00:00".
  EXPECT_EQ(rfc3339_utc(at("2026-10-08T12:34:56Z")), "2026-10-08T12:34:56+00:00");
  EXPECT_EQ(rfc3339_utc(at("2026-10-08T12:34:56.5Z")), "2026-10-08T12:34:56.500+00:00");
  EXPECT_EQ(rfc3339_utc(at("2026-10-08T12:34:56.1234567+00:00")),
            "2026-10-08T12:34:56.123456700+00:00");
  // Offsets are applied, not dropped: 14:34:56 at +02:00 is the same instant as 12:34:56 UTC.
  EXPECT_EQ(at("2026-10-08T14:34:56+02:00"), at("2026-10-08T12:34:56Z"));
  // Besides broken forms, the list holds a well-formed time that is refused for its year, 1013.
  for (const char* bad : {"", "2026-10-08", "2026-13-01T00:00:00Z", "2026-10-08T12:34:56",
                          "2026-10-08T12:34:56Zx", "yesterday", "1013-10-01T00:00:00Z"})
    EXPECT_FALSE(parse_rfc3339(bad)) << bad;
}

TEST(SummaryCache, FreshnessFollowsTheLifetimeAndTheNeeds) {
  const SummaryTime now = at("2026-10-08T12:00:00Z");
  SummaryMap map;
  const auto put = [&](ModSource source, std::string id, std::string fetched,
                       std::optional<bool> library = true) {
    map[{source, id}] = StoredEntry{std::move(fetched), summary(source, id, library)};
  };
  put(ModSource::Modrinth, "young", "2026-10-01T12:00:01Z");
  put(ModSource::Modrinth, "week", "2026-10-01T12:00:00Z");
  put(ModSource::Modrinth, "garbled", "last tuesday");
  put(ModSource::Modrinth, "future", "2027-01-01T00:00:00Z");
  put(ModSource::Modrinth, "no-library", "2026-10-08T11:00:00Z", std::nullopt);
  put(ModSource::Hangar, "no-library", "2026-10-08T11:00:00Z", std::nullopt);
  const SummaryNeeds library{.loaders = false, .library = true};
  // With a lifetime of 7 days and noon on the 8th as now, "young" is one second short of a week
  // and serves, while "week" is exactly seven days old and is fetched. A lifetime of 0 switches
  // ageing off, so even an unreadable time passes. A missing `library` forces a fetch for Modrinth
  // whatever the age, but not for Hangar.
  const struct {
    ModSource source;
    const char* id;
    std::uint32_t ttl;
    bool fetch;
  } cases[] = {
      {ModSource::Modrinth, "absent", 7, true},
      {ModSource::Modrinth, "young", 7, false},
      {ModSource::Modrinth, "week", 7, true},
      {ModSource::Modrinth, "week", 0, false},
      {ModSource::Modrinth, "garbled", 7, true},
      {ModSource::Modrinth, "garbled", 0, false},
      {ModSource::Modrinth, "future", 7, false},
      {ModSource::Modrinth, "no-library", 0, true},
      {ModSource::Hangar, "no-library", 0, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(summary_needs_fetch(map, c.source, c.id, now, c.ttl, library), c.fetch) << c.id;
}

TEST(SummaryCache, FetchesOnlyWhatIsMissingAndKeepsStaleEntriesOnFailure) {
  testing::TempDir dir;
  const auto file = dir.path() / "mods-cache" / "summaries.json";
  CountingPlatform platform;
  const std::vector<std::string> none;
  // Asking for nothing must leave the disk alone, and no cache file appears.
  EXPECT_TRUE(summaries_cached(file, 7, platform, none, {}).empty());
  EXPECT_FALSE(std::filesystem::exists(file));

  const SummaryTime t0 = at("2026-10-01T00:00:00Z");
  // The catalogue answers in the order b, a, so the checks below can tell the asked order and the
  // stored order from the order of the answer.
  platform.answer = {summary(ModSource::Modrinth, "b"), summary(ModSource::Modrinth, "a")};
  const std::vector<std::string> ids{"a", "b", "slug-of-c", "a"};
  auto first = summaries_cached(file, 7, platform, ids, {}, t0);
  ASSERT_EQ(first.size(), 3u);  // the unknown id is left out, the repeated one answered twice
  EXPECT_EQ(first[0].project_id, "a");
  EXPECT_EQ(first[2].project_id, "a");

  std::string text;
  ASSERT_FALSE(util::read_file_bytes(file, text));
  // Comparing positions shows that entries are stored by project id, although b came first in the
  // answer.
  EXPECT_LT(text.find("\"project_id\": \"a\""), text.find("\"project_id\": \"b\""));
  EXPECT_NE(text.find("\"fetched_at\": \"2026-10-01T00:00:00+00:00\""), std::string::npos);

  // A day later both are fresh: nothing is asked and the file is not written again (the same
  // records, laid out otherwise, stay as they are).
  const std::string compact = json::parse(text).dump();
  { std::ofstream(file, std::ios::binary | std::ios::trunc) << compact; }
  const std::vector<std::string> known{"b", "a", "b"};
  auto fresh = summaries_cached(file, 7, platform, known, {}, t0 + std::chrono::days(1));
  ASSERT_EQ(fresh.size(), 3u);
  EXPECT_EQ(fresh[0].project_id, "b");
  EXPECT_EQ(fresh[1], first[0]);
  EXPECT_EQ(fresh[2], fresh[0]);  // an id asked twice has its whole summary both times
  // Still the one call from the first round.
  EXPECT_EQ(platform.summaries_calls, 1);
  ASSERT_FALSE(util::read_file_bytes(file, text));
  // A save would lay the records out with indentation, so equal bytes prove that none took place.
  EXPECT_EQ(text, compact);

  // Eight days later everything is stale; the catalogue is down: stale answers, the file as it was.
  platform.fail = true;
  // Has to exist before the call whose log line it is to catch.
  diag::LogCapture log;
  auto stale = summaries_cached(file, 7, platform, ids, {}, t0 + std::chrono::days(8));
  EXPECT_EQ(stale.size(), 3u);
  ASSERT_FALSE(util::read_file_bytes(file, text));
  EXPECT_EQ(text, compact);
  // One line for the failed batch, not one for each id.
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(log.lines()[0].starts_with("[summary_cache] batch fetch failed for Modrinth: "));
  // A single attempt was made, with no retry within the call.
  EXPECT_EQ(platform.summaries_calls, 2);
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
    EXPECT_EQ(entry.path().filename(), "summaries.json");  // no temporary file left behind
}

TEST(SummaryCache, AnUnreadableFileIsAnEmptyCache) {
  testing::TempDir dir;
  const auto file = dir.path() / "summaries.json";
  const std::string entry =
      R"({"fetched_at":"2026-10-01T00:00:00Z","summary":{"source":"modrinth","project_id":"a",)"
      R"("slug":null,"name":"n","summary":"s","icon_url":null,"downloads":1,"author":"x","updated_at":null}})";
  // The cases show that reading is all or nothing: one entry without a summary empties the cache,
  // including the good entry beside it. The same project given twice is no error and counts once.
  const struct {
    const char* name;
    std::string text;
    std::size_t entries;
  } cases[] = {
      {"empty object", "{}", 0},
      {"no entries", R"({"entries":[]})", 0},
      {"one good entry", R"({"entries":[)" + entry + "]}", 1},
      {"the same project twice", R"({"entries":[)" + entry + "," + entry + "]}", 1},
      {"an entry without summary", R"({"entries":[)" + entry + R"(,{"fetched_at":"x"}]})", 0},
      {"a key given twice", R"({"entries":[],"entries":[)" + entry + "]}", 0},
      {"text after the record", R"({"entries":[)" + entry + "]} x", 0},
  };
  for (const auto& c : cases) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // load.
    std::ofstream(file, std::ios::trunc) << c.text;
    EXPECT_EQ(load_summary_cache(file).size(), c.entries) << c.name;
  }
  ASSERT_TRUE(save_summary_cache(file, {}));
  std::string text;
  ASSERT_FALSE(util::read_file_bytes(file, text));
  // The exact bytes of an empty cache, with no newline at the end.
  EXPECT_EQ(text, "{\n  \"entries\": []\n}");
}

// Writes exactly `bytes` characters; the stream closes before the function returns, so sizes read
// afterwards are final.
void write_file(const std::filesystem::path& path, std::size_t bytes) {
  std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
}

TEST(JarCache, SizeAndClearTouchOnlyRegularFiles) {
  testing::TempDir root;
  // A cache folder that does not exist counts as zero for both calls, and neither creates it.
  EXPECT_EQ(mod_cache_size(root.path()), 0u);
  EXPECT_EQ(clear_mod_cache(root.path()), 0u);
  EXPECT_FALSE(std::filesystem::exists(network::mod_cache_dir(root.path())));

  const auto dir = network::mod_cache_dir(root.path());
  std::filesystem::create_directories(dir / "sub");
  write_file(dir / "a.jar", 1000);
  write_file(dir / "b.jar", 2500);
  write_file(dir / "sub" / "c.jar", 700);
  write_file(root.path() / "outside.jar", 50);
  // The link leads out of the cache. Following it would count 50 foreign bytes, or delete a file
  // that does not belong to the cache.
  std::filesystem::create_symlink(root.path() / "outside.jar", dir / "link.jar");
  // 1000 + 2500: the 700 bytes in the subfolder and the link's target are left out. Clearing
  // returns the same sum as bytes removed.
  EXPECT_EQ(mod_cache_size(root.path()), 3500u);
  EXPECT_EQ(clear_mod_cache(root.path()), 3500u);
  EXPECT_FALSE(std::filesystem::exists(dir / "a.jar"));
  EXPECT_TRUE(std::filesystem::exists(dir / "sub" / "c.jar"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.jar"));
  EXPECT_TRUE(std::filesystem::exists(root.path() / "outside.jar"));
}

TEST(JarCache, ClearWaitsForAnInstallThatHoldsTheCache) {
  testing::TempDir root;
  const auto dir = network::mod_cache_dir(root.path());
  std::filesystem::create_directories(dir);
  write_file(dir / "a.jar", 10);
  std::promise<void> holding;
  std::promise<void> release;
  std::thread install([&] {
    network::JarCacheHold hold;
    // Taking the hold again on the same thread must not deadlock.
    network::JarCacheHold nested;  // fetch_to_cache takes its own inside the installer's
    holding.set_value();
    release.get_future().wait();
    EXPECT_TRUE(std::filesystem::exists(dir / "a.jar"));  // still there to be linked
  });
  // Waits until the other thread has the hold; otherwise the clear could run first and the test
  // would prove nothing.
  holding.get_future().wait();
  auto clear = std::async(std::launch::async, [&] { return clear_mod_cache(root.path()); });
  // Still unfinished after 200 ms, so the clear is waiting; one that ignored the hold would have
  // had time to finish.
  EXPECT_EQ(clear.wait_for(200ms), std::future_status::timeout);
  // Has to come before the join, because the thread keeps its hold until this value arrives.
  release.set_value();
  install.join();
  EXPECT_EQ(clear.get(), 10u);
  EXPECT_FALSE(std::filesystem::exists(dir / "a.jar"));
}

}  // namespace
}  // namespace quarnel::mods
