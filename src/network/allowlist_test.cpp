/*
 * Pins down the host check from its parts to the whole: the built-in table, the rule for one
 * entry, the bare-host test with and without the environment variable, the host taken from a URL,
 * and the refusal with its log line. ScopedEnv sets or clears the variable for a scope, so the
 * results don't depend on the environment the tests are started in.
 */
#include "network/allowlist.hpp"

#include <gtest/gtest.h>

#include "network/test_support.hpp"
#include "quarnel/build_config.hpp"

namespace quarnel::network {
namespace {

using test::LogCapture;
using test::ScopedEnv;

TEST(Allowlist, BuiltinTableHasItsThirtyEightEntriesInOrder) {
  const auto table = builtin_allowed_hosts();
  ASSERT_EQ(table.size(), 38u);
  EXPECT_EQ(table[0], "*.minecraft.net");
  EXPECT_EQ(table[1], "*.mojang.com");
  EXPECT_EQ(table[4], std::string_view(build::kReleaseHost));  // a build option, empty by default
  EXPECT_EQ(table[5], "api.modrinth.com");
  EXPECT_EQ(table[37], "api.groq.com");
  // Built-in entries are compared as written against a lower-case host without trailing dots, so a
  // capital letter or a final dot would make an entry that can never match.
  int wildcards = 0;
  for (auto entry : table) {
    wildcards += entry.starts_with("*.") ? 1 : 0;
    for (char c : entry) EXPECT_FALSE(c >= 'A' && c <= 'Z') << entry;
    EXPECT_FALSE(entry.ends_with(".")) << entry;
  }
  EXPECT_EQ(wildcards, 2);
}

// A wildcard needs a non-empty label and a dot before its suffix, and a plain entry admits no
// subdomains. The bare "*." has an empty suffix, which any host ends with, so it has to be refused
// explicitly.
TEST(Allowlist, MatchRule) {
  struct Case {
    const char* entry;
    const char* host;
    bool match;
  } cases[] = {
      {"*.minecraft.net", "libraries.minecraft.net", true},
      {"*.minecraft.net", "a.b.minecraft.net", true},
      {"*.minecraft.net", "minecraft.net", false},
      {"*.minecraft.net", "evilminecraft.net", false},
      {"*.minecraft.net", ".minecraft.net", false},
      {"*.", "anything", false},
      {"*.", ".", false},
      {"api.modrinth.com", "api.modrinth.com", true},
      {"api.modrinth.com", "x.api.modrinth.com", false},
      {"api.modrinth.com", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host_matches(c.entry, c.host), c.match) << c.entry << " vs " << c.host;
  }
}

TEST(Allowlist, BareHostsWithoutExtraEntries) {
  // Unset, so that only the built-in table can admit a host.
  ScopedEnv env(kExtraAllowedHostsVar, std::nullopt);
  struct Case {
    const char* host;
    bool allowed;
  } cases[] = {
      {"api.modrinth.com", true},
      {"API.Modrinth.COM.", true},
      {"api.modrinth.com...", true},
      {"resources.download.minecraft.net", true},
      {"piston-meta.mojang.com", true},
      {"mojang.com", false},
      {"api.modrinth.com.evil.org", false},
      {"127.0.0.1", false},
      {"[::1]", false},
      {"...", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_host_allowed(c.host), c.allowed) << c.host;
}

TEST(Allowlist, ExtraEntriesAreReadAtEveryCheck) {
  // Entries are trimmed and lower-cased and empty ones skipped, but their dots stay:
  // "trailing.dot." cannot match, since the host has lost its own final dot by then. Brackets are
  // part of an IPv6 entry and must be in the host too.
  ScopedEnv env(kExtraAllowedHostsVar, " *.Example.ORG ,, FIXTURE.test\t,trailing.dot. ,[::1]");
  EXPECT_TRUE(is_host_allowed("a.example.org"));
  EXPECT_TRUE(is_host_allowed("fixture.test"));
  EXPECT_FALSE(is_host_allowed("example.org"));
  EXPECT_FALSE(is_host_allowed("trailing.dot"));
  EXPECT_TRUE(is_host_allowed("[::1]"));
  EXPECT_FALSE(is_host_allowed("::1"));
  {
    // The inner value replaces the outer one until the block ends; the last check then shows that
    // the outer value is back and that nothing was cached.
    ScopedEnv changed(kExtraAllowedHostsVar, "127.0.0.1");
    EXPECT_FALSE(is_host_allowed("fixture.test"));
    EXPECT_TRUE(is_host_allowed("127.0.0.1"));
  }
  EXPECT_TRUE(is_host_allowed("fixture.test"));
}

TEST(Allowlist, ExtraEntriesTrimUnicodeWhiteSpace) {
  // U+00A0 and U+3000 around the entry.
  ScopedEnv env(kExtraAllowedHostsVar,
                "\xC2\xA0"
                "fixture.test"
                "\xE3\x80\x80");
  EXPECT_TRUE(is_host_allowed("fixture.test"));
}

TEST(Allowlist, ExtraEntriesThatAreNotUnicodeAreIgnored) {
  // The byte FF cannot occur in UTF-8, so the valid first entry is lost with it.
  ScopedEnv env(kExtraAllowedHostsVar, "fixture.test,\xFF");
  EXPECT_FALSE(is_host_allowed("fixture.test"));
}

// Port, user info and path are cut off and the brackets kept. A host without a scheme gives none,
// and so does ftp, although it names a host.
TEST(Allowlist, UrlHostUsesTheParsersForm) {
  struct Case {
    const char* url;
    std::optional<std::string> host;
  } cases[] = {
      {"https://API.Modrinth.com:443/v2/project?x=1", "api.modrinth.com"},
      {"http://user:pw@127.0.0.1:8080/a", "127.0.0.1"},
      {"http://[::1]:9/", "[::1]"},
      {"https:///lenient", "lenient"},  // special schemes skip extra slashes
      {"https://", std::nullopt},
      {"not a url", std::nullopt},
      {"api.modrinth.com/v2", std::nullopt},
      {"ftp://api.modrinth.com/x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(url_host(c.url), c.host) << c.url;
}

TEST(Allowlist, EnsureRefusesWithTheUrlUnchangedAndOneLogLine) {
  ScopedEnv env(kExtraAllowedHostsVar, std::nullopt);
  const char* refused[] = {"http://127.0.0.1:9/x", "https://evil.example/a?b",
                           "::garbage::", "https://"};
  // Covers an unlisted address, an unlisted name, text that is no URL and a URL without a host.
  // Each gets a fresh capture, so exactly one line is expected per refusal.
  for (const char* url : refused) {
    LogCapture log;
    auto result = ensure_host_allowed(url, "mods");
    ASSERT_FALSE(result) << url;
    const auto* refusal = result.error().get<error::variants::HostNotAllowed>();
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->url, url);
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{
                  std::string("network: mods refused \u2014 host not on allowlist: ") + url});
  }
  LogCapture log;
  // The parser lowers the case and is_host_allowed drops the final dot; an allowed host logs
  // nothing.
  EXPECT_TRUE(ensure_host_allowed("https://API.MODRINTH.COM./v2/search", "mods"));
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace quarnel::network
