// The CurseForge modpack catalogue's requests against a local server that answers as CurseForge
// does: search, versions, overview, links, bulk lookups, staging and the file resolution.
#include <gtest/gtest.h>

#include <functional>

#include "mods/catalogues/key_store.hpp"
#include "mods/catalogues/platform.hpp"
#include "mods/modpack/cf_api/api.hpp"
#include "mods/modpack/cf_api/bulk.hpp"
#include "mods/modpack/cf_api/pack_requests.hpp"
#include "mods/modpack/cf_api/resolve_files.hpp"
#include "mods/modpack/source/curseforge.hpp"
#include "mods/modpack/source/stage.hpp"
#include "network/test_support.hpp"
#include "platform/credential_store.hpp"
#include "support/http_fixture.hpp"
#include "support/keyring_session.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::mods::modpack::cf_api {
namespace {

namespace v = error::variants;
using network::test::ScopedEnv;
using nlohmann::json;
using testing::HttpFixture;

// CurseForge on a local port; the user's key in a memory credential store.
class CurseForgePacks : public ::testing::Test {
 protected:
  // Declared first because the initialiser of `map` reads its address.
  HttpFixture fixture;
  // Sends both the API host and the file host to the local server, so the tests can use the real
  // addresses and see both kinds of request in one log.
  ScopedEnv map{network::kTestHostMapVar, "api.curseforge.com=" + fixture.base_url() +
                                              ",edge.forgecdn.net=" + fixture.base_url()};
  const std::string base = "https://api.curseforge.com";
  // Held by the test as well as handed to the platform layer, so a test can count the stored
  // entries directly.
  std::shared_ptr<platform::MemoryCredentialStore> store =
      std::make_shared<platform::MemoryCredentialStore>();
  std::shared_ptr<platform::CredentialStore> previous;

  // The memory store goes in first. Storing the key before the swap would write it into whichever
  // store was active before the test.
  void SetUp() override {
    previous = platform::set_credential_store(store);
    forget_curseforge_session_key();
    use_curseforge_key_store();
    ASSERT_TRUE(store_curseforge_key("k e y"));
  }
  // Detaches the key source and forgets the session key before the earlier store returns, so
  // nothing from this test carries over to the next.
  void TearDown() override {
    set_curseforge_key_source({});
    forget_curseforge_session_key();
    platform::set_credential_store(previous);
  }

  // Compares the path without its query and returns copies in order of arrival.
  std::vector<testing::RecordedRequest> requests_to(const std::string& path) const {
    std::vector<testing::RecordedRequest> out;
    for (auto& r : fixture.requests())
      if (r.path == path) out.push_back(r);
    return out;
  }
  void answer(const std::string& method, const std::string& path, int status, std::string body) {
    // The status and body are captured by value because the handler runs after this function has
    // returned. Tests call it again for the same path to change the reply.
    fixture.on(method, path, [status, body](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, "application/json");
    });
  }
};

// The smallest project the tests use. It leaves out the class, logo, authors and distribution
// flag, which tests add where they matter.
json cf_mod(std::uint32_t id) {
  return {{"id", id},
          {"slug", "p" + std::to_string(id)},
          {"name", "P"},
          {"summary", "s"},
          {"downloadCount", 10}};
}

// The search answers as many projects as asked for, or `short_at` fewer once.
TEST_F(CurseForgePacks, SearchAsksInChunksOfFiftyUntilAShortAnswer) {
  // Captured by reference, so each case changes the server's behaviour without registering a new
  // handler. When set, it is the size of each answer in that case, whatever was asked for.
  std::optional<std::uint32_t> short_of;
  fixture.on("GET", "/v1/mods/search", [&](const httplib::Request& req, httplib::Response& res) {
    std::uint32_t size = std::stoul(req.get_param_value("pageSize"));
    if (short_of) size = *short_of;
    json data = json::array();
    for (std::uint32_t i = 0; i < size; ++i) data.push_back(cf_mod(i + 1));
    res.set_content(json{{"data", data},
                         {"pagination", {{"index", 0}, {"pageSize", size}, {"totalCount", 777}}}}
                        .dump(),
                    "application/json");
  });
  struct Case {
    std::uint32_t page, page_size;
    std::optional<std::uint32_t> short_of;
    std::vector<std::pair<std::string, std::string>> asked;  // pageSize, index
    std::size_t hits;
    std::uint32_t offset;
  };
  // Page 2 of 120 starts at 240 and splits into 50, 50 and 20 at 240, 290 and 340. A page size of
  // 0 still asks for one project. In the last case 60 arrive for the first 50, so the next request
  // starts at 160 and asks for the remaining 40.
  const Case cases[] = {
      {2, 120, std::nullopt, {{"50", "240"}, {"50", "290"}, {"20", "340"}}, 120, 240},
      {0, 0, std::nullopt, {{"1", "0"}}, 1, 0},
      {0, 50, 30u, {{"50", "0"}}, 30, 0},
      {1, 100, 60u, {{"50", "100"}, {"40", "160"}}, 120, 100},  // a long answer is kept whole
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page_size);
    short_of = c.short_of;
    // The server's log runs on across the cases, so each case looks at the requests after this
    // mark.
    const auto before = fixture.requests().size();
    auto page = curseforge_pack_search(base, "", c.page, std::nullopt, std::nullopt,
                                       ModpackSort::Relevance, c.page_size);
    ASSERT_TRUE(page) << page.error().debug();
    const auto seen = fixture.requests();
    ASSERT_EQ(seen.size() - before, c.asked.size());
    for (std::size_t i = 0; i < c.asked.size(); ++i) {
      EXPECT_EQ(seen[before + i].param("pageSize"), c.asked[i].first);
      EXPECT_EQ(seen[before + i].param("index"), c.asked[i].second);
    }
    EXPECT_EQ(page->hits.size(), c.hits);
    // The total comes from the pagination block and not from the number of hits, which differs in
    // every case.
    EXPECT_EQ(page->total, 777u);
    EXPECT_EQ(page->offset, c.offset);
    // The limit repeats the caller's page size, even 0, where the request itself asked for 1.
    EXPECT_EQ(page->limit, c.page_size);
  }
}

TEST_F(CurseForgePacks, SearchQueriesCarryTheFiltersInTheirOrder) {
  answer("GET", "/v1/mods/search", 200, R"({"data":[]})");
  using instances::LoaderKind;
  struct Case {
    std::optional<std::string> version;
    std::optional<LoaderKind> loader;
    ModpackSort sort;
    std::string tail;
  };
  // Relevance adds no sort fields and Vanilla adds no loader filter. The remaining cases fix the
  // loader and sort codes that go into the query.
  const Case cases[] = {
      {std::nullopt, std::nullopt, ModpackSort::Relevance, ""},
      {"1.20.1", LoaderKind::NeoForge, ModpackSort::Downloads,
       "&gameVersion=1.20.1&modLoaderType=6&sortField=6&sortOrder=desc"},
      {std::nullopt, LoaderKind::Vanilla, ModpackSort::Newest, "&sortField=11&sortOrder=desc"},
      {std::nullopt, LoaderKind::Forge, ModpackSort::Updated,
       "&modLoaderType=1&sortField=3&sortOrder=desc"},
      {std::nullopt, LoaderKind::Fabric, ModpackSort::Relevance, "&modLoaderType=4"},
      {std::nullopt, LoaderKind::Quilt, ModpackSort::Relevance, "&modLoaderType=5"},
  };
  for (const auto& c : cases) {
    auto page = curseforge_pack_search(base, "all the mods", 0, c.version, c.loader, c.sort, 20);
    ASSERT_TRUE(page) << page.error().debug();
    // No pagination block: the total is what arrived.
    EXPECT_EQ(page->total, 0u);
    const auto sent = fixture.requests().back();
    // Comparing the whole target pins the order of the parameters as well as their values, and
    // shows that spaces in the search text become %20.
    EXPECT_EQ(sent.target,
              "/v1/mods/search?gameId=432&classId=4471&searchFilter=all%20the%20mods"
              "&pageSize=20&index=0" +
                  c.tail);
    EXPECT_EQ(sent.header("x-api-key"), "k e y");
  }
}

// Two projects differ in their optional parts, so the test shows how a value that is present, null
// or missing reaches the hit.
TEST_F(CurseForgePacks, HitsCarryTheProjectAsCurseForgeGivesIt) {
  json with_logo = cf_mod(12);
  with_logo["logo"] = {{"url", "https://media/l.png"}};
  // An explicit false must stay apart from the null of the second project: the first means
  // distribution is refused, the second comes out as unknown.
  with_logo["allowModDistribution"] = false;
  with_logo["authors"] = json::array({{{"name", "a"}}});
  json without_url = cf_mod(13);
  // A logo object without an address must read as no icon and not fail the search.
  without_url["logo"] = json::object();
  without_url["allowModDistribution"] = nullptr;
  answer("GET", "/v1/mods/search", 200, json{{"data", {with_logo, without_url}}}.dump());
  auto page =
      curseforge_pack_search(base, "", 0, std::nullopt, std::nullopt, ModpackSort::Relevance, 10);
  ASSERT_TRUE(page) << page.error().debug();
  ASSERT_EQ(page->hits.size(), 2u);
  // There is no pagination block in this answer, so the total falls back to the two hits that
  // arrived.
  EXPECT_EQ(page->total, 2u);
  // The whole hit is compared, so the fields that stay empty are fixed too. The author is one of
  // them although the project lists one.
  EXPECT_EQ(page->hits[0], (instances::ModpackHit{.project_id = "12",
                                                  .slug = "p12",
                                                  .title = "P",
                                                  .description = "s",
                                                  .icon_url = "https://media/l.png",
                                                  .downloads = 10,
                                                  .latest_mc_version = std::nullopt,
                                                  .supported_loaders = {},
                                                  .source = ModSource::Curseforge,
                                                  .distribution_allowed = false,
                                                  .author = std::nullopt}));
  EXPECT_EQ(page->hits[1].icon_url, std::nullopt);
  EXPECT_EQ(page->hits[1].distribution_allowed, std::nullopt);
}

TEST_F(CurseForgePacks, AFailedLaterRequestFailsTheWholeSearch) {
  int calls = 0;
  fixture.on("GET", "/v1/mods/search", [&](const httplib::Request&, httplib::Response& res) {
    // The second request fails after fifty good projects. A page of 100 needs two requests, so the
    // failure falls in the middle of the page.
    if (++calls == 2) {
      res.status = 500;
      return;
    }
    json data = json::array();
    for (std::uint32_t i = 0; i < 50; ++i) data.push_back(cf_mod(i + 1));
    res.set_content(json{{"data", data}}.dump(), "application/json");
  });
  auto page =
      curseforge_pack_search(base, "", 0, std::nullopt, std::nullopt, ModpackSort::Relevance, 100);
  ASSERT_FALSE(page);
  // Built from the last request seen, because the error has to name the address that failed and
  // not the first one.
  const std::string url = base + fixture.requests().back().target;
  EXPECT_EQ(page.error().debug(),
            Error(v::ModsNetwork{.url = url,
                                 .failure = {error::NetworkFailure::HttpStatus{500}},
                                 .details = "HTTP 500"})
                .debug());
  // Two calls in all: the failed request is not repeated.
  EXPECT_EQ(calls, 2);
}

TEST_F(CurseForgePacks, VersionsAreNewestFirstWithLoadersSplitOff) {
  // The dated files are neither first nor in date order, and two files carry no date, so the
  // expected order cannot come from leaving the list alone.
  const json files = {{{"id", 1},
                       {"displayName", "Old"},
                       {"fileName", "a.zip"},
                       {"fileDate", "2023-05-01T00:00:00Z"},
                       {"gameVersions", {"1.20.1", "Forge", "Client"}},
                       {"downloadUrl", nullptr}},
                      {{"id", 2}, {"displayName", "Undated"}, {"fileName", "b.zip"}},
                      {{"id", 3},
                       {"displayName", "New"},
                       {"fileName", "c.zip"},
                       {"fileDate", "2024-01-01T00:00:00Z"}},
                      {{"id", 4}, {"displayName", "Undated too"}, {"fileName", "d.zip"}}};
  answer("GET", "/v1/mods/77/files", 200, json{{"data", files}, {"pagination", nullptr}}.dump());
  auto versions = curseforge_pack_versions(base, "77");
  ASSERT_TRUE(versions) << versions.error().debug();
  std::vector<std::string> ids;
  for (const auto& e : *versions) ids.push_back(e.id);
  // 2024 comes before 2023, then the undated files 2 and 4 in the order in which they were sent.
  EXPECT_EQ(ids, (std::vector<std::string>{"3", "1", "2", "4"}));
  // "Forge" moves to the loaders in lower case, "Client" is dropped, and the file name serves as
  // the version number.
  EXPECT_EQ((*versions)[1], (ModpackVersionEntry{.id = "1",
                                                 .name = "Old",
                                                 .version_number = "a.zip",
                                                 .game_versions = {"1.20.1"},
                                                 .loaders = {"forge"},
                                                 .date_published = "2023-05-01T00:00:00Z"}));
  EXPECT_EQ((*versions)[2].date_published, "");
  EXPECT_EQ(fixture.requests().back().target, "/v1/mods/77/files?pageSize=50");
}

// Every way an answer fails, on the versions request; the key goes only for a real refusal.
TEST_F(CurseForgePacks, StatusesMapToTheirErrorsAndOnlyARefusalDropsTheKey) {
  // The network errors carry the full address, query included, so the expected value has to
  // contain the page size.
  const std::string url = base + "/v1/mods/77/files?pageSize=50";
  struct Case {
    int status;
    std::string body;
    Error expected;
    bool key_kept;
  };
  // Status 403 appears twice. With an HTML challenge page the service counts as unreachable and
  // the key stays, while with a JSON body it is a refusal and the key goes. The 204 passes the
  // status rule and then fails because there is nothing to decode.
  const Case cases[] = {
      {404, "{}", v::ModsNotFound{.platform = "curseforge"}, true},
      {500, "{}",
       v::ModsNetwork{
           .url = url, .failure = {error::NetworkFailure::HttpStatus{500}}, .details = "HTTP 500"},
       true},
      {503, "",
       v::ModsNetwork{
           .url = url, .failure = {error::NetworkFailure::HttpStatus{503}}, .details = "HTTP 503"},
       true},
      {403, "<!DOCTYPE html><title>Just a moment...</title>",
       v::ModsPlatformUnreachable{.url = url}, true},
      {204, "", v::ModsDecode{.platform = "curseforge", .details = ""}, true},
      {200, R"({"pagination":null})", v::ModsDecode{.platform = "curseforge", .details = ""}, true},
      {403, R"({"error":"forbidden"})", v::ModsPlatformAuth{.kind = error::ModsAuthKind::Invalid},
       false},
      {401, "{}", v::ModsPlatformAuth{.kind = error::ModsAuthKind::Invalid}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // Stored again for each case, since a refusal deletes it. The refusals come last, and the
    // check after the loop relies on the final case leaving no key.
    ASSERT_TRUE(store_curseforge_key("k e y"));
    answer("GET", "/v1/mods/77/files", c.status, c.body);
    auto versions = curseforge_pack_versions(base, "77");
    ASSERT_FALSE(versions);
    // The details of a decode error hold the parser's own text, so the kind and the platform are
    // compared instead of the whole error.
    if (c.expected.get<v::ModsDecode>()) {
      ASSERT_TRUE(versions.error().get<v::ModsDecode>()) << versions.error().debug();
      EXPECT_EQ(versions.error().get<v::ModsDecode>()->platform, "curseforge");
    } else {
      EXPECT_EQ(versions.error().debug(), c.expected.debug());
    }
    EXPECT_EQ(curseforge_key().has_value(), c.key_kept);
    // Looks into the store as well as asking for the key, so a deletion has to reach the stored
    // entry.
    EXPECT_EQ(store->size(), c.key_kept ? 1u : 0u);
  }
  // After a refusal the next call has no key and asks nothing.
  const auto before = fixture.requests().size();
  auto again = curseforge_pack_versions(base, "77");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().debug(),
            Error(v::ModsPlatformAuth{.kind = error::ModsAuthKind::Missing}).debug());
  // An unchanged log shows that the missing key was noticed before a request went out.
  EXPECT_EQ(fixture.requests().size(), before);
}

TEST_F(CurseForgePacks, NoKeyOrAKeyWithAControlCharacterSendsNothing) {
  struct Case {
    std::optional<std::string> key;
    error::ModsAuthKind kind;
  };
  // The last key holds U+0085 as the two bytes C2 85, a control character outside ASCII, so a
  // check of single bytes below 0x20 would miss it.
  const Case cases[] = {{std::nullopt, error::ModsAuthKind::Missing},
                        {"tab\tkey", error::ModsAuthKind::Invalid},
                        {"line\nfeed", error::ModsAuthKind::Invalid},
                        {"del\x7F", error::ModsAuthKind::Invalid},
                        {"c1\xC2\x85", error::ModsAuthKind::Invalid}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.key));
    // Replaces the key store with a source that returns the case's key as it is, so nothing on the
    // way through storage can alter or reject it first.
    set_curseforge_key_source({.current = [&] { return c.key; }, .clear = {}});
    const std::string expected = Error(v::ModsPlatformAuth{.kind = c.kind}).debug();
    // The calls return different result types. Each is wrapped to give the error or nothing, so
    // one loop can hold them all to the same expectation.
    const std::vector<std::function<std::optional<Error>()>> operations = {
        [&] {
          auto r = curseforge_pack_search(base, "", 0, std::nullopt, std::nullopt,
                                          ModpackSort::Relevance, 5);
          return r ? std::nullopt : std::optional<Error>(r.error());
        },
        [&] {
          auto r = curseforge_pack_versions(base, "1");
          return r ? std::nullopt : std::optional<Error>(r.error());
        },
        [&] {
          auto r = curseforge_pack_project(base, "1");
          return r ? std::nullopt : std::optional<Error>(r.error());
        },
        [&] {
          auto r = curseforge_pack_resolve(base, "slug");
          return r ? std::nullopt : std::optional<Error>(r.error());
        },
        [&] {
          auto r = curseforge_pack_file(base, "1", "2");
          return r ? std::nullopt : std::optional<Error>(r.error());
        },
        [&] {
          // This call takes its key as an argument and does not consult the key source.
          const std::uint64_t ids[] = {1};
          auto r = cf_get_files(base, ids, c.key);
          return r ? std::nullopt : std::optional<Error>(r.error());
        },
    };
    for (const auto& operation : operations) {
      const auto failure = operation();
      ASSERT_TRUE(failure);
      EXPECT_EQ(failure->debug(), expected);
    }
  }
  // Checked once at the end: five keys times six operations must leave the log empty.
  EXPECT_TRUE(fixture.requests().empty());
}

// An id goes into the path as one encoded segment; one that names no project is never sent, so
// it cannot move the keyed request to another endpoint.
TEST_F(CurseForgePacks, IdsStayOneSegmentAndEmptyOrDotIdsAreNotSent) {
  // Two dots would climb a folder and one would vanish from the path. An empty id would leave a
  // gap, and three dots fall under the same dots-only rule.
  for (const std::string id : {"", ".", "..", "..."}) {
    SCOPED_TRACE(id);
    const std::string expected = Error(v::ModsNotFound{.platform = "curseforge"}).debug();
    auto versions = curseforge_pack_versions(base, id);
    ASSERT_FALSE(versions);
    EXPECT_EQ(versions.error().debug(), expected);
    auto project = curseforge_pack_project(base, id);
    ASSERT_FALSE(project);
    EXPECT_EQ(project.error().debug(), expected);
    // A file request carries two ids, so the bad one is tried in each position with a harmless one
    // in the other.
    auto file = curseforge_pack_file(base, "1", id);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().debug(), expected);
    auto file_of = curseforge_pack_file(base, id, "1");
    ASSERT_FALSE(file_of);
    EXPECT_EQ(file_of.error().debug(), expected);
  }
  auto empty_ref = curseforge_pack_resolve(base, "");
  ASSERT_FALSE(empty_ref);
  // The kind alone is checked here, while the loop above compares the whole error.
  EXPECT_TRUE(empty_ref.error().get<v::ModsNotFound>()) << empty_ref.error().debug();
  EXPECT_TRUE(fixture.requests().empty());

  (void)curseforge_pack_versions(base, "../v1/x?y#z");
  (void)curseforge_pack_file(base, "a/b", "1 2");
  // The results of the two calls above are ignored because no answer is registered for them; what
  // counts is how their targets were written.
  const auto seen = fixture.requests();
  ASSERT_EQ(seen.size(), 2u);
  // The slash, question mark and hash are encoded, so they neither split the path nor start a
  // query or fragment. The dots stay as they are but are no longer a segment of their own.
  EXPECT_EQ(seen[0].target, "/v1/mods/..%2Fv1%2Fx%3Fy%23z/files?pageSize=50");
  EXPECT_EQ(seen[1].target, "/v1/mods/a%2Fb/files/1%202");
}

// The overview is built from two requests. The project request decides success, while the
// description can fail in several ways and merely leaves the body empty.
TEST_F(CurseForgePacks, AnOverviewKeepsHttpsShotsAndSurvivesItsDescription) {
  json mod = cf_mod(5);
  mod["screenshots"] = {{{"url", "https://media/1.png"}, {"title", "one"}},
                        {{"url", "http://media/2.png"}},
                        {{"url", "HTTPS://media/3.png"}},
                        {{"url", "https://media/4.png"}}};
  mod["links"] = {{"websiteUrl", "https://www.curseforge.com/minecraft/modpacks/p5"}};
  answer("GET", "/v1/mods/5", 200, json{{"data", mod}}.dump());
  struct Case {
    int status;
    std::string body;
    std::string html;
  };
  // The first case shows the cleaning: the onclick attribute goes, and the script element goes
  // together with its content. The others are a server error, a refusal and a body of the wrong
  // type.
  const Case cases[] = {
      {200, R"({"data":"<p onclick=\"x()\">Hi<script>bad()</script></p>"})", "<p>Hi</p>"},
      {500, R"({"data":"<p>x</p>"})", ""},
      {401, R"({"data":"<p>x</p>"})", ""},
      {200, R"({"data":5})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    answer("GET", "/v1/mods/5/description", c.status, c.body);
    auto project = curseforge_pack_project(base, "5");
    ASSERT_TRUE(project) << project.error().debug();
    // The empty string stands for each failed description, and the rest of the project must still
    // be complete.
    EXPECT_EQ(project->body_html, c.html);
    EXPECT_EQ(project->gallery, (std::vector<GalleryImage>{{"https://media/1.png", "one"},
                                                           {"https://media/4.png", std::nullopt}}));
    EXPECT_EQ(project->website_url, "https://www.curseforge.com/minecraft/modpacks/p5");
    // A refused description request leaves the key alone.
    EXPECT_EQ(curseforge_key(), "k e y");
    EXPECT_EQ(fixture.requests().back().header("x-api-key"), "k e y");
  }
  // The project request failing fails the overview; the description is not asked.
  answer("GET", "/v1/mods/5", 404, "{}");
  // Counted before the call, because the cases above have already asked for this description.
  const auto before = requests_to("/v1/mods/5/description").size();
  auto missing = curseforge_pack_project(base, "5");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().get<v::ModsNotFound>()) << missing.error().debug();
  EXPECT_EQ(requests_to("/v1/mods/5/description").size(), before);
}

TEST_F(CurseForgePacks, LinksResolveByIdOrSlugToModpacksOnly) {
  // The three projects differ in their class: the modpack class 4471, another class, and none at
  // all. A missing class is accepted, as the "98" case shows.
  json pack = cf_mod(12345);
  pack["classId"] = 4471;
  json mod = cf_mod(99);
  mod["classId"] = 6;
  json unclassed = cf_mod(98);
  answer("GET", "/v1/mods/12345", 200, json{{"data", pack}}.dump());
  answer("GET", "/v1/mods/99", 200, json{{"data", mod}}.dump());
  answer("GET", "/v1/mods/98", 200, json{{"data", unclassed}}.dump());
  answer("GET", "/v1/mods/404", 404, "{}");
  // The handler ignores the class filter in the query and returns an ordinary mod for "a-mod", so
  // the resolver has to check the class of the answer itself.
  fixture.on("GET", "/v1/mods/search", [&](const httplib::Request& req, httplib::Response& res) {
    const auto slug = req.get_param_value("slug");
    json data = json::array();
    if (slug == "12a") data.push_back(pack);
    if (slug == "a-mod") data.push_back(mod);
    res.set_content(json{{"data", data}}.dump(), "application/json");
  });
  struct Case {
    std::string ref;
    std::optional<std::string> project_id;
    std::string reason;
  };
  // All digits means a lookup by id. "12a" holds a letter and is searched as a slug, and it leads
  // to the same project. A missing id and a missing slug have their own wording.
  const Case cases[] = {
      {"12345", "12345", ""},
      {"12a", "12345", ""},
      {"98", "98", ""},
      {"404", std::nullopt, "CurseForge has no project '404'"},
      {"gone", std::nullopt, "CurseForge has no modpack with the slug 'gone'"},
      {"99", std::nullopt,
       "that CurseForge page is not a modpack (category 6) — only modpack links can be imported"},
      {"a-mod", std::nullopt,
       "that CurseForge page is not a modpack (category 6) — only modpack links can be imported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ref);
    auto hit = curseforge_pack_resolve(base, c.ref);
    if (c.project_id) {
      ASSERT_TRUE(hit) << hit.error().debug();
      EXPECT_EQ(hit->project_id, *c.project_id);
      EXPECT_EQ(hit->source, ModSource::Curseforge);
    } else {
      ASSERT_FALSE(hit);
      // The whole error is compared, so the reason shown to the user is fixed word for word.
      EXPECT_EQ(hit.error().debug(), Error(v::ImportUrlInvalid{.reason = c.reason}).debug());
    }
  }
  const auto searched = requests_to("/v1/mods/search");
  ASSERT_FALSE(searched.empty());
  // The first search belongs to "12a", although "12345" was resolved before it, so the id road
  // made no search.
  EXPECT_EQ(searched.front().target, "/v1/mods/search?gameId=432&classId=4471&slug=12a&pageSize=1");
  // A refused key on the id road is still a refusal, not a missing project.
  answer("GET", "/v1/mods/12345", 401, "{}");
  auto refused = curseforge_pack_resolve(base, "12345");
  ASSERT_FALSE(refused);
  // A 404 on this road turns into an import error, but a 401 must stay an authentication error so
  // that the user learns the key was refused.
  EXPECT_EQ(refused.error().debug(),
            Error(v::ModsPlatformAuth{.kind = error::ModsAuthKind::Invalid}).debug());
}

TEST_F(CurseForgePacks, APackFileWithoutAnAddressIsDistributionDisabled) {
  // The address is present but null, which is how the record shows that the file may not be
  // downloaded this way.
  answer("GET", "/v1/mods/5/files/6", 200,
         R"({"data":{"id":6,"displayName":"Pack 1.0","fileName":"p.zip","downloadUrl":null}})");
  auto file = curseforge_pack_file(base, "5", "6");
  ASSERT_FALSE(file);
  // The error names the pack by its display name and not by its file name.
  EXPECT_EQ(file.error().debug(),
            Error(v::ModpackCfDistributionDisabled{.pack_name = "Pack 1.0"}).debug());
  answer(
      "GET", "/v1/mods/5/files/6", 200,
      R"({"data":{"id":6,"displayName":"Pack 1.0","fileName":"p.zip","downloadUrl":"https://edge.forgecdn.net/files/1/2/p.zip"}})");
  auto listed = curseforge_pack_file(base, "5", "6");
  ASSERT_TRUE(listed) << listed.error().debug();
  // The same record with an address succeeds, and the address comes back unchanged.
  EXPECT_EQ(listed->downloadUrl, "https://edge.forgecdn.net/files/1/2/p.zip");
}

TEST_F(CurseForgePacks, FileLookupsGoInChunksOfAHundred) {
  fixture.on("POST", "/v1/mods/files", [](const httplib::Request& req, httplib::Response& res) {
    json data = json::array();
    const json asked = json::parse(req.body);
    // Echoes each id with an address made from it, so the number of entries found can be compared
    // with the number asked.
    for (const auto& id : asked.at("fileIds"))
      data.push_back({{"id", id}, {"downloadUrl", "https://edge/" + id.dump()}});
    res.set_content(json{{"data", data}}.dump(), "application/json");
  });
  struct Case {
    std::size_t ids;
    std::vector<std::size_t> chunks;
  };
  // The counts lie around the limit: 100 fits one request, 101 spills a single id into a second,
  // and 250 gives two full chunks and a half one.
  const Case cases[] = {{0, {}}, {100, {100}}, {101, {100, 1}}, {250, {100, 100, 50}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ids);
    std::vector<std::uint64_t> ids;
    // The ids start at 2 to the power of 32, so storing one in 32 bits would change its value and
    // the request body below would not match.
    for (std::size_t i = 0; i < c.ids; ++i) ids.push_back(4294967296u + i);
    const auto before = fixture.requests().size();
    auto found =
        cf_get_files(base, ids, c.ids == 0 ? std::nullopt : std::optional<std::string>("k e y"));
    ASSERT_TRUE(found) << found.error().debug();
    EXPECT_EQ(found->size(), c.ids);
    const auto seen = fixture.requests();
    ASSERT_EQ(seen.size() - before, c.chunks.size());
    // Runs on across the chunks, so the bodies taken together must hold each id once and in the
    // original order.
    std::size_t at = 0;
    for (std::size_t i = 0; i < c.chunks.size(); ++i) {
      const auto& r = seen[before + i];
      EXPECT_EQ(r.header("x-api-key"), "k e y");
      EXPECT_EQ(r.header("content-type"), "application/json");
      std::string body = "{\"fileIds\":[";
      for (std::size_t j = 0; j < c.chunks[i]; ++j, ++at)
        body += (j ? "," : "") + std::to_string(ids[at]);
      // Compared as text, so the body has to be compact JSON with the single key `fileIds`.
      EXPECT_EQ(r.body, body + "]}");
    }
  }
}

TEST_F(CurseForgePacks, FileLookupsTakeTheFirstShaOneAndTheLaterEntry) {
  answer("POST", "/v1/mods/files", 200, R"({"data":[
    {"id":1,"downloadUrl":"https://edge/A B.jar","hashes":[{"value":"ff","algo":2},
      {"value":"ABCDEF","algo":1},{"value":"111111","algo":1}]},
    {"id":2,"downloadUrl":null,"hashes":[{"value":"ee","algo":2}]},
    {"id":3},
    {"id":4,"hashes":[{"value":"","algo":1}]},
    {"id":3,"downloadUrl":"https://edge/later","hashes":[{"value":" Cc ","algo":1}]}]})");
  // Id 5 is asked for but not answered, so it must be absent from the result rather than present
  // with empty fields.
  const std::uint64_t ids[] = {1, 2, 3, 4, 5};
  auto found = cf_get_files(base, ids, "k");
  ASSERT_TRUE(found) << found.error().debug();
  // For id 1 the algo-2 hash is passed over and the first algo-1 hash wins. Id 3 takes its later
  // entry, whose hash is lower-cased but keeps its spaces. Id 4 keeps an empty hash, which is not
  // the same as the missing one of id 2.
  const std::map<std::uint64_t, CfFileSource> expected = {
      {1, {"https://edge/A B.jar", "abcdef"}},
      {2, {std::nullopt, std::nullopt}},
      {3, {"https://edge/later", " cc "}},
      {4, {std::nullopt, ""}},
  };
  EXPECT_EQ(*found, expected);
}

TEST_F(CurseForgePacks, AFailedLookupChunkFailsTheWholeLookup) {
  // One id repeated 150 times still needs two requests, because chunks count the ids as given and
  // not the distinct ones.
  std::vector<std::uint64_t> ids(150, 7);
  struct Case {
    int status;
    std::string body;
    std::string kind;
  };
  // The last two cases arrive with status 200 and fail on content: one entry lacks its id, and the
  // other answer has no `data` at all.
  const Case cases[] = {{502, "{}", "mods_network"},
                        {404, "{}", "mods_not_found"},
                        {200, R"({"data":[{"downloadUrl":null}]})", "mods_decode"},
                        {200, R"({})", "mods_decode"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    int calls = 0;
    fixture.on("POST", "/v1/mods/files", [&](const httplib::Request&, httplib::Response& res) {
      // The first chunk is answered properly, so a result that kept it would be a partial success,
      // which the test rules out.
      if (++calls == 2) {
        res.status = c.status;
        res.set_content(c.body, "application/json");
        return;
      }
      res.set_content(R"({"data":[{"id":7}]})", "application/json");
    });
    auto found = cf_get_files(base, ids, "k");
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().tag(), c.kind) << found.error().debug();
    EXPECT_EQ(calls, 2);
  }
}

// A folder that does not exist gives the same empty list as an empty one, so a check for leftovers
// holds whether or not the folder was created.
std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  if (!std::filesystem::exists(dir)) return out;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    out.push_back(entry.path().filename().string());
  return out;
}

TEST_F(CurseForgePacks, StagingDownloadsTheChosenFileWithoutTheKey) {
  testing::TempDir tmp;
  const auto dir = tmp.path() / "quarnel-test" / "modpack";
  // Builds the file record around an address, so the cases below differ in just the part they
  // test.
  const auto file_record = [](const std::string& url) {
    return json{
        {"data",
         {{"id", 6}, {"displayName", "Pack 1.0"}, {"fileName", "p.zip"}, {"downloadUrl", url}}}}
        .dump();
  };
  answer("GET", "/v1/mods/5/files/6", 200,
         file_record("https://edge.forgecdn.net/files/1/2/My Pack.zip"));
  // The length is given explicitly: four bytes of signature and nine of text make 13, and the
  // read-back below expects the same.
  fixture.serve_bytes("/files/1/2/My Pack.zip", std::string("PK\x05\x06zip bytes", 13));
  auto staged = curseforge_pack_stage(dir, base, "5", "6");
  ASSERT_TRUE(staged) << staged.error().debug();
  const std::filesystem::path path(*staged);
  EXPECT_EQ(path.parent_path(), dir);
  // The staged name has its own form and is not the pack's file name; it keeps the .zip extension.
  EXPECT_TRUE(is_staged_file_name(path.filename().string())) << *staged;
  EXPECT_EQ(path.extension(), ".zip");
  EXPECT_EQ(testing::read_file(path), std::string("PK\x05\x06zip bytes", 13));
  const auto fetched = fixture.requests().back();
  EXPECT_EQ(fetched.target, "/files/1/2/My%20Pack.zip");
  // An empty value means that the header was not sent. The key belongs to the API request, checked
  // on the next line, and must not reach the file host.
  EXPECT_EQ(fetched.header("x-api-key"), "");
  EXPECT_EQ(requests_to("/v1/mods/5/files/6").at(0).header("x-api-key"), "k e y");
  // Removed so that the folder is empty before the failing cases, which check that it stays so.
  std::filesystem::remove(path);

  struct Case {
    const char* what;
    std::string record;
    int download_status;
    Error expected;
  };
  const std::string gone = "https://edge.forgecdn.net/files/1/2/gone.zip";
  // The failures fall at different stages: the record has no address, the download answers 404,
  // the host is not on the list, or the record cannot be read.
  const Case cases[] = {
      {"distribution disabled",
       R"({"data":{"id":6,"displayName":"Pack 1.0","fileName":"p.zip","downloadUrl":null}})", 200,
       v::ModpackCfDistributionDisabled{.pack_name = "Pack 1.0"}},
      {"download answered 404", file_record(gone), 404,
       v::ModsNetwork{.url = gone,
                      .failure = {error::NetworkFailure::HttpStatus{404}},
                      .details = "HTTP 404"}},
      {"download off the allowed hosts", file_record("https://files.example.org/p.zip"), 200,
       v::HostNotAllowed{.url = "https://files.example.org/p.zip"}},
      {"file unknown", "{}", 200, v::ModsDecode{.platform = "curseforge", .details = ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    answer("GET", "/v1/mods/5/files/6", 200, c.record);
    // Affects one address, so it is harmless in the cases that never ask for gone.zip.
    fixture.override_status("/files/1/2/gone.zip", c.download_status);
    auto failed = curseforge_pack_stage(dir, base, "5", "6");
    ASSERT_FALSE(failed);
    if (c.expected.get<v::ModsDecode>()) {
      EXPECT_TRUE(failed.error().get<v::ModsDecode>()) << failed.error().debug();
    } else {
      EXPECT_EQ(failed.error().debug(), c.expected.debug());
    }
    // Checked after each failure, so that a failed download cannot leave a partial file behind.
    EXPECT_EQ(names_in(dir), std::vector<std::string>{});
  }
  // No key: nothing is asked and nothing staged.
  set_curseforge_key_source({});
  // This call goes through the source object and a data root of its own, not through the function
  // used above, so the key check is covered on that road too.
  const auto before = fixture.requests().size();
  auto keyless = curseforge_pack_source(ModpackEndpoints{})
                     ->stage(data_root::DataRoot(tmp.path() / "root"), "5", "6");
  ASSERT_FALSE(keyless);
  EXPECT_EQ(keyless.error().debug(),
            Error(v::ModsPlatformAuth{.kind = error::ModsAuthKind::Missing}).debug());
  EXPECT_EQ(fixture.requests().size(), before);
}

// The capabilities describe the source itself, so having no key must not change them.
TEST(CurseForgePackSource, NeedsAKeyAndFiltersAndExportsEvenWithoutOne) {
  set_curseforge_key_source({});
  const auto source = curseforge_pack_source(ModpackEndpoints{});
  EXPECT_EQ(
      source->caps(),
      (SourceCaps{.needs_api_key = true, .supports_server_filter = true, .can_export = true}));
}

// Builds a file as a pack names it. The version id holds the CurseForge file id, and an empty
// address marks the file as still to be resolved.
ModpackFile cf_entry(std::string project, std::string file, std::string sha1,
                     std::string url = "") {
  return ModpackFile{.project_id = std::move(project),
                     .version_id = std::move(file),
                     .name = "Mod " + project,
                     .filename = project + ".jar",
                     .install_path = "mods/" + project + ".jar",
                     .sha1 = std::move(sha1),
                     .md5 = std::nullopt,
                     .url = std::move(url),
                     .size = 12,
                     .env_client = EnvSupport::Required,
                     .source = ModSource::Curseforge};
}

// The expected record for a file that could not be resolved. The checksum is passed separately
// because it may come from the answer and not from the file.
ModpackUnresolvable given_up(UnresolvableReason reason, const ModpackFile& file,
                             std::optional<std::string> sha1) {
  return ModpackUnresolvable{
      .reason = reason,
      .mod_name = file.name,
      .manual_action_url = "https://www.curseforge.com/projects/" + file.project_id,
      .filename = file.filename,
      .size = file.size,
      .sha1 = std::move(sha1),
      .project_id = file.project_id};
}

class CurseForgeFileResolution : public CurseForgePacks {
 protected:
  ModpackEndpoints endpoints;
  // An entry that existed before the resolution. It must survive unchanged and stay in front of
  // the new ones.
  ModpackUnresolvable earlier{.reason = UnresolvableReason::UnsafePath,
                              .mod_name = "bad",
                              .manual_action_url = "",
                              .filename = "bad.jar",
                              .size = 1,
                              .sha1 = std::nullopt,
                              .project_id = std::nullopt};
  // Has no address, just like a pending file, but comes from another catalogue, so the resolver
  // must leave it alone.
  ModpackFile modrinth = [] {
    auto f = cf_entry("m", "v", "aa", "");
    f.source = ModSource::Modrinth;
    return f;
  }();
  // A CurseForge file that already has an address. It is not pending, and its empty checksum must
  // not turn it into a failure.
  ModpackFile addressed = cf_entry("1", "1", "", "https://edge.forgecdn.net/files/1/1/a.jar");
  ModpackSummary summary_of(std::vector<ModpackFile> files) const {
    ModpackSummary s;
    // The pack format is deliberately not CurseForge's own here, so files have to be chosen by
    // their own source.
    s.format = ModpackFormat::Ftb;
    s.files = std::move(files);
    s.unresolvable = {earlier};
    return s;
  }
};

TEST_F(CurseForgeFileResolution, EachPendingFileEndsResolvedOrOnceUnresolvable) {
  answer("POST", "/v1/mods/files", 200, R"({"data":[
    {"id":101,"downloadUrl":"https://edge.forgecdn.net/a","hashes":[{"value":"ABC","algo":1}]},
    {"id":102,"downloadUrl":"https://edge.forgecdn.net/b","hashes":[{"value":"bbb","algo":1}]},
    {"id":103,"downloadUrl":"https://edge.forgecdn.net/c","hashes":[{"value":"md5","algo":2}]},
    {"id":104,"downloadUrl":null,"hashes":[{"value":"DD","algo":1}]},
    {"id":105,"downloadUrl":null,"hashes":[{"value":"ee","algo":1}]},
    {"id":107,"downloadUrl":"https://edge.forgecdn.net/g","hashes":[]}]})");
  // From here on each file stands for one outcome. "x1" is not a number and cannot be asked for,
  // "+101" reads as 101 and so repeats the first id, and 106 is missing from the answer.
  const auto fresh = cf_entry("20", "101", "");
  const auto own_sha = cf_entry("30", "102", "own");
  const auto no_sha = cf_entry("40", "103", "");
  const auto disabled = cf_entry("50", "104", "");
  const auto disabled_own = cf_entry("60", "105", "pp");
  const auto unreadable = cf_entry("70", "x1", "");
  const auto twin = cf_entry("80", "+101", "");
  const auto unknown = cf_entry("90", "106", "");
  const auto blank_sha = cf_entry("95", "107", " ");
  auto summary = summary_of({modrinth, addressed, fresh, own_sha, no_sha, disabled, disabled_own,
                             unreadable, twin, unknown, blank_sha});
  resolve_curseforge_files(summary, endpoints, "k e y");

  // Takes its file by value, so the pending originals stay unchanged for the comparison of the
  // failures.
  auto resolved = [](ModpackFile f, std::string url, std::string sha1) {
    f.url = std::move(url);
    f.sha1 = std::move(sha1);
    return f;
  };
  // Resolved files keep their places in the list. The pack's own checksum "own" wins over the
  // "bbb" of the answer, while a file without one takes the answer's hash in lower case.
  EXPECT_EQ(summary.files,
            (std::vector<ModpackFile>{modrinth, addressed,
                                      resolved(fresh, "https://edge.forgecdn.net/a", "abc"),
                                      resolved(own_sha, "https://edge.forgecdn.net/b", "own"),
                                      resolved(twin, "https://edge.forgecdn.net/a", "abc")}));
  using R = UnresolvableReason;
  // The new failures follow the earlier entry in reverse order of the files, from 95 back to 40. A
  // blank checksum counts as missing but is still reported as it stood, and a disabled file shows
  // the answer's hash when it has none of its own.
  EXPECT_EQ(summary.unresolvable, (std::vector<ModpackUnresolvable>{
                                      earlier, given_up(R::MissingChecksum, blank_sha, " "),
                                      given_up(R::DistributionDisabled, unknown, std::nullopt),
                                      given_up(R::DistributionDisabled, unreadable, std::nullopt),
                                      given_up(R::DistributionDisabled, disabled_own, "pp"),
                                      given_up(R::DistributionDisabled, disabled, "dd"),
                                      given_up(R::MissingChecksum, no_sha, std::nullopt)}));
  const auto sent = requests_to("/v1/mods/files");
  ASSERT_EQ(sent.size(), 1u);
  // Ids go out in file order, with 101 twice for the twin. The unreadable id and the two files
  // that were not pending are left out.
  EXPECT_EQ(sent[0].body, R"({"fileIds":[101,102,103,104,105,101,106,107]})");
}

TEST_F(CurseForgeFileResolution, WithoutAKeyOrAnAnswerEveryPendingFileIsHostNotAllowed) {
  struct Case {
    const char* what;
    std::optional<std::string> key;
    int status;
    std::size_t requests;
  };
  // The first two keys fail the check, so no request is made and the status has no effect. The
  // other three ask once and fail on the answer.
  const Case cases[] = {{"no key", std::nullopt, 200, 0},
                        {"a key with a tab", "k\tey", 200, 0},
                        {"refused", "k", 403, 1},
                        {"server error", "k", 500, 1},
                        {"undecodable", "k", 200, 1}};
  const auto second = cf_entry("2", "22", "");
  const auto fifth = cf_entry("5", "55", "ab");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The entry has no id, so even the case with status 200 cannot be decoded.
    answer("POST", "/v1/mods/files", c.status, R"({"data":[{"downloadUrl":"x"}]})");
    const auto before = fixture.requests().size();
    // Pending files stand between ones that stay, so taking them out must not shift or drop a
    // neighbour.
    auto summary = summary_of({modrinth, addressed, second, modrinth, addressed, fifth});
    resolve_curseforge_files(summary, endpoints, c.key);
    EXPECT_EQ(fixture.requests().size() - before, c.requests);
    EXPECT_EQ(summary.files, (std::vector<ModpackFile>{modrinth, addressed, modrinth, addressed}));
    // The fifth file comes before the second because failures are added from the end of the list.
    EXPECT_EQ(summary.unresolvable,
              (std::vector<ModpackUnresolvable>{
                  earlier, given_up(UnresolvableReason::HostNotAllowed, fifth, "ab"),
                  given_up(UnresolvableReason::HostNotAllowed, second, std::nullopt)}));
  }
  // Nothing pending: untouched, without a key and without a request.
  auto untouched = summary_of({modrinth, addressed});
  // Compared as a whole afterwards, so the earlier failure entry is covered as well as the files.
  const auto copy = untouched;
  const auto before = fixture.requests().size();
  resolve_curseforge_files(untouched, endpoints, std::nullopt);
  EXPECT_EQ(untouched, copy);
  EXPECT_EQ(fixture.requests().size(), before);
}

// The real credential store: a refused key is gone from the keyring, a challenge page keeps it.
TEST(CurseForgePacksKeyring, ARefusalDeletesTheStoredKeyAndAChallengePageKeepsIt) {
  auto& session = testing::shared_keyring_session();
  // Needs a working keyring session; without one the test stops here and shows the session's own
  // explanation.
  ASSERT_TRUE(session.ready()) << session.problem();
  HttpFixture fixture;
  ScopedEnv map{network::kTestHostMapVar, "api.curseforge.com=" + fixture.base_url()};
  forget_curseforge_session_key();
  use_curseforge_key_store();
  struct Case {
    int status;
    std::string body;
    bool kept;
  };
  // The case that keeps the key runs first. The refusal then deletes the key stored again for the
  // second round.
  for (const Case& c :
       {Case{403, "<html><body>Attention Required! | Cloudflare</body></html>", true},
        Case{401, R"({"error":"invalid key"})", false}}) {
    SCOPED_TRACE(c.status);
    ASSERT_TRUE(store_curseforge_key("keyring-key"));
    // Registered anew in each round because the handler refers to the current case.
    fixture.on("GET", "/v1/mods/search", [&](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      res.set_content(c.body, "text/html");
    });
    auto page = curseforge_pack_search("https://api.curseforge.com", "", 0, std::nullopt,
                                       std::nullopt, ModpackSort::Relevance, 5);
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error().tag(), c.kept ? "mods_platform_unreachable" : "mods_platform_auth");
    // Reads the keyring directly, so a key remembered for the session cannot hide whether the
    // stored entry is gone.
    auto stored = platform::read_secret(kCurseForgeKeyService, kCurseForgeKeyUser);
    ASSERT_TRUE(stored) << stored.error().debug();
    EXPECT_EQ(stored->has_value(), c.kept);
    // With the session copy forgotten, the lookup on the next line has to go back to the keyring.
    forget_curseforge_session_key();
    EXPECT_EQ(curseforge_key().has_value(), c.kept);
  }
  // The last case has already deleted the key, so this also expects deleting a missing entry to
  // succeed.
  EXPECT_TRUE(platform::delete_secret(kCurseForgeKeyService, kCurseForgeKeyUser));
  set_curseforge_key_source({});
  forget_curseforge_session_key();
}

}  // namespace
}  // namespace quarnel::mods::modpack::cf_api
