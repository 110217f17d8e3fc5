/*
 * Tests the update check from the inside out: version parsing and ordering, then build_update_info
 * on hand-made releases, then the whole path against a local HTTP server. FeedCheck sets
 * environment variables that lead the made-up release host to that server, so the code under test
 * still forms its usual https address. The last tests compare the wire output, the error variants
 * and the captured log lines.
 */
#include "update/check.hpp"

#include <gtest/gtest.h>

#include "diag/log_capture.hpp"
#include "support/http_fixture.hpp"
#include "network/allowlist.hpp"
#include "network/client.hpp"
#include "network/test_support.hpp"

namespace quarnel::update {
namespace {

using nlohmann::json;
using network::test::ScopedEnv;

constexpr std::string_view kSuffix = "-linux-x86_64.tar.gz";

// Derives each address from the asset name, so a test can tell from the url which asset was
// picked.
GhRelease release_of(std::string tag, std::vector<std::string> names) {
  GhRelease release{.tag_name = std::move(tag), .html_url = "https://r/page", .assets = {}};
  for (auto& name : names) {
    // The name is copied because the address is built from it as well.
    release.assets.push_back(
        GhAsset{.name = name, .browser_download_url = "https://r/" + name, .size = 7});
  }
  return release;
}

// The smallest list that satisfies a newer release: installer, checksum list and the bundle named
// after that installer.
const std::vector<std::string> kFullAssets = {"q-0.29.0-linux-x86_64.tar.gz", "SHA256SUMS",
                                              "q-0.29.0-linux-x86_64.tar.gz.cosign.bundle"};

TEST(ReleaseVersion, ReadsThreeDecimalNumbersOnly) {
  EXPECT_EQ(parse_release_version("0.28.0"), (ReleaseVersion{0, 28, 0}));
  EXPECT_EQ(parse_release_version("+1.2.3"), (ReleaseVersion{1, 2, 3}));
  // 4294967295 is the largest value of 32 bits and must pass; the list below has 4294967296, one
  // more, which must not.
  EXPECT_EQ(parse_release_version("007.0.4294967295"), (ReleaseVersion{7, 0, 4294967295u}));
  // Covers a prefix, a pre-release tail, too few or too many parts, empty parts, signs other than
  // one plus, and inner white space.
  for (std::string_view bad : {"v0.28.0", "0.29.0-rc.1", "1.2", "1.2.3.4", "1.2.", "1.-2.3",
                               "", "..", "1.+.3", "1.++2.3", "1.2.4294967296", "1. 2.3"}) {
    EXPECT_FALSE(parse_release_version(bad)) << bad;
  }
  // Compared as text, "10" would sort before "9", so this pins the numeric comparison.
  EXPECT_TRUE(is_newer_release({0, 28, 10}, {0, 28, 9}));
  EXPECT_TRUE(is_newer_release({1, 0, 0}, {0, 99, 99}));
  EXPECT_FALSE(is_newer_release({0, 28, 0}, {0, 28, 0}));
  EXPECT_FALSE(is_newer_release({0, 27, 9}, {0, 28, 0}));
}

TEST(BuildUpdateInfo, TagsAgainstTheRunningVersion) {
  struct Case {
    std::string tag;
    std::string latest;
    bool available;
  };
  // The running version is 0.28.0 throughout. An upper-case V, a second v and a pre-release tail
  // leave a tag that does not parse; it is still shown as latest, but never as available.
  const Case cases[] = {
      {"v0.28.0", "0.28.0", false}, {"v0.28.1", "0.28.1", true},  {"v0.29.0", "0.29.0", true},
      {"v1.0.0", "1.0.0", true},    {"v0.27.9", "0.27.9", false}, {"0.29.0", "0.29.0", true},
      {"V0.29.0", "V0.29.0", false}, {"vv0.29.0", "v0.29.0", false},
      {"v0.29.0-rc.1", "0.29.0-rc.1", false}, {"", "", false},
  };
  for (const auto& c : cases) {
    // An up-to-date answer never looks at the assets, even an empty list.
    const auto names = c.available ? kFullAssets : std::vector<std::string>{};
    auto info = build_update_info(release_of(c.tag, names), "0.28.0", kSuffix);
    // Even the empty tag must give an answer rather than an error.
    ASSERT_TRUE(info) << c.tag << ": " << info.error().message();
    EXPECT_EQ(info->latest, c.latest) << c.tag;
    EXPECT_EQ(info->available, c.available) << c.tag;
    EXPECT_EQ(info->current, "0.28.0");
    EXPECT_EQ(info->release_url, "https://r/page");
    EXPECT_EQ(info->installer.has_value(), c.available) << c.tag;
    EXPECT_EQ(info->sha256sums.has_value(), c.available) << c.tag;
    EXPECT_EQ(info->cosign_bundle.has_value(), c.available) << c.tag;
  }
  // The same numeric ordering again, this time through the tag and a running version other than
  // the table's.
  auto numeric = build_update_info(release_of("v0.28.10", kFullAssets), "0.28.9", kSuffix);
  ASSERT_TRUE(numeric);
  EXPECT_TRUE(numeric->available);
}

TEST(BuildUpdateInfo, PicksTheAssetsOrSaysWhichIsMissing) {
  struct Case {
    std::vector<std::string> names;
    std::string_view suffix;
    std::string failure;  // empty: the check succeeds
    std::string installer;
  };
  // The first row lists b before a and expects b, so feed order wins over name order. The second
  // row drops b's bundle and expects a failure, since neither a's bundle nor a itself may stand
  // in. Rows with an odd installer name have no other assets, which shows that the name is judged
  // before the checksum list is looked for.
  const Case cases[] = {
      {{"b-linux-x86_64.tar.gz", "a-linux-x86_64.tar.gz", "SHA256SUMS",
        "a-linux-x86_64.tar.gz.cosign.bundle", "b-linux-x86_64.tar.gz.cosign.bundle"},
       kSuffix, "", "b-linux-x86_64.tar.gz"},
      {{"b-linux-x86_64.tar.gz", "a-linux-x86_64.tar.gz", "SHA256SUMS",
        "a-linux-x86_64.tar.gz.cosign.bundle"},
       kSuffix, "release has no b-linux-x86_64.tar.gz.cosign.bundle asset", ""},
      {{"X-setup.exe", "SHA256SUMS", "X-setup.exe.cosign.bundle"}, "-setup.exe", "", "X-setup.exe"},
      {{"X-setup.exe", "SHA256SUMS", "X.cosign.bundle"}, "-setup.exe",
       "release has no X-setup.exe.cosign.bundle asset", ""},
      {{"X-setup.exe", "SHA256SUMS"}, kSuffix, "release has no *-linux-x86_64.tar.gz asset", ""},
      {{"q-linux-x86_64.tar.gz", "sha256sums", "SHA256SUMS.txt",
        "q-linux-x86_64.tar.gz.cosign.bundle"},
       kSuffix, "release has no SHA256SUMS asset", ""},
      {{".q-linux-x86_64.tar.gz"}, kSuffix,
       "unsafe installer asset name: .q-linux-x86_64.tar.gz", ""},
      {{"a/q-linux-x86_64.tar.gz"}, kSuffix,
       "unsafe installer asset name: a/q-linux-x86_64.tar.gz", ""},
      {{"a|q-linux-x86_64.tar.gz"}, kSuffix,
       "unsafe installer asset name: a|q-linux-x86_64.tar.gz", ""},
  };
  for (const auto& c : cases) {
    auto info = build_update_info(release_of("v0.29.0", c.names), "0.28.0", c.suffix);
    if (c.failure.empty()) {
      ASSERT_TRUE(info) << info.error().message();
      EXPECT_EQ(info->installer->name, c.installer);
      EXPECT_EQ(info->cosign_bundle->name, c.installer + ".cosign.bundle");
      // Only a file named exactly SHA256SUMS counts; lower case or an added extension is reported
      // as missing.
      EXPECT_EQ(info->sha256sums->url, "https://r/SHA256SUMS");
    } else {
      ASSERT_FALSE(info) << c.failure;
      const auto* failed = info.error().get<error::variants::UpdateCheckFailed>();
      // Stops here when another error variant came back, since the next line dereferences the
      // pointer.
      ASSERT_NE(failed, nullptr) << info.error().message();
      EXPECT_EQ(failed->details, c.failure);
    }
  }
}

// Member order matters: map's initializer calls fixture.base_url(), so fixture must be declared
// first. Destruction runs in reverse, so both environment guards end before the server does.
class FeedCheck : public ::testing::Test {
 protected:
  static constexpr const char* kHost = "releases.example.test";
  testing::HttpFixture fixture;
  ScopedEnv allow{network::kExtraAllowedHostsVar, std::string(kHost)};
  ScopedEnv map{network::kTestHostMapVar, std::string(kHost) + "=" + fixture.base_url()};

  // Uses the overload with an explicit host, so release_host and its environment variable play no
  // part.
  Result<UpdateInfo> check() { return check_for_update("0.28.0", kHost, kSuffix); }
  void serve(std::string body) {
    fixture.serve_text("/rorodozu/latest.json", std::move(body), "application/json");
  }
};

// The "extra" member is there on purpose: unknown members must not fail the strict reader.
std::string feed_with(const std::string& assets) {
  return R"({"tag_name":"v0.29.0","html_url":"https://r/page","extra":1,"assets":[)" + assets +
         "]}";
}
// Also has an unknown null member and a size of 0, both of which must be accepted.
const std::string kGoodAssets =
    R"({"name":"q-linux-x86_64.tar.gz","browser_download_url":"https://r/a","size":123,"x":null},)"
    R"({"name":"SHA256SUMS","browser_download_url":"https://r/s","size":0},)"
    R"({"name":"q-linux-x86_64.tar.gz.cosign.bundle","browser_download_url":"https://r/b","size":9})";

TEST_F(FeedCheck, AReleaseFromTheFeedWithItsAssets) {
  serve(feed_with(kGoodAssets));
  auto info = check();
  ASSERT_TRUE(info) << info.error().message();
  util::OrderedJson wire;
  // Comparing the dumped text checks key order and number form too: sizes are doubles on the wire,
  // so 123 is written as 123.0.
  ipc::Codec<UpdateInfo>::write(wire, *info);
  EXPECT_EQ(wire.dump(),
            R"({"current":"0.28.0","latest":"0.29.0","available":true,)"
            R"("release_url":"https://r/page",)"
            R"("installer":{"name":"q-linux-x86_64.tar.gz","url":"https://r/a","size":123.0},)"
            R"("sha256sums":{"name":"SHA256SUMS","url":"https://r/s","size":0.0},)"
            R"("cosign_bundle":{"name":"q-linux-x86_64.tar.gz.cosign.bundle",)"
            R"("url":"https://r/b","size":9.0}})");
  const auto requests = fixture.requests();
  // One check makes one request; the assets are only named, not downloaded.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
}

TEST_F(FeedCheck, UnreadableFeedsAreBadResponses) {
  // In turn: no assets member, negative, fractional and missing sizes, a repeated key, text after
  // the value, a number where text is due, and an empty body. Each is served with a success
  // status, so only the parser can refuse it.
  const std::string cases[] = {
      R"({"tag_name":"v0.29.0","html_url":"h"})",
      feed_with(R"({"name":"a","browser_download_url":"u","size":-1})"),
      feed_with(R"({"name":"a","browser_download_url":"u","size":1.5})"),
      feed_with(R"({"name":"a","browser_download_url":"u"})"),
      R"({"tag_name":"v0.29.0","tag_name":"v0.30.0","html_url":"h","assets":[]})",
      R"({"tag_name":"v0.29.0","html_url":"h","assets":[]} x)",
      R"({"tag_name":1,"html_url":"h","assets":[]})",
      "",
  };
  for (const auto& body : cases) {
    serve(body);
    // Created anew for each body, so the count of one line below belongs to this check alone.
    diag::LogCapture log;
    auto info = check();
    ASSERT_FALSE(info) << body;
    const auto* network = info.error().get<error::variants::Network>();
    ASSERT_NE(network, nullptr) << body;
    EXPECT_TRUE(std::holds_alternative<error::NetworkFailure::BadResponse>(network->failure.value))
        << body;
    EXPECT_TRUE(network->details.starts_with("parse: ")) << network->details;
    // The error names the public address, not the local server the request was mapped to.
    EXPECT_EQ(network->url, "https://releases.example.test/rorodozu/latest.json");
    ASSERT_EQ(log.lines().size(), 1u) << body;
    // The three escaped bytes are the UTF-8 form of an em dash.
    EXPECT_NE(log.lines()[0].find("network: update https://releases.example.test/rorodozu/"
                                  "latest.json \xE2\x80\x94 unreadable answer: parse: "),
              std::string::npos)
        << log.lines()[0];
  }
}

TEST_F(FeedCheck, StatusOutsideTwoHundredsAndNoHost) {
  fixture.serve_text("/rorodozu/latest.json", "gone", "text/plain", 404);
  diag::LogCapture log;
  auto info = check();
  ASSERT_FALSE(info);
  const auto* network = info.error().get<error::variants::Network>();
  ASSERT_NE(network, nullptr);
  EXPECT_EQ(network->details, "HTTP 404");
  // A bad status is returned without a log line, unlike an unreadable body, which writes one.
  EXPECT_TRUE(log.lines().empty());

  auto unconfigured = check_for_update("0.28.0", "", kSuffix);
  ASSERT_FALSE(unconfigured);
  EXPECT_NE(unconfigured.error().get<error::variants::UpdateHostUnset>(), nullptr);
  // Still the single request from the 404 case, so the empty host was refused before anything was
  // sent.
  EXPECT_EQ(fixture.requests().size(), 1u);
}

}  // namespace
}  // namespace quarnel::update
