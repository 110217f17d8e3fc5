/*
 * Tests the catalogue in two layers: parsing and selection on text held in memory, and fetching
 * against a local HTTP fixture. The fetch tests point the index URL at that fixture and give the
 * cache a clock they move by hand, so expiry is checked without waiting. Cache and clock are
 * shared by the whole process, so the fixture class resets them before and after each test.
 */
#include "jre/catalogue.hpp"

#include <gtest/gtest.h>

#include "network/allowlist.hpp"
#include "network/client.hpp"
#include "network/digest.hpp"
#include "network/test_support.hpp"
#include "support/http_fixture.hpp"
#include "util/record_reader.hpp"

namespace quarnel::jre {
namespace {

using network::test::ScopedEnv;
using namespace std::chrono_literals;

TEST(JrePlatformKey, SevenPairsHaveKeys) {
  const std::tuple<const char*, const char*, const char*> rows[] = {
      {"windows", "x64", "windows-x64"},       {"windows", "x86", "windows-x86"},
      {"windows", "aarch64", "windows-arm64"}, {"linux", "x64", "linux"},
      {"linux", "x86", "linux-i386"},          {"macos", "x64", "mac-os"},
      {"macos", "aarch64", "mac-os-arm64"}};
  for (const auto& [os, arch, key] : rows) EXPECT_EQ(*jre_platform_key(os, arch), key);
  // The last pair differs from a listed one only in its capital letter, which pins the
  // case-sensitive match.
  for (const auto& [os, arch] :
       {std::pair{"linux", "aarch64"}, {"macos", "x86"}, {"Linux", "x64"}}) {
    auto refused = jre_platform_key(os, arch);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), std::string("Unsupported platform: ") + os + "/" + arch);
  }
  // This expects a build for x64 Linux; any other target gives another key or a refusal.
  EXPECT_EQ(*host_platform_key(), "linux");
}

// One well-formed build record. No reader asks for "availability", so each test that uses this
// record also shows that extra keys are accepted. The short sha1 passes because the 40-digit rule
// is applied to a file's raw download, not to index records.
constexpr const char* kRef =
    R"({"availability":{"group":1},"manifest":{"sha1":"ab","size":10,"url":"https://x/m.json"},)"
    R"("version":{"name":"17.0.8","released":"2023-07-18T00:00:00+00:00"}})";

TEST(ParseCatalogue, AllPlatformsReadAndOneBadRecordFailsTheWhole) {
  const std::string index = std::string(R"({"linux":{"jre-legacy":[)") + kRef + "," + kRef +
                            R"(],"empty":[]},"gamecore":{}})";
  auto parsed = parse_jre_toplevel(index);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->at("linux").at("jre-legacy").size(), 2u);
  EXPECT_EQ(parsed->at("linux").at("jre-legacy")[0].version.name, "17.0.8");

  // The linux part is well formed and only the windows-x64 record lacks its version, yet no
  // partial index comes back.
  auto bad = parse_jre_toplevel(
      std::string(R"({"linux":{"a":[)") + kRef +
      R"(]},"windows-x64":{"b":[{"manifest":{"sha1":"a","size":1,"url":"u"}}]}})");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("missing field `version` in ComponentRef"), std::string::npos)
      << bad.error();

  const std::string sha(40, 'a');
  // Covers the three entry types at once, with a null lzma and an unknown "extra" key that must
  // both be tolerated. The entries are then checked by position, as the manifest keeps them in a
  // vector.
  auto manifest = parse_component_manifest(
      R"({"files":{"bin":{"type":"directory"},"bin/java":{"type":"file","executable":true,"extra":1,)"
      R"("downloads":{"lzma":null,"raw":{"sha1":")" +
      sha +
      R"(","size":3,"url":"u"}}},)"
      R"("lib/x":{"type":"link","target":"../bin"}}})");
  ASSERT_TRUE(manifest) << manifest.error();
  ASSERT_EQ(manifest->files.size(), 3u);
  EXPECT_TRUE(manifest->files[1].second.executable);
  EXPECT_FALSE(manifest->files[1].second.downloads.lzma);
  EXPECT_EQ(manifest->files[2].second.target, "../bin");

  // Each text is paired with a part of the message it must give. The last row also pins the order
  // of checks: its sha1 "x" is malformed too, but read_download reads the size before the digest's
  // form is tested, so the size is what gets reported.
  const std::pair<const char*, const char*> refusals[] = {
      {R"({"files":{"a":{"type":"link"}}})", "missing field `target` in FileEntry"},
      {R"({"files":{"a":{"type":"file"}}})", "missing field `downloads` in FileEntry"},
      {R"({"files":{"a":{"type":"socket"}}})", "unknown variant `socket`"},
      {R"({"files":{"a":{}}})", "missing field `type` in FileEntry"},
      {R"({"files":{"a":{"type":"file","downloads":{"raw":{"sha1":"","size":1,"url":"u"}}}}})",
       "expected 40 hexadecimal digits"},
      {R"({"files":{"a":{"type":"file","downloads":{"raw":{"sha1":"x","size":-1,"url":"u"}}}}})",
       "expected a non-negative integer"},
  };
  for (const auto& [text, message] : refusals) {
    SCOPED_TRACE(text);
    auto r = parse_component_manifest(text);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(message), std::string::npos) << r.error();
  }
}

// Platform keys, component names and file paths are maps: a repeated key keeps its last value.
// The records in them still refuse one, with the message and place the reader gives.
TEST(ParseCatalogue, RepeatedKeysReadInMapsAndFailInRecords) {
  // The second "linux" replaces the first as a whole and is not merged with it, so "a" is gone.
  // Within it the later "b" wins, leaving one build where the earlier list had none.
  auto index = parse_jre_toplevel(std::string(R"({"linux":{"a":[],"a":[)") + kRef +
                                  R"(]},"mac-os":{},"linux":{"b":[],"b":[)" + kRef + "]}}");
  ASSERT_TRUE(index) << index.error();
  EXPECT_FALSE(index->at("linux").contains("a"));
  EXPECT_EQ(index->at("linux").at("b").size(), 1u);
  EXPECT_TRUE(index->contains("mac-os"));

  auto manifest = parse_component_manifest(
      R"({"files":{"bin":{"type":"link","target":"x"},"bin":{"type":"directory"}}})");
  ASSERT_TRUE(manifest) << manifest.error();
  ASSERT_EQ(manifest->files.size(), 1u);
  EXPECT_EQ(manifest->files[0].second.type, FileEntry::Type::Directory);

  const std::string records[] = {
      R"({"linux":{"a":[{"manifest":{"sha1":"a","sha1":"a","size":1,"url":"u"},)"
      R"("version":{"name":"n","released":"r"}}]}})",
      std::string(R"({"linux":{"a":[)") + kRef + R"(,{"version":{},"version":{}}]}})",
      R"({"files":{"a":{"type":"directory"}},"files":{}})",
      R"({"files":{"a":{"type":"link","type":"link","target":"x"}}})",
  };
  // The expected text is not spelled out: it is whatever parse_record_text reports with its
  // default handling of repeated keys, and the catalogue parsers must report the same. Texts that
  // open with "files" are manifests, the others are indexes.
  for (const auto& text : records) {
    SCOPED_TRACE(text);
    // Success becomes "ok", so a parser that accepts a text the reader refuses shows up as a
    // mismatch.
    const auto failure = [](const auto& r) { return r ? std::string("ok") : r.error(); };
    EXPECT_EQ(text.starts_with(R"({"files")") ? failure(parse_component_manifest(text))
                                              : failure(parse_jre_toplevel(text)),
              failure(util::parse_record_text(text)));
  }
}

TEST(SelectJreComponent, FirstEntryOrTypedRefusal) {
  // The two builds have different manifest URLs, so taking the wrong one would be visible.
  auto index = *parse_jre_toplevel(
      std::string(R"({"linux":{"jre-legacy":[)") + kRef +
      R"(,{"manifest":{"sha1":"x","size":1,"url":"u2"},"version":{"name":"2","released":""}}],"empty":[]}})");
  EXPECT_EQ(select_jre_component(index, "linux", "jre-legacy")->manifest.url, "https://x/m.json");
  // Comparing the whole JSON pins where the platform key ends up as well as the error's kind.
  EXPECT_EQ(error::error_write(select_jre_component(index, "windows-x64", "jre-legacy").error()),
            util::Json::parse(
                R"({"kind":"unsupported_platform","os":"windows-x64","arch":"platform-key"})"));
  EXPECT_EQ(select_jre_component(index, "linux", "java-runtime-delta").error().message(),
            "Version jre/java-runtime-delta@linux not found in manifest");
  EXPECT_EQ(select_jre_component(index, "linux", "empty").error().message(),
            "Version jre/empty@linux (empty) not found in manifest");
}

// Members are built in the order they are declared, so `fixture` must stay ahead of `url`, whose
// initialiser asks it for an address.
class CatalogueFetch : public ::testing::Test {
 protected:
  CatalogueFetch() {
    // An index left by an earlier test would answer without a request, and its time would come
    // from another clock.
    clear_toplevel_cache();
    previous_clock = set_catalogue_clock([this] { return now; });
    fixture.serve_text("/all.json", std::string(R"({"linux":{"jre-legacy":[)") + kRef + "]}}",
                       "application/json");
  }
  ~CatalogueFetch() override {
    // The installed clock holds a pointer to this object, so it must be replaced before the object
    // goes; otherwise a later fetch would call into a dead one.
    set_catalogue_clock(previous_clock);
    clear_toplevel_cache();
  }
  testing::HttpFixture fixture;
  ScopedEnv allow{network::kExtraAllowedHostsVar, std::string("127.0.0.1")};
  ScopedEnv url{kTopLevelUrlOverrideVar, fixture.url("/all.json")};
  // The starting point does not matter, because the cache only uses the difference between two
  // readings.
  std::chrono::steady_clock::time_point now{};
  CatalogueClock previous_clock;
};

// The request count tells a cached answer from a fetched one, since both return the same index.
TEST_F(CatalogueFetch, IndexKeptFor299WholeSeconds) {
  ASSERT_TRUE(fetch_jre_toplevel());
  now += 10s;
  ASSERT_TRUE(fetch_jre_toplevel());
  EXPECT_EQ(fixture.request_count("/all.json"), 1u);
  now += 289s + 999ms;  // 299.999 s: still 299 whole seconds
  ASSERT_TRUE(fetch_jre_toplevel());
  EXPECT_EQ(fixture.request_count("/all.json"), 1u);
  // The age is now 10 s + 289.999 s + 0.001 s = 300 s, the first whole second at which the copy is
  // refused.
  now += 1ms;
  ASSERT_TRUE(fetch_jre_toplevel());
  EXPECT_EQ(fixture.request_count("/all.json"), 2u);

  // A failed refresh returns its error and the next call asks again.
  now += 300s;
  // The second request had restarted the copy's age, so another 300 s were needed; with a fresh
  // copy the 503 would not be met.
  fixture.override_status("/all.json", 503);
  auto failed = fetch_jre_toplevel();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(),
            "Network error fetching " + fixture.url("/all.json") + ": HTTP 503");
  fixture.clear_faults("/all.json");
  ASSERT_TRUE(fetch_jre_toplevel());
  // Two good fetches, the failed one and this last one make four. The clock has not moved since
  // the failure, so the failure did not renew the old copy.
  EXPECT_EQ(fixture.request_count("/all.json"), 4u);
}

TEST_F(CatalogueFetch, UnreadableIndexIsABadResponse) {
  // The only record has a version but no manifest, so the download succeeds and the parser is what
  // refuses it.
  fixture.serve_text("/all.json", R"({"linux":{"a":[{"version":{"name":"1","released":""}}]}})");
  auto failed = fetch_jre_toplevel();
  ASSERT_FALSE(failed);
  const auto json = error::error_write(failed.error());
  EXPECT_EQ(json["failure"]["kind"], "bad_response");
  EXPECT_TRUE(json["details"].get<std::string>().starts_with("parse: missing field `manifest`"));
}

TEST_F(CatalogueFetch, ManifestMustMatchTheDigestTheIndexStates) {
  const std::string body = R"({"files":{}})";
  fixture.serve_text("/m.json", body);
  // The digest is computed from the served body, so the first fetch must pass; 12 is the body's
  // length in bytes.
  ManifestRef ref{fixture.url("/m.json"), network::hex_digest(network::DigestKind::Sha1, body), 12};
  EXPECT_TRUE(fetch_jre_manifest(ref));
  // Only the stated digest changes while the body stays the same, so the refusal must come from
  // the digest comparison.
  ref.sha1 = std::string(40, '0');
  auto refused = fetch_jre_manifest(ref);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().tag(), "hash_mismatch");
}

}  // namespace
}  // namespace quarnel::jre
