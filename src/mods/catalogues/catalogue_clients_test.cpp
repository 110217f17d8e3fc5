// The catalogue clients against a local server that answers as the catalogues do.
#include <gtest/gtest.h>

#include <atomic>

#include "diag/log_capture.hpp"
#include "mods/catalogues/catalogue_commands.hpp"
#include "mods/catalogues/curseforge.hpp"
#include "mods/catalogues/hangar.hpp"
#include "mods/catalogues/modrinth.hpp"
#include "mods/identity/hash_probe.hpp"
#include "network/test_support.hpp"
#include "support/http_fixture.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::mods {
namespace {

namespace v = error::variants;
using network::test::ScopedEnv;
using nlohmann::json;
using testing::HttpFixture;
using namespace std::chrono_literals;

// Builds the smallest version record the Modrinth client is fed here, with one id doubling as name
// and version number. Its single file is marked as not primary, so a client that looked only for
// the flag would find no file and has to fall back to the first one.
json modrinth_version(const std::string& id, const std::string& file, json loaders = json::array(),
                      json deps = json::array()) {
  return {{"id", id},
          {"project_id", "P"},
          {"name", id},
          {"version_number", id},
          {"game_versions", {"1.20.1"}},
          {"loaders", loaders},
          {"files",
           {{{"url", "https://cdn/" + file},
             {"filename", file},
             {"hashes", {{"sha1", "aa"}}},
             {"size", 3},
             {"primary", false}}}},
          {"dependencies", deps}};
}

// The slug follows the id, so records made for different ids stay distinct when a search or a
// batch gathers many of them.
json cf_mod(int id) {
  return {{"id", id},        {"slug", "m" + std::to_string(id)}, {"name", "M"}, {"summary", "s"},
          {"downloadCount", 1}, {"authors", json::array()},          {"links", json::object()}};
}

// Sets only the fields that each search test needs; the loader, plugin core, game version and
// server filter keep their defaults until a test sets them on the returned query.
ModSearchQuery query_of(ModSource source, ContentKind kind, std::string text,
                        std::uint32_t page_size, std::uint32_t offset) {
  ModSearchQuery q;
  q.source = source;
  q.kind = kind;
  q.query = std::move(text);
  q.page_size = page_size;
  q.offset = offset;
  return q;
}

// Lets the real clients run with their production host names. The host map sends those three hosts
// to the local server, and the CurseForge key comes from a stub that counts how often the key is
// cleared. Each test gets its own server, so request counts start from zero.
class CatalogueClients : public ::testing::Test {
 protected:
  // Must be declared before the map below. Members are initialised in declaration order, and the
  // map's initialiser asks this server for its base URL.
  HttpFixture fixture;
  ScopedEnv map{network::kTestHostMapVar, "api.modrinth.com=" + fixture.base_url() +
                                              ",api.curseforge.com=" + fixture.base_url() +
                                              ",hangar.papermc.io=" + fixture.base_url()};
  std::atomic<int> cleared{0};

  void SetUp() override {
    // Replaces the key source that the catalogue clients share, so tests depend on no stored key.
    // The clear callback holds a pointer to this fixture and only counts; the key stays available
    // after a clear.
    set_curseforge_key_source({.current = [] { return std::optional<std::string>("k3y"); },
                               .clear = [this]() -> Result<void> {
                                 ++cleared;
                                 return {};
                               }});
  }
  // The installed callback points into this fixture, so it has to be taken out before the fixture
  // is destroyed, or a later call would use a dangling pointer.
  void TearDown() override { set_curseforge_key_source({}); }

  // Compares the path alone, without the query string, so paged searches are found under one path.
  // The copies keep the order in which the server recorded the requests, which lets tests index
  // pages and batches.
  std::vector<testing::RecordedRequest> requests_to(const std::string& path) const {
    std::vector<testing::RecordedRequest> out;
    for (auto& r : fixture.requests())
      if (r.path == path) out.push_back(r);
    return out;
  }
};

TEST_F(CatalogueClients, ModrinthRequestsCarryOurOneUserAgentAndEncodedIds) {
  // The handler is registered under the decoded path, while the recorded target checked below
  // keeps the escapes as they were sent. Both are needed to show that the slash, question mark and
  // hash stayed inside one path segment.
  fixture.on("GET", "/v2/project/../x?y#z", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
  });
  auto project = platform_for(ModSource::Modrinth)->project("../x?y#z");
  ASSERT_FALSE(project);
  EXPECT_TRUE(project.error().get<v::ModsNotFound>()) << project.error().debug();
  const auto seen = fixture.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/v2/project/..%2Fx%3Fy%23z");
  // Counts header entries instead of looking one up, because a default agent added by the HTTP
  // library next to ours would otherwise go unnoticed. Both spellings are accepted since header
  // names ignore case.
  std::size_t agents = 0;
  for (const auto& [name, value] : seen[0].headers) {
    if (name == "User-Agent" || name == "user-agent") {
      ++agents;
      EXPECT_EQ(value, "quarnel-mc/Rorodozu (github.com/quarnel-mc/quarnel)");
    }
  }
  EXPECT_EQ(agents, 1u);
}

// An id of dots would be a step up in the URL path (or no step at all when empty): another
// endpoint, asked with the same key. Such ids name no project and reach no server.
TEST_F(CatalogueClients, IdsOfDotsOrNothingAreNotFoundWithoutAsking) {
  for (const auto source : {ModSource::Modrinth, ModSource::Curseforge, ModSource::Hangar}) {
    auto client = platform_for(source);
    for (const std::string id : {"", ".", ".."}) {
      // The ASSERT in this lambda returns from the lambda only, so after a failure the loop goes
      // on with the next call and id. The message therefore names the source, the call and the id.
      const auto expect_not_found = [&](const Error& e, const char* what) {
        const auto* nf = e.get<v::ModsNotFound>();
        ASSERT_TRUE(nf) << source_word(source) << " " << what << " '" << id << "': " << e.debug();
        EXPECT_EQ(nf->platform, source_word(source));
      };
      auto project = client->project(id);
      ASSERT_FALSE(project);
      expect_not_found(project.error(), "project");
      auto versions = client->versions(id, std::string("1.20.1"), std::nullopt);
      ASSERT_FALSE(versions);
      expect_not_found(versions.error(), "versions");
    }
  }
  EXPECT_EQ(fixture.requests().size(), 0u);
}

TEST(CatalogueUrls, UnusableSegmentsAreFoundOnlyInThePath) {
  // Segments count after the host, so the double slash of the scheme is no empty segment. An
  // escaped slash keeps "..%2Fx" a single harmless name, and dots after a question mark or hash
  // are outside the path. A trailing slash leaves an empty last segment, and ".." counts even when
  // a query follows it directly.
  const struct {
    const char* url;
    bool unusable;
  } cases[] = {{"https://api.modrinth.com/v2/project/abc/version", false},
               {"https://api.modrinth.com/v2/project/..%2Fx/version", false},
               {"https://api.modrinth.com/v2/project/a.b/version?x=../y#..", false},
               {"https://api.modrinth.com/v2/project/../version", true},
               {"https://api.modrinth.com/v2/project/./version", true},
               {"https://api.modrinth.com/v2/project//version", true},
               {"https://api.modrinth.com/v2/project/..", true},
               {"https://api.modrinth.com/v2/project/..?q=1", true},
               {"https://api.curseforge.com/v1/mods/", true}};
  for (const auto& c : cases) EXPECT_EQ(has_unusable_segment(c.url), c.unusable) << c.url;
}

TEST_F(CatalogueClients, ModrinthSearchBuildsItsFacetsAndMapsHits) {
  fixture.serve_json("/v2/search",
                     {{"hits",
                       {{{"project_id", "p"},
                         {"slug", "s"},
                         {"title", "T"},
                         {"description", "d"},
                         {"downloads", 5},
                         {"author", "a"},
                         {"categories", {"library"}}}}},
                      {"total_hits", 9},
                      {"offset", 20},
                      {"limit", 10}});
  // Decoded, the expected facets are
  // [["project_type:plugin"],["categories:bukkit","categories:spigot","categories:paper"]].
  // Modrinth joins outer lists with "and" and the entries of an inner list with "or", so a Paper
  // server is offered plugins for each of its ancestors too. Putting the three in separate lists
  // would demand them all at once.
  auto q = query_of(ModSource::Modrinth, ContentKind::Plugin, "a b&c", 10, 20);
  q.plugin_core = servers_runtime::ServerCore::Paper;
  auto page = mods_search(q);
  ASSERT_TRUE(page) << page.error().debug();
  EXPECT_EQ(page->total, 9u);
  // The flag comes from the "library" entry among the hit's categories.
  EXPECT_EQ(page->hits.at(0).library, true);
  EXPECT_EQ(fixture.requests().back().target,
            "/v2/search?query=a%20b%26c&limit=10&offset=20&index=relevance&facets="
            "%5B%5B%22project_type%3Aplugin%22%5D%2C%5B%22categories%3Abukkit%22%2C%22"
            "categories%3Aspigot%22%2C%22categories%3Apaper%22%5D%5D");

  // The same query is reused with the Paper core still set. For a shader the core, the loader and
  // the server filter must leave no facet behind; only the project type and the game version
  // remain.
  q.kind = ContentKind::Shader;
  q.loader = instances::LoaderKind::Fabric;
  q.server_only = true;
  q.mc_version = "1.20.1";
  // Building the URL sends nothing, so the client is made directly and only the end of the URL is
  // compared; the parts before the facets were checked by the search above.
  ModrinthClient client("https://api.modrinth.com");
  EXPECT_TRUE(client.search_url(q).ends_with(
      "facets=%5B%5B%22project_type%3Ashader%22%5D%2C%5B%22versions%3A1.20.1%22%5D%5D"));
}

TEST_F(CatalogueClients, ModrinthVersionsFilterByFileHintAndTell404sApart) {
  // Both builds claim the loader "forge", but the first one's file name says "neoforge". Only the
  // file name can tell them apart.
  fixture.serve_json("/v2/project/P/version",
                     json::array({modrinth_version("a", "x-neoforge-1.0.jar", {"forge"}),
                                  modrinth_version("b", "x-1.0.jar", {"forge"})}));
  auto client = platform_for(ModSource::Modrinth);
  auto all = client->versions("P", std::nullopt, std::nullopt);
  ASSERT_TRUE(all) << all.error().debug();
  EXPECT_EQ(all->size(), 2u);
  EXPECT_EQ(fixture.requests().back().target, "/v2/project/P/version");
  EXPECT_EQ(all->at(0).primary_file.url, "https://cdn/x-neoforge-1.0.jar");  // no primary: the first

  // The server returns both builds whatever the query says, so the drop from two to one happens in
  // the client: asked for Forge, it discards the build whose file name points to NeoForge. The
  // call without a loader above kept both.
  auto forge = client->versions("P", std::string("1.20.1"), instances::LoaderKind::Forge);
  ASSERT_TRUE(forge);
  ASSERT_EQ(forge->size(), 1u);
  EXPECT_EQ(forge->at(0).version_id, "b");
  EXPECT_EQ(fixture.requests().back().target,
            "/v2/project/P/version?loaders=%5B%22forge%22%5D&game_versions=%5B%221.20.1%22%5D");

  // No project "Q" is served. A 404 on the version list is reported as a network error with its
  // status, whereas a 404 on the project itself gives ModsNotFound.
  auto missing = client->versions("Q", std::nullopt, std::nullopt);
  ASSERT_FALSE(missing);
  const auto* net = missing.error().get<v::ModsNetwork>();
  ASSERT_TRUE(net) << missing.error().debug();
  EXPECT_EQ(net->details, "HTTP 404");
}

TEST_F(CatalogueClients, ModrinthBatchesIdsAndSkipsForeignVersionIds) {
  fixture.serve_json("/v2/projects", json::array());
  fixture.serve_json("/v2/versions", json::array());
  auto client = platform_for(ModSource::Modrinth);
  // 101 ids must be split over two requests, so a batch holds at most 100; one id more than a full
  // batch exercises the remainder.
  std::vector<std::string> ids;
  for (int i = 0; i < 101; ++i) ids.push_back("id" + std::to_string(i));
  ASSERT_TRUE(client->summaries(ids));
  EXPECT_EQ(requests_to("/v2/projects").size(), 2u);

  // Opened after the summaries call, so the single expected line can only come from the version
  // lookup. Of the three ids, the one with a hyphen is dropped and named in the log, while the
  // short numeric one is still asked for. One bad id does not fail the rest.
  diag::LogCapture log;
  const std::vector<std::string> version_ids{"AABBCCDD", "12345", "abc-def"};
  ASSERT_TRUE(client->versions_by_ids(version_ids));
  const auto asked = requests_to("/v2/versions");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].param("ids"), R"(["AABBCCDD","12345"])");
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0],
            "[modrinth] not asking for 1 version ids that are not Modrinth ids: abc-def");
}

TEST_F(CatalogueClients, ModrinthResolvesDependenciesOneLevel) {
  // The newer-looking "d2" is listed first on purpose: picking "d1" then shows that the pin
  // decided and not the order of the list.
  fixture.serve_json("/v2/project/dep/version",
                     json::array({modrinth_version("d2", "d.jar"), modrinth_version("d1", "d.jar")}));
  fixture.serve_json("/v2/project/none/version", json::array());
  ModVersion primary;
  // One entry for each way a dependency can end. The pinned one resolves, the CurseForge one
  // cannot be looked up here, "none" exists but has no builds, and the embedded and incompatible
  // ones need no lookup. That leaves three Modrinth entries to ask about, which gives the three
  // requests counted at the end.
  primary.deps = {
      {DepKind::Required, {DepProjectRef::Modrinth{"dep", std::string("d1")}}},
      {DepKind::Required, {DepProjectRef::Curseforge{7, std::nullopt}}},
      {DepKind::Optional, {DepProjectRef::Modrinth{"none", std::nullopt}}},
      {DepKind::Required, {DepProjectRef::Modrinth{"none", std::nullopt}}},
      {DepKind::Embedded, {DepProjectRef::Modrinth{"emb", std::nullopt}}},
      {DepKind::Incompatible, {DepProjectRef::Modrinth{"bad", std::nullopt}}},
  };
  auto deps = platform_for(ModSource::Modrinth)->resolve_deps(primary, std::string("1.20.1"), std::nullopt);
  ASSERT_TRUE(deps) << deps.error().debug();
  ASSERT_EQ(deps->required.size(), 1u);
  EXPECT_EQ(deps->required[0].version.version_id, "d1");
  EXPECT_EQ(deps->required[0].selection_reason, SelectionReason::PinHonored);
  EXPECT_TRUE(deps->optional.empty());
  EXPECT_EQ(deps->unresolvable.size(), 2u);  // the CurseForge one without a request
  EXPECT_EQ(deps->incompatible.size(), 1u);
  EXPECT_EQ(fixture.requests().size(), 3u);
}

TEST_F(CatalogueClients, ModrinthChangelogRendersTheWindow) {
  // Four builds dated January to April 2024 and served oldest first; only "v2" carries a
  // changelog.
  auto builds = json::array();
  for (int i = 0; i < 4; ++i) {
    auto b = modrinth_version("v" + std::to_string(i), "x.jar", {"fabric"});
    b["date_published"] = "2024-0" + std::to_string(i + 1);
    if (i == 2) b["changelog"] = "**bold** <script>x</script>";
    builds.push_back(b);
  }
  fixture.serve_json("/v2/project/P/version", builds);
  // The window runs from just after "v0" up to and including "v2", newest first. So "v3" and "v0"
  // are left out and "v1" keeps its section with an empty body, since it has no changelog. The
  // script element goes together with its text, which leaves the blank before the closing tag.
  auto log = mods_changelog(ModSource::Modrinth, "P", "v2", std::string("v0"));
  ASSERT_TRUE(log) << log.error().debug();
  ASSERT_EQ(log->sections.size(), 2u);
  EXPECT_EQ(log->sections[0].version_id, "v2");
  EXPECT_EQ(log->sections[0].body_html, "<p><strong>bold</strong> </p>\n");
  EXPECT_EQ(log->sections[1].body_html, "");
  EXPECT_FALSE(log->truncated);

  // Counted before the Hangar call, because the requests of the Modrinth changelog are already on
  // record; an unsupported changelog has to be refused without adding one.
  const auto before = fixture.requests().size();
  auto hangar = mods_changelog(ModSource::Hangar, "P", "v2", std::nullopt);
  ASSERT_FALSE(hangar);
  EXPECT_TRUE(hangar.error().get<v::ChangelogUnsupported>());
  EXPECT_EQ(fixture.requests().size(), before);
}

TEST_F(CatalogueClients, CurseForgeNeedsAUsableKeyBeforeSending) {
  // A missing key and an unusable one are told apart. The second key holds an ASCII control
  // character, the third the UTF-8 bytes of U+0085, also a control character. The literals are
  // split because "b" is a hex digit and would otherwise be read as part of the escape.
  const struct {
    std::optional<std::string> key;
    error::ModsAuthKind kind;
  } cases[] = {{std::nullopt, error::ModsAuthKind::Missing},
               {std::string("a\x01" "b"), error::ModsAuthKind::Invalid},
               {std::string("a\xC2\x85" "b"), error::ModsAuthKind::Invalid}};
  for (const auto& c : cases) {
    CurseForgeClient client("https://api.curseforge.com", c.key);
    auto r = client.project("1");
    ASSERT_FALSE(r);
    const auto* auth = r.error().get<v::ModsPlatformAuth>();
    ASSERT_TRUE(auth) << r.error().debug();
    EXPECT_EQ(auth->kind, c.kind);
  }
  // Some calls succeed even without a key, since they have nothing to ask. Ids that are not
  // positive numbers are filtered out first and give an empty list, and a plugin search gives an
  // empty page that repeats the requested page size. Checking the key before that would turn both
  // into errors.
  CurseForgeClient keyless("https://api.curseforge.com", std::nullopt);
  const std::vector<std::string> bad_ids{"abc", "-5", ""};
  auto none = keyless.summaries(bad_ids);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  auto plugin = keyless.search(query_of(ModSource::Curseforge, ContentKind::Plugin, "", 7, 3));
  ASSERT_TRUE(plugin);
  EXPECT_EQ(plugin->page_size, 7u);
  EXPECT_EQ(fixture.requests().size(), 0u);
}

TEST_F(CatalogueClients, CurseForgeSearchPagesWithoutOverflowAndStopsAtTheCap) {
  std::atomic<int> served{0};
  // Fills each page completely with fresh ids, so a short page can't end the search and only the
  // hit cap can. The reply has no pagination block, which forces the total to come from the hits
  // gathered.
  fixture.on("GET", "/v1/mods/search", [&](const httplib::Request& req, httplib::Response& res) {
    const int size = std::stoi(req.get_param_value("pageSize"));
    json data = json::array();
    for (int i = 0; i < size; ++i) data.push_back(cf_mod(++served));
    res.set_content(json{{"data", data}}.dump(), "application/json");
  });
  // The offset is 6 below 2^32 and pages hold 50, so the second page starts at 4294967290 + 50 =
  // 4294967340. In 32 bits that would wrap to 44 and fetch results from near the start. The huge
  // page size checks that the cap bounds the loop.
  const auto q = query_of(ModSource::Curseforge, ContentKind::Mod, "", 4294967295u, 4294967290u);
  auto page = platform_for(ModSource::Curseforge)->search(q);
  ASSERT_TRUE(page) << page.error().debug();
  EXPECT_EQ(page->hits.size(), kMaxSearchHits);
  const auto asked = requests_to("/v1/mods/search");
  ASSERT_EQ(asked.size(), kMaxSearchHits / 50);
  EXPECT_EQ(asked[1].param("index"), "4294967340");  // past 32 bits, not wrapped
  EXPECT_EQ(asked[0].header("x-api-key"), "k3y");
  EXPECT_EQ(asked[0].param("searchFilter"), "");
  EXPECT_EQ(page->total, kMaxSearchHits);  // no pagination: what was gathered
}

TEST_F(CatalogueClients, CurseForgeOnlyARefusedKeyIsCleared) {
  // Status 403 appears twice because its body decides: an HTML challenge page means the platform
  // was not reached and the key is kept, while a JSON refusal counts against the key. All replies
  // are sent as text/html, so the content type can't be what separates them. Server errors and a
  // 404 leave the key alone.
  const struct {
    int status;
    std::string body;
    const char* kind;
    int clears;
  } cases[] = {
      {401, "{}", "mods_platform_auth", 1},
      {403, "<!DOCTYPE html><title>Just a moment...</title>", "mods_platform_unreachable", 0},
      {403, R"({"error":"forbidden"})", "mods_platform_auth", 1},
      {500, "{}", "mods_network", 0},
      {503, "{}", "mods_network", 0},
      {404, "{}", "mods_not_found", 0},
  };
  for (const auto& c : cases) {
    // The counter lives as long as the fixture, so it is reset for each case; otherwise the clear
    // from the 401 would be counted again in the rows after it.
    cleared = 0;
    // Registering the same path again replaces the former handler. It refers to the current row by
    // reference, which holds because the request is finished within the same pass of the loop.
    fixture.on("GET", "/v1/mods/5/files", [&](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      res.set_content(c.body, "text/html");
    });
    auto r = platform_for(ModSource::Curseforge)->versions("5", std::nullopt, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().tag(), c.kind) << c.status;
    EXPECT_EQ(cleared, c.clears) << c.status;
  }
}

TEST_F(CatalogueClients, CurseForgeProjectSurvivesAFailedDescription) {
  auto mod = cf_mod(9);
  // The first screenshot has a plain http address and is dropped; only the https one reaches the
  // gallery.
  mod["screenshots"] = {{{"url", "http://plain"}}, {{"url", "https://s"}, {"title", "t"}}};
  fixture.serve_json("/v1/mods/9", {{"data", mod}});
  // The description is a second request next to the project record. Its failure costs only the
  // body text: the project is still returned, and this 403 does not clear the key.
  fixture.override_status("/v1/mods/9/description", 403);
  auto project = platform_for(ModSource::Curseforge)->project("9");
  ASSERT_TRUE(project) << project.error().debug();
  EXPECT_EQ(project->body_html, "");
  ASSERT_EQ(project->gallery.size(), 1u);
  EXPECT_EQ(project->gallery[0].url, "https://s");
  EXPECT_EQ(cleared, 0);
}

TEST_F(CatalogueClients, CurseForgeBatchesPostTheirIds) {
  fixture.on("POST", "/v1/mods", [](const httplib::Request& req, httplib::Response& res) {
    json data = json::array();
    const json asked = json::parse(req.body);
    // Reading each id as an int throws if it was sent as a string, so the handler also checks that
    // the ids are posted as JSON numbers.
    for (const auto& id : asked.at("modIds")) data.push_back(cf_mod(id.get<int>()));
    res.set_content(json{{"data", data}}.dump(), "application/json");
  });
  std::vector<std::string> ids;
  // 250 numeric ids go out as 100, 100 and 50. The "x" added after them is no CurseForge id and is
  // dropped without failing its batch, so the last post still holds 50.
  for (int i = 1; i <= 250; ++i) ids.push_back(std::to_string(i));
  ids.push_back("x");
  auto summaries = platform_for(ModSource::Curseforge)->summaries(ids);
  ASSERT_TRUE(summaries) << summaries.error().debug();
  EXPECT_EQ(summaries->size(), 250u);
  const auto posts = requests_to("/v1/mods");
  ASSERT_EQ(posts.size(), 3u);
  EXPECT_EQ(json::parse(posts[2].body)["modIds"].size(), 50u);
  EXPECT_EQ(posts[0].header("content-type"), "application/json");
}

TEST_F(CatalogueClients, HangarSearchPagesAndProjectsReadTheirMainPage) {
  std::atomic<int> calls{0};
  fixture.on("GET", "/api/v1/projects", [&](const httplib::Request& req, httplib::Response& res) {
    const int limit = std::stoi(req.get_param_value("limit"));
    // Returns 5 records where 20 are asked for, which ends the search below the requested page
    // size.
    const int count = ++calls == 3 ? 5 : limit;  // the third page comes back short
    json result = json::array();
    for (int i = 0; i < count; ++i)
      result.push_back({{"name", "n"},
                        {"namespace", {{"owner", "o"}, {"slug", "s" + std::to_string(i)}}},
                        {"stats", {{"downloads", 1}}}});
    res.set_content(json{{"pagination", {{"count", 77}, {"limit", limit}, {"offset", 0}}},
                         {"result", result}}
                        .dump(),
                    "application/json");
  });
  // 120 hits from offset 10 are fetched as 50 at 10, 50 at 60 and 20 at 110. With the short third
  // page that makes 50 + 50 + 5 = 105 hits. The total is the server's own count of 77, passed on
  // as it is even though more hits came back.
  const auto q = query_of(ModSource::Hangar, ContentKind::Plugin, "é", 120, 10);
  auto page = platform_for(ModSource::Hangar)->search(q);
  ASSERT_TRUE(page) << page.error().debug();
  EXPECT_EQ(page->total, 77u);
  EXPECT_EQ(page->hits.size(), 105u);
  const auto asked = requests_to("/api/v1/projects");
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].target,
            "/api/v1/projects?query=%C3%A9&platform=PAPER&sort=-downloads&limit=50&offset=10");
  EXPECT_EQ(asked[2].param("offset"), "110");
  EXPECT_EQ(asked[2].param("limit"), "20");

  // A null description must read as an empty summary instead of failing the whole project.
  fixture.serve_json("/api/v1/projects/s1", {{"name", "n"},
                                             {"namespace", {{"owner", "o"}, {"slug", "s1"}}},
                                             {"stats", {{"downloads", 1}}},
                                             {"description", nullptr}});
  fixture.serve_text("/api/v1/pages/main/s1", "  # Title\n\n");
  auto project = platform_for(ModSource::Hangar)->project("s1");
  ASSERT_TRUE(project) << project.error().debug();
  EXPECT_EQ(project->summary.summary, "");
  EXPECT_EQ(project->body_html, "<h1>Title</h1>\n");
  // A project without a main page is still a valid project, so a 404 there leaves only the body
  // empty.
  fixture.override_status("/api/v1/pages/main/s1", 404);
  project = platform_for(ModSource::Hangar)->project("s1");
  ASSERT_TRUE(project);
  EXPECT_EQ(project->body_html, "");
}

TEST_F(CatalogueClients, UnsupportedCataloguesRefuseWithoutAsking) {
  for (const auto source : {ModSource::Ftb, ModSource::Atlauncher, ModSource::VanillaTweaks}) {
    auto client = platform_for(source);
    auto r = client->search(query_of(source, ContentKind::Mod, "", 1, 0));
    ASSERT_FALSE(r);
    const auto* refused = r.error().get<v::ModsPlatformUnsupported>();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->platform, source);
    const std::vector<std::string> ids{"a"};
    // Summaries differ from search: an unsupported catalogue answers with an empty list and no
    // error.
    EXPECT_TRUE(client->summaries(ids)->empty());
    EXPECT_TRUE(client->changelog("a", "b", std::nullopt).error().get<v::ChangelogUnsupported>());
  }
  EXPECT_EQ(fixture.requests().size(), 0u);
}

}  // namespace
}  // namespace quarnel::mods

namespace quarnel::mods {
namespace {

// A null status leaves the field out of the record altogether instead of writing a JSON null.
json probe_version(const std::string& id, const char* status) {
  auto v = modrinth_version(id, id + ".jar");
  if (status) v["status"] = status;
  return v;
}

// Adds what the hash lookups need on top of the mapped hosts. Their answers are cached beyond a
// single test, so the game version gets a running number: the first test asks for "1.20.1-1", the
// next for "1.20.1-2", and neither sees the other's entries.
class HashLookup : public CatalogueClients {
 protected:
  const std::string base = "https://api.modrinth.com";
  std::string mc = "1.20.1-" + std::to_string(++serial);  // each test its own cache keys
  static inline int serial = 0;
};

TEST_F(HashLookup, AsksInSortedBatchesAndCachesWholeAnswers) {
  // Answers the question which build a file is. The key "AA0" comes back in upper case to check
  // that answers are matched regardless of case, and "aa1" is a draft, which must not show up as a
  // current build.
  fixture.on("POST", "/v2/version_files", [](const httplib::Request& req, httplib::Response& res) {
    json out = json::object();
    const json asked = json::parse(req.body);
    for (const auto& h : asked.at("hashes")) {
      const auto hash = h.get<std::string>();
      if (hash == "aa0") out["AA0"] = probe_version("cur", "listed");
      if (hash == "aa1") out[hash] = probe_version("draft", "draft");
    }
    res.set_content(out.dump(), "application/json");
  });
  // Answers which builds could replace a file. An archived build is accepted for "aa0", "aa1" gets
  // a listed and an unlisted one, and the other hashes get no entry at all.
  fixture.on("POST", "/v2/version_files/update_many",
             [](const httplib::Request& req, httplib::Response& res) {
               json out = json::object();
               const json asked = json::parse(req.body);
               for (const auto& h : asked.at("hashes")) {
                 const auto hash = h.get<std::string>();
                 if (hash == "aa0") out[hash] = json::array({probe_version("new", "archived")});
                 if (hash == "aa1")
                   out[hash] = json::array({probe_version("a", "listed"), probe_version("b", "unlisted")});
               }
               res.set_content(out.dump(), "application/json");
             });
  // Built in descending order with an upper-case duplicate of "aa0" at the end. Once lowered,
  // deduplicated and sorted, 250 hashes remain, which makes batches of 100, 100 and 50 for each of
  // the two endpoints, six requests in all.
  std::vector<std::string> hashes;
  for (int i = 249; i >= 0; --i) hashes.push_back("aa" + std::to_string(i));
  hashes.push_back("AA0");
  // The time is passed in, so expiry can be tested without waiting.
  const auto t = HashProbeClock::now();
  auto probe = modrinth_versions_by_hashes(base, hashes, mc, instances::LoaderKind::Vanilla, t);
  ASSERT_TRUE(probe);
  ASSERT_EQ(probe->current.size(), 1u);
  EXPECT_EQ(probe->current.at("aa0").version_id, "cur");
  EXPECT_EQ(probe->candidates.at("aa0").at(0).version_id, "new");
  // A missing entry and an empty one mean different things: "aa1" has no entry because its answer
  // can't be relied on, while "aa2" has an empty list because the server was asked and knew no
  // build.
  EXPECT_FALSE(probe->candidates.contains("aa1"));  // not exact
  EXPECT_TRUE(probe->candidates.at("aa2").empty());
  const auto identity = requests_to("/v2/version_files");
  const auto update = requests_to("/v2/version_files/update_many");
  ASSERT_EQ(identity.size(), 3u);
  ASSERT_EQ(update.size(), 3u);
  const auto first = json::parse(identity[0].body);
  EXPECT_EQ(first.at("hashes").size(), 100u);
  EXPECT_EQ(first.at("hashes").at(0), "aa0");
  EXPECT_EQ(first.at("algorithm"), "sha1");
  EXPECT_EQ(json::parse(update[2].body).at("hashes").size(), 50u);
  // The fixed text is 38 characters long and the first two of the game version, "1.", bring it to
  // 40. This pins the order of the fields as sent, which parsing the body would hide.
  EXPECT_EQ(update[0].body.substr(0, 40), R"({"algorithm":"sha1","game_versions":[")" + mc.substr(0, 2));
  EXPECT_EQ(json::parse(update[0].body).at("loaders"), json::array({"minecraft"}));

  // Answers live for 300 seconds. At 299 they come from the cache and the count stays at 6; at
  // exactly 300 they have expired and both endpoints are asked again in full, which makes 12.
  ASSERT_TRUE(modrinth_versions_by_hashes(base, hashes, mc, instances::LoaderKind::Vanilla, t + 299s));
  EXPECT_EQ(fixture.requests().size(), 6u);
  ASSERT_TRUE(modrinth_versions_by_hashes(base, hashes, mc, instances::LoaderKind::Vanilla, t + 300s));
  EXPECT_EQ(fixture.requests().size(), 12u);
}

TEST_F(HashLookup, AFailedPhaseCachesNothing) {
  fixture.serve_json("/v2/version_files", json::object());
  fixture.on("POST", "/v2/version_files", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{}", "application/json");
  });
  // The first endpoint succeeds and the second fails, so the lookup is stopped halfway with one
  // good answer already in hand.
  fixture.on("POST", "/v2/version_files/update_many",
             [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  diag::LogCapture log;
  const std::vector<std::string> one{"BB"};
  auto probe = modrinth_versions_by_hashes(base, one, mc, instances::LoaderKind::Fabric);
  ASSERT_FALSE(probe);
  EXPECT_EQ(probe.error(), HashProbeFailure::Unusable);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0], "[hash_probe] /v2/version_files/update_many: HTTP 404 \u2014 Unusable");
  // Well-formed JSON of the wrong shape, an object where a list of builds belongs, is as unusable
  // as the 404 before it.
  fixture.on("POST", "/v2/version_files/update_many", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"bb":{"not":"a list"}})", "application/json");
  });
  probe = modrinth_versions_by_hashes(base, one, mc, instances::LoaderKind::Fabric);
  ASSERT_FALSE(probe);
  EXPECT_EQ(probe.error(), HashProbeFailure::Unusable);
  // The second lookup asked the first endpoint again, although that one had answered well. Caching
  // its half alone would have hidden that the other half was not known.
  EXPECT_EQ(requests_to("/v2/version_files").size(), 2u);  // the first failure cached nothing
  // A 503 gives Unavailable, unlike the 404 and the malformed answer. This third lookup can only
  // see it because the second failure left nothing in the cache either.
  fixture.on("POST", "/v2/version_files", [](const httplib::Request&, httplib::Response& res) {
    res.status = 503;
  });
  probe = modrinth_versions_by_hashes(base, one, mc, instances::LoaderKind::Fabric);
  ASSERT_FALSE(probe);
  EXPECT_EQ(probe.error(), HashProbeFailure::Unavailable);
}

}  // namespace
}  // namespace quarnel::mods

namespace quarnel::mods {
namespace {

TEST_F(CatalogueClients, CommandsServeSummariesFromTheFileAndKeepProjectPages) {
  // Declared before the app, so the directory is there when the app starts using it as its data
  // root and is removed only after the app is gone.
  testing::TempDir dir;
  ipc::EventHub events;
  core::App app(data_root::DataRoot(dir.path()), events);
  auto project = json{{"id", "P1"},          {"slug", "p1"},         {"title", "One"},
                      {"description", "d"},  {"body", "*hi*"},       {"downloads", 4},
                      {"team", "t"},         {"categories", {"library"}}};
  fixture.serve_json("/v2/projects", json::array({project}));
  fixture.serve_json("/v2/project/P1", project);

  EXPECT_TRUE(mods_projects(app, ModSource::Modrinth, {})->empty());
  EXPECT_EQ(fixture.requests().size(), 0u);
  // The server knows only "P1". The result has an entry for each mention of it, so a repeated id
  // is answered twice, and the unknown id simply leaves no entry.
  auto first = mods_projects(app, ModSource::Modrinth, {"P1", "gone", "P1"});
  ASSERT_TRUE(first) << first.error().debug();
  ASSERT_EQ(first->size(), 2u);
  EXPECT_EQ(first->at(0).library, true);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "mods-cache" / "summaries.json"));
  ASSERT_TRUE(mods_projects(app, ModSource::Modrinth, {"P1"}));
  EXPECT_EQ(requests_to("/v2/projects").size(), 1u);  // fresh on disk: not asked again

  auto page = mods_project(ModSource::Modrinth, "P1");
  ASSERT_TRUE(page) << page.error().debug();
  EXPECT_EQ(page->body_html, "<p><em>hi</em></p>\n");
  // The page is served from memory: this command takes no app and so has no data root to read
  // from. One request covers both calls.
  ASSERT_TRUE(mods_project(ModSource::Modrinth, "P1"));
  EXPECT_EQ(requests_to("/v2/project/P1").size(), 1u);

  // The summaries file exists at this point, yet the size and the amount cleared are both zero, so
  // neither figure includes it.
  EXPECT_EQ(mods_cache_size_bytes(app), 0.0);
  EXPECT_EQ(mods_clear_cache(app), 0.0);
  // The list runs from the oldest ancestor to the core itself, the same order in which the plugin
  // search writes its categories. A core outside this family, such as Fabric, has no lineage and
  // gives an empty list.
  EXPECT_EQ(plugin_lineage_slugs(servers_runtime::ServerCore::Purpur),
            (std::vector<std::string>{"bukkit", "spigot", "paper", "purpur"}));
  EXPECT_TRUE(plugin_lineage_slugs(servers_runtime::ServerCore::Fabric).empty());
}

}  // namespace
}  // namespace quarnel::mods
