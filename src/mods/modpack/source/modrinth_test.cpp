// The Modrinth pack source against a local Modrinth: request shapes, reading rules, errors.
#include "mods/modpack/source/modrinth.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "mods/catalogues/catalogue_http.hpp"
#include "mods/modpack/source/stage.hpp"
#include "network/allowlist.hpp"
#include "network/test_support.hpp"
#include "support/http_fixture.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::mods::modpack {
namespace {

namespace fs = std::filesystem;
namespace v = error::variants;
using instances::LoaderKind;
using nlohmann::json;

// Builds a hit with the required keys alone, leaving out the optional icon, author and latest
// version.
json hit(std::string id, json extra = json::object()) {
  json h = {{"project_id", id},   {"slug", id + "-slug"}, {"title", "T " + id},
            {"description", "d"}, {"downloads", 12},      {"categories", json::array()}};
  // update() replaces keys that exist and adds those that do not, so a case can overwrite a
  // required field, even with null.
  h.update(extra);
  return h;
}

class ModrinthPacks : public ::testing::Test {
 protected:
  // endpoints() reads api_, so api_ has to be declared before source_: members are built in the
  // order of their declaration, and the address is needed while source_ is built.
  ModrinthPacks() : source_(endpoints()) {}
  ModpackEndpoints endpoints() const {
    ModpackEndpoints e;
    e.modrinth_api = api_.base_url();
    return e;
  }
  std::string slurp(const std::string& path) const {
    // Binary mode keeps the bytes as they are on each platform, so archive contents can be
    // compared exactly.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  testing::HttpFixture api_;
  // Stands for the file host, apart from the API, so that the requests of the two can be checked
  // separately.
  testing::HttpFixture cdn_;
  // Lets requests to the local servers through the host allowlist while the fixture lives.
  network::test::ScopedEnv allow_{network::kExtraAllowedHostsVar, std::string("127.0.0.1")};
  ModrinthPackSource source_;
  testing::TempDir tmp_;
};

TEST_F(ModrinthPacks, SearchRequestShapes) {
  // An empty page is enough, since this test looks at the requests and not at the hits.
  api_.serve_json("/v2/search",
                  {{"hits", json::array()}, {"total_hits", 0}, {"offset", 0}, {"limit", 0}});
  // Decodes to [["project_type:modpack"] with the outer bracket still open. Each case adds its
  // further groups after an encoded comma and closes the list with the final %5D.
  const std::string only_type = "%5B%5B%22project_type%3Amodpack%22%5D";
  // The offsets follow from page times size: 2 * 20 = 40 and 3 * 10 = 30. The third case shows
  // that an empty version still adds its facet, that Vanilla is sent as "minecraft", and that é is
  // encoded as its two UTF-8 bytes. The last shows that "&" and "=" in a query cannot start a new
  // parameter.
  const struct {
    std::string query;
    std::uint32_t page;
    std::optional<std::string> mc;
    std::optional<LoaderKind> loader;
    ModpackSort sort;
    std::uint32_t size;
    std::string target;
  } cases[] = {
      {"", 0, std::nullopt, std::nullopt, ModpackSort::Relevance, 20,
       "/v2/search?query=&limit=20&offset=0&index=relevance&facets=" + only_type + "%5D"},
      {"all the mods", 2, "1.20.1", LoaderKind::Fabric, ModpackSort::Downloads, 20,
       "/v2/search?query=all%20the%20mods&limit=20&offset=40&index=downloads&facets=" + only_type +
           "%2C%5B%22versions%3A1.20.1%22%5D%2C%5B%22categories%3Afabric%22%5D%5D"},
      {"\xc3\xa9t\xc3\xa9", 3, "", LoaderKind::Vanilla, ModpackSort::Newest, 10,
       "/v2/search?query=%C3%A9t%C3%A9&limit=10&offset=30&index=newest&facets=" + only_type +
           "%2C%5B%22versions%3A%22%5D%2C%5B%22categories%3Aminecraft%22%5D%5D"},
      {"a&b=c", 0, std::nullopt, LoaderKind::NeoForge, ModpackSort::Updated, 5,
       "/v2/search?query=a%26b%3Dc&limit=5&offset=0&index=updated&facets=" + only_type +
           "%2C%5B%22categories%3Aneoforge%22%5D%5D"},
  };
  for (const auto& c : cases) {
    auto page = source_.search(c.query, c.page, c.mc, c.loader, c.sort, c.size);
    ASSERT_TRUE(page) << page.error().message();
    // The server keeps all requests of the test, so the last one belongs to the search just made.
    const auto sent = api_.requests().back();
    EXPECT_EQ(sent.target, c.target);
    EXPECT_EQ(sent.header("user-agent"), kCatalogueUserAgent);
  }
}

TEST_F(ModrinthPacks, SearchPageEchoesTheAnswerAndMapsHits) {
  // Offset 7 and limit 3 differ on purpose from the page 0 and size 20 asked for below, so a page
  // that echoed the request would fail. The first hit's download count is 2^53 + 1, the smallest
  // whole number a double cannot hold.
  api_.serve_json(
      "/v2/search",
      {{"hits",
        {hit("A", {{"categories", {"fabric", "adventure", "quilt"}},
                   {"icon_url", nullptr},
                   {"author", "Owner"},
                   {"latest_version", "1.20.1"},
                   {"downloads", 9007199254740993ull}}),
         hit("B",
             {{"categories", {"adventure", "fabric", "Quilt", "minecraft", "forge", "fabric"}}})}},
       {"total_hits", 41},
       {"offset", 7},
       {"limit", 3}});
  auto page = source_.search("x", 0, std::nullopt, std::nullopt, ModpackSort::Relevance, 20);
  ASSERT_TRUE(page) << page.error().message();
  EXPECT_EQ(page->total, 41u);
  EXPECT_EQ(page->offset, 7u);
  EXPECT_EQ(page->limit, 3u);
  ASSERT_EQ(page->hits.size(), 2u);
  const auto& a = page->hits[0];
  EXPECT_EQ(a.project_id, "A");
  EXPECT_EQ(a.slug, "A-slug");
  // A null icon reads as unset; the second hit, which has no author key at all, shows the same for
  // an absent one.
  EXPECT_EQ(a.icon_url, std::nullopt);
  EXPECT_EQ(a.author, "Owner");
  EXPECT_EQ(a.latest_mc_version, "1.20.1");
  // The count lies halfway between two doubles and rounds to the even neighbour, 2^53.
  EXPECT_EQ(a.downloads, 9007199254740992.0);
  EXPECT_EQ(a.supported_loaders, (std::vector{LoaderKind::Fabric, LoaderKind::Quilt}));
  EXPECT_EQ(a.source, ModSource::Modrinth);
  EXPECT_EQ(a.distribution_allowed, std::nullopt);
  EXPECT_EQ(page->hits[1].author, std::nullopt);
  // "adventure", "Quilt" and "minecraft" are dropped, the first two loaders keep their order, and
  // the second "fabric" is not merged with the first.
  EXPECT_EQ(page->hits[1].supported_loaders,
            (std::vector{LoaderKind::Fabric, LoaderKind::Forge, LoaderKind::Fabric}));
}

// A fault anywhere spoils the whole answer, as the catalogue's own error.
TEST_F(ModrinthPacks, UnreadableAnswersAndStatuses) {
  // Readable in itself, so the two cases that use it can fail through their status alone.
  const json good_page = {{"hits", {hit("A")}}, {"total_hits", 1}, {"offset", 0}, {"limit", 1}};
  // The decoding cases answer 200 and break one field each: a null list, a missing key, a total of
  // 2^32 that does not fit 32 bits, and a negative number in an unsigned field. The 404 case
  // expects a network error because search() does not treat it as a missing project.
  const struct {
    std::string label;
    json body;
    int status;
    std::string kind;
  } cases[] = {
      {"categories null",
       {{"hits", {hit("A", {{"categories", nullptr}})}},
        {"total_hits", 1},
        {"offset", 0},
        {"limit", 1}},
       200,
       "mods_decode"},
      {"no categories",
       {{"hits", {[] {
           auto h = hit("A");
           h.erase("categories");
           return h;
         }()}},
        {"total_hits", 1},
        {"offset", 0},
        {"limit", 1}},
       200,
       "mods_decode"},
      {"total beyond 32 bits",
       {{"hits", json::array()}, {"total_hits", 4294967296ull}, {"offset", 0}, {"limit", 1}},
       200,
       "mods_decode"},
      {"negative downloads",
       {{"hits", {hit("A", {{"downloads", -1}})}}, {"total_hits", 1}, {"offset", 0}, {"limit", 1}},
       200,
       "mods_decode"},
      {"not found is a status here", good_page, 404, "mods_network"},
      {"server error", good_page, 503, "mods_network"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    api_.serve_json("/v2/search", c.body);
    // Set for the 200 cases too, so one loop body serves both kinds of failure.
    api_.override_status("/v2/search", c.status);
    auto page = source_.search("", 0, std::nullopt, std::nullopt, ModpackSort::Relevance, 20);
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error().tag(), c.kind) << page.error().message();
    // Null for the decoding cases, which skip the two checks on status text and address.
    if (const auto* net = page.error().get<v::ModsNetwork>()) {
      EXPECT_EQ(net->details, fmt::format("HTTP {}", c.status));
      EXPECT_TRUE(net->url.starts_with(api_.url("/v2/search?query=")));
    }
    // Lifts the forced status so that it does not carry over to the next case.
    api_.clear_faults("/v2/search");
  }
}

TEST_F(ModrinthPacks, VersionsReadTheSixKeysAndSkipTheRest) {
  // Holds the six keys that are read plus "files" and a null "changelog", which must not disturb
  // the decoding.
  const json version = {{"id", "v1"},
                        {"name", "One"},
                        {"version_number", "1.0"},
                        {"game_versions", {"1.20.1"}},
                        {"loaders", {"fabric"}},
                        {"date_published", "2024-01-02T03:04:05Z"},
                        {"files", json::array()},
                        {"changelog", nullptr}};
  // The same version twice must come back as two entries, because the list is not freed of
  // duplicates.
  api_.serve_json("/v2/project/P/version", {version, version});
  auto list = source_.versions("P");
  ASSERT_TRUE(list) << list.error().message();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0], (ModpackVersionEntry{
                            "v1", "One", "1.0", {"1.20.1"}, {"fabric"}, "2024-01-02T03:04:05Z"}));
  // versions() passes no agent of its own, so the network layer's default is expected.
  EXPECT_EQ(api_.requests().back().header("user-agent"), network::user_agent());

  // The first entry stays whole, which shows that one faulty version spoils the entire list and is
  // not skipped.
  json lacking = version;
  lacking.erase("date_published");
  api_.serve_json("/v2/project/P/version", {version, lacking});
  auto broken = source_.versions("P");
  ASSERT_FALSE(broken);
  const auto* decode = broken.error().get<v::ModsDecode>();
  ASSERT_NE(decode, nullptr);
  // Only the start of the message is fixed, leaving the decoder free to add where the fault lies.
  EXPECT_TRUE(decode->details.starts_with("missing field `date_published`")) << decode->details;

  // No route is set for this project, so the server answers 404, which versions() reports as not
  // found.
  auto unknown = source_.versions("nope");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().tag(), "mods_not_found");
}

// Ids go into the path as one encoded segment; one that would name another endpoint is never
// sent.
TEST_F(ModrinthPacks, IdsAreOneSegmentAndUnusableOnesAreNeverSent) {
  api_.serve_json("/v2/project/a/b/version", json::array());  // the fixture sees it decoded
  auto odd = source_.versions("a/b");
  EXPECT_TRUE(odd) << odd.error().message();
  // The raw target keeps the encoded slash, which the decoded route above cannot show.
  EXPECT_EQ(api_.requests().back().target, "/v2/project/a%2Fb/version");

  // Taken before the loop so that the comparison at the end proves that none of the refused ids
  // caused a request.
  const std::size_t before = api_.requests().size();
  for (const std::string id : {"", ".", ".."}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(source_.versions(id).error().tag(), "mods_not_found");
    EXPECT_EQ(source_.project(id).error().tag(), "mods_not_found");
    EXPECT_EQ(source_.stage_in(tmp_.path(), id, "v").error().tag(), "mods_not_found");
    // Here the project id is good and the version id is not; the check on the finished address
    // still catches it.
    EXPECT_EQ(source_.stage_in(tmp_.path(), "P", id).error().tag(), "mods_not_found");
    // resolve() reports a bad reference as a bad import link, unlike the other calls.
    EXPECT_EQ(source_.resolve(id).error().tag(), "import_url_invalid");
  }
  EXPECT_EQ(api_.requests().size(), before);
}

TEST_F(ModrinthPacks, ProjectOrdersTheGalleryAndPicksTheWebsite) {
  api_.serve_json("/v2/project/P",
                  {{"body", "# Hi\n\n~~old~~ <script>x</script>"},
                   {"source_url", nullptr},
                   {"wiki_url", "https://wiki.example"},
                   {"gallery",
                    {{{"url", "https://img/A"}, {"featured", false}, {"ordering", 0}},
                     {{"url", "https://img/B"}, {"featured", true}, {"title", "Bee"}},
                     {{"url", "https://img/C"}},
                     {{"url", "https://img/D"}, {"ordering", -5}},
                     {{"url", "http://img/E"}, {"featured", true}},
                     {{"url", "HTTPS://img/F"}, {"featured", true}},
                     {{"url", "https://"}, {"ordering", 9}}}}});
  auto project = source_.project("P");
  ASSERT_TRUE(project) << project.error().message();
  std::vector<std::string> urls;
  for (const auto& image : project->gallery) urls.push_back(image.url);
  EXPECT_EQ(urls, (std::vector<std::string>{"https://img/B", "https://img/D", "https://img/A",
                                            "https://", "https://img/C"}));
  EXPECT_EQ(project->gallery[0].title, "Bee");
  EXPECT_EQ(project->website_url, "https://wiki.example");
  EXPECT_NE(project->body_html.find("<h1>Hi</h1>"), std::string::npos) << project->body_html;
  EXPECT_NE(project->body_html.find("<del>old</del>"), std::string::npos) << project->body_html;
  // The script tag in the Markdown must not reach the HTML that is shown.
  EXPECT_EQ(project->body_html.find("<script"), std::string::npos) << project->body_html;

  // An empty `kind` means that the call succeeds. The first case gives an empty source address
  // beside a real wiki address and expects the empty one, since only null or a missing key falls
  // back. The failing cases show that "featured" and "gallery" may be absent but not null, and
  // that "body" is required.
  const struct {
    json body;
    std::string kind;
    std::optional<std::string> website;
  } cases[] = {
      {{{"body", ""}, {"source_url", ""}, {"wiki_url", "https://w"}}, "", ""},
      {{{"body", ""}}, "", std::nullopt},
      {{{"body", ""}, {"gallery", {{{"url", "https://x"}, {"featured", nullptr}}}}},
       "mods_decode",
       std::nullopt},
      {{{"body", ""}, {"gallery", nullptr}}, "mods_decode", std::nullopt},
      {{{"source_url", "https://s"}}, "mods_decode", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    // Serving the same path again replaces the previous case's answer.
    api_.serve_json("/v2/project/Q", c.body);
    auto r = source_.project("Q");
    if (c.kind.empty()) {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(r->website_url, c.website);
      EXPECT_TRUE(r->gallery.empty());
      EXPECT_EQ(r->body_html, "");
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().tag(), c.kind);
    }
  }
  EXPECT_EQ(source_.project("missing").error().tag(), "mods_not_found");
}

TEST_F(ModrinthPacks, StagePicksThePackFileAndChecksItsDigest) {
  // The hex escape ends at the space; a hex digit right after \x04 would be read as part of it.
  const std::string archive = "PK\x03\x04 a pack";
  // Has to be the SHA-1 of the archive's bytes above, so the two strings must be changed together.
  const std::string sha1 = "e5f590fbc97fa1da422f4a153d2b97247cb18fb6";
  cdn_.serve_bytes("/p.mrpack", archive);
  cdn_.serve_bytes("/p.zip", "zip bytes");
  // Without a digest the "hashes" key is left out altogether. With one, a "sha512" that is no
  // digest is added to show that it is not read.
  const auto file = [&](std::string name, bool primary, std::string path,
                        std::optional<std::string> digest = std::nullopt) {
    json f = {{"url", cdn_.url(path)}, {"filename", name}, {"primary", primary}, {"size", 1}};
    if (digest) f["hashes"] = {{"sha1", *digest}, {"sha512", "ignored"}};
    return f;
  };
  // Each case serves one file list and names either the bytes that must be staged or the error
  // expected. One-element lists are written with json::array because plain braces around a single
  // value may be taken as a copy of that value. "/gone.mrpack" has no route, so that case gets
  // past the choice of file and fails in the download.
  const struct {
    std::string label;
    json files;
    std::string content;  // empty: fails with `kind`
    std::string kind;
  } cases[] = {
      {"the primary file whatever its name",
       {file("pack.mrpack", false, "/p.mrpack"), file("pack.zip", true, "/p.zip")},
       "zip bytes",
       ""},
      {"no primary: the first .mrpack",
       {file("notes.txt", false, "/p.zip"), file("pack.mrpack", false, "/p.mrpack")},
       archive,
       ""},
      {"the digest matches", json::array({file("pack.mrpack", true, "/p.mrpack", sha1)}), archive,
       ""},
      {"the digest differs",
       json::array({file("pack.mrpack", true, "/p.mrpack", std::string(40, 'a'))}), "",
       "hash_mismatch"},
      {"upper-case extension only", json::array({file("PACK.MRPACK", false, "/p.mrpack")}), "",
       "modpack_manifest_invalid"},
      {"no files", json::array(), "", "modpack_manifest_invalid"},
      {"the file is gone", json::array({file("pack.mrpack", true, "/gone.mrpack")}), "",
       "mods_network"},
      {"a file without primary",
       json::array({{{"url", cdn_.url("/p.mrpack")}, {"filename", "a.mrpack"}}}), "",
       "mods_decode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A folder for each case keeps a file staged by one from being counted in another. It does not
    // exist yet, so staging has to create it.
    const fs::path dir = tmp_.path() / c.label / "modpack";
    api_.serve_json("/v2/project/P/version/V", {{"id", "V"}, {"files", c.files}});
    auto staged = source_.stage_in(dir, "P", "V");
    if (c.kind.empty()) {
      ASSERT_TRUE(staged) << staged.error().message();
      EXPECT_EQ(fs::path(*staged).parent_path(), dir);
      // The staged file gets a name from the staging code, not the one Modrinth gave, and ends in
      // ".mrpack" even when the source was "pack.zip".
      EXPECT_TRUE(is_staged_file_name(fs::path(*staged).filename().string()));
      EXPECT_TRUE(staged->ends_with(".mrpack"));
      EXPECT_EQ(slurp(*staged), c.content);
    } else {
      ASSERT_FALSE(staged);
      EXPECT_EQ(staged.error().tag(), c.kind) << staged.error().message();
      // A failure must leave no partial archive behind. The folder may be missing altogether when
      // the call fails before the download starts.
      EXPECT_TRUE(!fs::exists(dir) || fs::is_empty(dir));
      // The address has to be the archive's, which shows that the download's error was rewritten
      // and does not name the version request.
      if (const auto* net = staged.error().get<v::ModsNetwork>())
        EXPECT_EQ(net->url, cdn_.url("/gone.mrpack"));
      if (const auto* bad = staged.error().get<v::ModpackManifestInvalid>())
        EXPECT_EQ(bad->details, "no primary .mrpack file on version");
    }
  }
  // The two requests of a staging carry different agents: the version request names the program
  // alone, while the archive download uses the network layer's default.
  for (const auto& r : api_.requests()) EXPECT_EQ(r.header("user-agent"), "quarnel-mc/Rorodozu");
  for (const auto& r : cdn_.requests()) EXPECT_EQ(r.header("user-agent"), network::user_agent());

  // Set only after the loop and the agent checks, because the cases above need this route to
  // answer.
  api_.override_status("/v2/project/P/version/V", 404);
  auto missing = source_.stage_in(tmp_.path() / "404", "P", "V");
  ASSERT_FALSE(missing);
  // A missing version is a network error, since stage_in() does not ask for a 404 to be read as
  // not found.
  EXPECT_EQ(missing.error().tag(), "mods_network");
}

TEST_F(ModrinthPacks, ResolveLooksTheProjectUpAndWantsAModpack) {
  // The server matches decoded paths, so the route is written with a plain space although "%20" is
  // sent.
  api_.serve_json("/v2/project/my pack", {{"id", "AAAA"},
                                          {"slug", "my-pack"},
                                          {"title", "My"},
                                          {"description", "d"},
                                          {"downloads", 5},
                                          {"project_type", "modpack"},
                                          {"game_versions", {"1.20.1", "1.19.2"}},
                                          {"loaders", {"forge", "minecraft"}}});
  auto hit = source_.resolve("my pack");
  ASSERT_TRUE(hit) << hit.error().message();
  EXPECT_EQ(hit->project_id, "AAAA");
  // The last listed version is taken even though 1.20.1 is the higher one.
  EXPECT_EQ(hit->latest_mc_version, "1.19.2");
  // "minecraft" is no loader the program knows, so only Forge is left.
  EXPECT_EQ(hit->supported_loaders, std::vector{LoaderKind::Forge});
  EXPECT_EQ(hit->author, std::nullopt);
  EXPECT_EQ(hit->icon_url, std::nullopt);
  EXPECT_EQ(api_.requests().back().header("user-agent"), kCatalogueUserAgent);

  // Leaves out "game_versions" and "loaders", which are defaulted, so the answer decodes and the
  // refusal comes from the project type alone.
  api_.serve_json("/v2/project/sodium", {{"id", "B"},
                                         {"slug", "sodium"},
                                         {"title", "S"},
                                         {"description", "d"},
                                         {"downloads", 5},
                                         {"project_type", "mod"}});
  // Both refusals have the same error kind, so the reason text is what tells a project of another
  // type from one that does not exist.
  const struct {
    std::string ref;
    std::string reason;
  } refusals[] = {
      {"sodium", "that Modrinth page is a mod — only modpack links can be imported"},
      {"gone pack", "Modrinth has no project 'gone pack'"},
  };
  for (const auto& c : refusals) {
    auto r = source_.resolve(c.ref);
    ASSERT_FALSE(r);
    const auto* invalid = r.error().get<v::ImportUrlInvalid>();
    ASSERT_NE(invalid, nullptr) << r.error().message();
    EXPECT_EQ(invalid->reason, c.reason);
  }
  // "gone pack" runs last in the loop, so its request is the latest one; the space is sent encoded
  // while the message keeps it as typed.
  EXPECT_EQ(api_.requests().back().target, "/v2/project/gone%20pack");
}

}  // namespace
}  // namespace quarnel::mods::modpack
