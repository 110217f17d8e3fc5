// Import links: every refusal text, the page and deep-link readings, and the resolution's calls.
#include "mods/modpack/source/import_url.hpp"

#include <gtest/gtest.h>

#include "mods/modpack/source/unsupported.hpp"

namespace quarnel::mods::modpack {
namespace {

namespace v = error::variants;

// Flattens a result to one string, so a table row can expect either kind of refusal. The
// "platform:" prefix keeps an unsupported platform apart from a reason text, and "<accepted>"
// makes a link that should have been refused show up plainly in the failure message.
std::string invalid_reason(const Result<ParsedImportUrl>& r) {
  if (r) return "<accepted>";
  if (const auto* e = r.error().get<v::ImportUrlInvalid>()) return e->reason;
  if (const auto* e = r.error().get<v::ImportUrlUnsupportedSource>()) return "platform:" + e->platform;
  return "<other error>";
}

// Each row pins the exact text and, through it, the order of the checks: 65 percent signs are
// reported as too long, not as invalid characters, because length is tested first.
TEST(ImportUrl, RefusalTexts) {
  // One byte over the 64-byte limit for a reference.
  const std::string long_ref(65, 'a');
  const struct {
    std::string link;
    std::string expected;
  } cases[] = {
      {"", "empty link"},
      {" \t\n\xE3\x80\x80", "empty link"},
      {"https://modrinth.com/modpack/" + std::string(2048 - 29 + 1, 'a'), "link is too long"},
      {"https://modrinth.com/modpack/a b", "link contains whitespace or control characters"},
      {"https://modrinth.com/modpack/a\xC2\xA0" "b", "link contains whitespace or control characters"},
      {"https://modrinth.com/modpack/a\xE3\x80\x80" "b", "link contains whitespace or control characters"},
      {"https://modrinth.com/modpack/a\x7F" "b", "link contains whitespace or control characters"},
      {"https://modrinth.com/modpack/a\xC2\x85" "b", "link contains whitespace or control characters"},
      {"http://modrinth.com/modpack/x", "unsupported scheme 'http'"},
      {"FTP://modrinth.com/modpack/x", "unsupported scheme 'ftp'"},
      {"https://modrinth.com/mod/sodium", "Modrinth link must point at a modpack page (/modpack/<slug>)"},
      {"https://modrinth.com/", "Modrinth link must point at a modpack page (/modpack/<slug>)"},
      {"https://modrinth.com/Modpack/x", "Modrinth link must point at a modpack page (/modpack/<slug>)"},
      {"https://modrinth.com/modpack", "link names no project"},
      {"https://www.curseforge.com/minecraft/mc-mods/jei",
       "CurseForge link must point at a modpack page (/minecraft/modpacks/<slug>)"},
      {"https://curseforge.com/minecraft", "CurseForge link must point at a modpack page (/minecraft/modpacks/<slug>)"},
      {"https://curseforge.com/minecraft/modpacks/", "link names no project"},
      {"https://modrinth.com/modpack/" + long_ref, "project or version reference is too long"},
      {"https://modrinth.com/modpack/" + std::string(65, '%'), "project or version reference is too long"},
      {"https://modrinth.com/modpack/a%20b", "project or version reference contains invalid characters"},
      {"https://modrinth.com/modpack/caf\xC3\xA9", "project or version reference contains invalid characters"},
      {"https://modrinth.com/modpack/x/version/a:b", "project or version reference contains invalid characters"},
      {"https://modrinth.com/modpack/.../version/1", "project or version reference is a path segment"},
      {"https://evil.example/modpack/x", "platform:evil.example"},
      {"https://Mod.Rinth.COM/modpack/x", "platform:mod.rinth.com"},
      {"https://api.modrinth.com/modpack/x", "platform:api.modrinth.com"},
      {"https://.../modpack/x", "platform:..."},
      {"https://www.feed-the-beast.com/modpacks/1", "platform:www.feed-the-beast.com"},
      {"quarnel:modpack?source=modrinth&project=x", "link names no action"},
      {"quarnel:///modpack?source=modrinth&project=x", "link names no action"},
      {"quarnel://install?url=x", "unknown action 'install'"},
      {"quarnel://import", "link is missing the 'url' parameter"},
      {"quarnel://import?URL=https%3A%2F%2Fmodrinth.com%2Fmodpack%2Fx", "link is missing the 'url' parameter"},
      {"quarnel://import?url=modrinth.com", "inner link is not a URL (no scheme)"},
      {"quarnel://import?url=http%3A%2F%2Fmodrinth.com%2Fmodpack%2Fx", "inner link must be https"},
      {"quarnel://import?url=quarnel%3A%2F%2Fimport%3Furl%3Dx", "inner link must be https"},
      {"quarnel://import?url=https%3A%2F%2Fmodrinth.com%2Fmod%2Fx",
       "Modrinth link must point at a modpack page (/modpack/<slug>)"},
      {"quarnel://modpack?project=x", "link is missing the 'source' parameter"},
      {"quarnel://modpack?source=FTB&project=x", "platform:ftb"},
      {"quarnel://modpack?source=&project=x", "platform:"},
      {"quarnel://modpack?source=modrinth", "link is missing the 'project' parameter"},
      {"quarnel://modpack?source=modrinth&project=..", "project or version reference is a path segment"},
      {"quarnel://modpack?source=modrinth&project=x&version=", "link names no project"},
      {"quarnel://modpack?source=modrinth&project=a+b", "project or version reference contains invalid characters"},
      {"quarnel://modpack?source=modrinth&project=%2E%2E", "project or version reference is a path segment"},
  };
  // The link is streamed as well, since many rows share the same expected text.
  for (const auto& c : cases) EXPECT_EQ(invalid_reason(parse_import_url(c.link)), c.expected) << c.link;

  // The parser's own words go in the brackets.
  const auto garbled = parse_import_url("https://modrinth.com:99999/modpack/x");
  // Only the start is compared, which leaves the wording inside the brackets free to change with
  // the URL parser.
  EXPECT_TRUE(invalid_reason(garbled).starts_with("not a URL (")) << invalid_reason(garbled);
  EXPECT_TRUE(invalid_reason(parse_import_url("modrinth.com/modpack/x")).starts_with("not a URL ("));
}

// Covers accepted links: case, trailing dots, doubled slashes, ports and queries that must not
// matter, and subpages that name no version. The whole parsed record is compared, so a wrong
// source or a stray version fails too.
TEST(ImportUrl, Readings) {
  const auto M = ModSource::Modrinth;
  const auto C = ModSource::Curseforge;
  // Sits on both limits at once: 29 bytes of prefix, a 64-byte project, one slash and 1954 filler
  // bytes. The filler is only a third path segment, so it is never read as a reference and its
  // length does not matter.
  const std::string longest_ok = "https://modrinth.com/modpack/" + std::string(64, 'a') + "/" +
                                 std::string(2048 - 29 - 64 - 1, 'b');
  // Guards the arithmetic above: if the prefix changed length, the row would no longer test the
  // limit.
  ASSERT_EQ(longest_ok.size(), 2048u);
  // The deep-link rows also fix that the last of two `project` values wins, that empty pairs
  // between ampersands are harmless, and that the source name ignores case while the project keeps
  // its own.
  const struct {
    std::string link;
    ParsedImportUrl expected;
  } cases[] = {
      {"  https://modrinth.com/modpack/fabulously-optimized\n", {M, "fabulously-optimized", std::nullopt}},
      {"HTTPS://WWW.MODRINTH.COM./modpack/Fab", {M, "Fab", std::nullopt}},
      {"https://modrinth.com/project/abc", {M, "abc", std::nullopt}},
      {"https://modrinth.com//modpack///abc/", {M, "abc", std::nullopt}},
      {"https://user:pw@modrinth.com:8443/modpack/abc?x=1#y", {M, "abc", std::nullopt}},
      {"https://modrinth.com/modpack/abc/version/1.2.0/", {M, "abc", "1.2.0"}},
      {"https://modrinth.com/modpack/abc/versions", {M, "abc", std::nullopt}},
      {"https://modrinth.com/modpack/abc/version", {M, "abc", std::nullopt}},
      {"https://modrinth.com/modpack/abc/gallery", {M, "abc", std::nullopt}},
      {"https://www.curseforge.com/minecraft/modpacks/all-the-mods-9/files/5012345", {C, "all-the-mods-9", "5012345"}},
      {"https://curseforge.com/minecraft/modpacks/atm9/download/42", {C, "atm9", "42"}},
      {"https://curseforge.com/minecraft/modpacks/atm9/files", {C, "atm9", std::nullopt}},
      {"https://curseforge.com/minecraft/modpacks/atm9/description", {C, "atm9", std::nullopt}},
      {longest_ok, {M, std::string(64, 'a'), std::nullopt}},
      {"QUARNEL://Import?url=https%3A%2F%2Fmodrinth.com%2Fmodpack%2Fabc%2Fversion%2Fv2", {M, "abc", "v2"}},
      {"quarnel://import?url=https://curseforge.com/minecraft/modpacks/x", {C, "x", std::nullopt}},
      {"quarnel://modpack?source=CurseForge&project=123&version=456", {C, "123", "456"}},
      {"quarnel://modpack?source=modrinth&project=first&project=Second", {M, "Second", std::nullopt}},
      {"quarnel://modpack/?source=modrinth&&project=x&", {M, "x", std::nullopt}},
  };
  for (const auto& c : cases) {
    const auto got = parse_import_url(c.link);
    // Must be an ASSERT, because the next line dereferences the result.
    ASSERT_TRUE(got) << c.link << ": " << invalid_reason(got);
    EXPECT_EQ(*got, c.expected) << c.link;
  }
}

// Answers what it was given and records the calls it saw.
class FakeSource : public UnsupportedPackSource {
 public:
  // Keeps a reference to the caller's call list, so the list has to outlive the source; it can
  // still be read after the source is gone.
  explicit FakeSource(std::vector<std::string>& calls, Result<std::vector<ModpackVersionEntry>> versions)
      : UnsupportedPackSource(ModSource::Modrinth), calls_(calls), versions_(std::move(versions)) {}
  Result<instances::ModpackHit> resolve(const std::string& ref) override {
    calls_.push_back("resolve " + ref);
    instances::ModpackHit hit;
    // Differs from the reference in the link on purpose: a logged "versions P1" proves that the
    // second call uses the id from the hit.
    hit.project_id = "P1";
    hit.slug = ref;
    return hit;
  }
  Result<std::vector<ModpackVersionEntry>> versions(const std::string& id) override {
    calls_.push_back("versions " + id);
    // Returns a copy of the prepared result, which may be a list or an error.
    return versions_;
  }

 private:
  std::vector<std::string>& calls_;
  Result<std::vector<ModpackVersionEntry>> versions_;
};

TEST(ImportUrl, ResolveAsksForVersionsOnlyWhenOneIsNamed) {
  // The third entry's number equals the second entry's id, which sets up the clash tested below.
  const std::vector<ModpackVersionEntry> list = {
      {.id = "aaa", .version_number = "1.0"}, {.id = "bbb", .version_number = "2.0"},
      {.id = "ccc", .version_number = "bbb"}};
  // Each row gives the link, the answer of the version list, the expected id and the exact calls
  // in order. "2.0.0" and "AAA" show that matching is exact and case-sensitive, and the last row
  // shows that a failed list still yields the pack, without a version.
  const struct {
    std::string link;
    Result<std::vector<ModpackVersionEntry>> versions;
    std::optional<std::string> version_id;
    std::vector<std::string> calls;
  } cases[] = {
      {"https://modrinth.com/modpack/pack", list, std::nullopt, {"resolve pack"}},
      {"https://modrinth.com/modpack/pack/version/2.0", list, "bbb", {"resolve pack", "versions P1"}},
      // An id listed earlier wins over a later version number of the same text.
      {"https://modrinth.com/modpack/pack/version/bbb", list, "bbb", {"resolve pack", "versions P1"}},
      {"https://modrinth.com/modpack/pack/version/2.0.0", list, std::nullopt, {"resolve pack", "versions P1"}},
      {"https://modrinth.com/modpack/pack/version/AAA", list, std::nullopt, {"resolve pack", "versions P1"}},
      {"https://modrinth.com/modpack/pack/version/aaa",
       error::fail(v::ImportUrlInvalid{.reason = "down"}), std::nullopt,
       {"resolve pack", "versions P1"}},
  };
  for (const auto& c : cases) {
    // Fresh for each row, so calls from one case cannot leak into the next.
    std::vector<std::string> calls;
    std::vector<ModSource> asked;
    // The return type is spelled out because the lambda would otherwise deduce a pointer to the
    // fake class instead of the base class.
    auto got = resolve_import_url(c.link, [&](ModSource s) -> std::unique_ptr<PackSource> {
      asked.push_back(s);
      return std::make_unique<FakeSource>(calls, c.versions);
    });
    ASSERT_TRUE(got) << c.link;
    EXPECT_EQ(got->hit.slug, "pack");
    EXPECT_EQ(got->version_id, c.version_id) << c.link;
    EXPECT_EQ(calls, c.calls) << c.link;
    // Comparing the whole list also proves that the factory ran once per link, even when two calls
    // were made on the source.
    EXPECT_EQ(asked, std::vector<ModSource>{ModSource::Modrinth});
  }
}

TEST(ImportUrl, FailuresBeforeAndFromTheSourcePassThrough) {
  bool asked = false;
  // The scheme is refused during parsing, so the factory body should not run; the flag would
  // reveal it if it did.
  auto bad = resolve_import_url("http://modrinth.com/modpack/x", [&](ModSource s) {
    asked = true;
    return pack_source_for(s);
  });
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().get<v::ImportUrlInvalid>(), nullptr);
  EXPECT_FALSE(asked);

  // The source's refusal comes back unchanged.
  auto refused = resolve_import_url("https://curseforge.com/minecraft/modpacks/x/files/1",
                                    [](ModSource s) { return std::make_unique<UnsupportedPackSource>(s); });
  ASSERT_FALSE(refused);
  // The link names a version, but resolving fails first, so this error must surface. Only a
  // failure of the version list is swallowed.
  const auto* e = refused.error().get<v::ModsPlatformUnsupported>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->platform, ModSource::Curseforge);
}

// Pins the serialized shape: `hit` comes first with `project_id` leading it, and a missing version
// is written as null, not left out. The fields between are not compared, so others in the hit can
// change without touching this test.
TEST(ImportUrl, ResolvedRecordOnTheWire) {
  instances::ModpackHit hit;
  hit.project_id = "P";
  const std::string text = util::dump_compact(ipc::to_wire(ResolvedImportUrl{hit, std::nullopt}));
  EXPECT_TRUE(text.starts_with("{\"hit\":{\"project_id\":\"P\"")) << text;
  EXPECT_TRUE(text.ends_with(",\"version_id\":null}")) << text;
}

}  // namespace
}  // namespace quarnel::mods::modpack
