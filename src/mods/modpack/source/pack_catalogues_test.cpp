// The FTB and ATLauncher pack catalogues: how their answers read, the requests they send to a
// local server answering as the catalogues do, and how packs become hits, versions and details.
#include <gtest/gtest.h>

#include "diag/log_capture.hpp"
#include "mods/catalogues/html.hpp"
#include "mods/modpack/catalogue_reads.hpp"
#include "mods/modpack/source/atlauncher.hpp"
#include "mods/modpack/source/ftb.hpp"
#include "network/test_support.hpp"
#include "support/http_fixture.hpp"

namespace quarnel::mods::modpack {
namespace {

namespace v = error::variants;
using instances::LoaderKind;
using network::test::ScopedEnv;
using nlohmann::json;
using testing::HttpFixture;

constexpr const char* kFtbApi = "https://api.feed-the-beast.com/v1/modpacks";
constexpr const char* kAtlApi = "https://api.atlauncher.com";
constexpr const char* kAtlMirror = "https://download.nodecdn.net/containers/atl";
constexpr const char* kCfApi = "https://api.curseforge.com";

// Whether `body` reads as T; on failure, whether the message holds `needle`.
template <class T>
void expect_read(const std::string& body, const char* needle) {
  auto value = read_answer<T>(body);
  if (needle == nullptr) {
    EXPECT_TRUE(value) << body << " -> " << (value ? "" : value.error());
  } else {
    ASSERT_FALSE(value) << body;
    EXPECT_NE(value.error().find(needle), std::string::npos) << body << " -> " << value.error();
  }
}

TEST(FtbRecords, ReadingRules) {
  const struct {
    const char* body;
    const char* failure;  // none: reads
  } packs[] = {
      {"{}", nullptr},
      {R"({"name":"A","extra":{"any":[1,null]}})", nullptr},
      {R"({"name":null})", "invalid type"},
      {R"({"name":"a","name":"b"})", "duplicate field `name`"},
      {R"({"installs":-1})", "invalid value"},
      {R"({"installs":2.5})", "invalid type"},
      {R"({"installs":7})", nullptr},
      {R"({"versions":[{"updated":-86401}]})", nullptr},
      {R"({"versions":[{"targets":[{"name":3}]}]})", "invalid type"},
      {R"({"art":[{"url":"https://x"},{"type":null}]})", "invalid type"},
      {R"({} x)", "trailing"},
  };
  for (const auto& c : packs) expect_read<FtbPackDetail>(c.body, c.failure);

  const struct {
    const char* body;
    const char* failure;
  } manifests[] = {
      {"{}", nullptr},
      {R"({"files":[{"curseforge":null}]})", nullptr},
      {R"({"files":[{"curseforge":5}]})", "invalid type"},
      {R"({"files":[{"curseforge":{"project":1,"file":-2}}]})", "invalid value"},
      {R"({"files":[{"size":1024.0},{"size":-3e2}]})", nullptr},
      {R"({"files":[{"serveronly":"yes"}]})", "invalid type"},
  };
  for (const auto& c : manifests) expect_read<FtbVersion>(c.body, c.failure);

  auto manifest = read_answer<FtbVersion>(R"({"files":[{"size":1024},{"size":1024.0}]})");
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->files[0].size, 1024.0);
  EXPECT_EQ(manifest->files[1].size, 1024.0);
  EXPECT_FALSE(read_answer<FtbVersion>(R"({"files":[{}]})")->files[0].curseforge);
}

TEST(AtlRecords, ReadingRules) {
  const struct {
    const char* body;
    const char* failure;
  } lists[] = {
      {"{}", nullptr},
      {R"({"data":[{"websiteURL":null,"versions":[{"published":-5}]}]})", nullptr},
      {R"({"data":[{"name":null}]})", "invalid type"},
      {R"({"data":[3]})", "struct AtlPack"},
      {R"({"data":[{"versions":[{"published":1.5}]}]})", "invalid type"},
  };
  for (const auto& c : lists) expect_read<AtlPacksResp>(c.body, c.failure);

  const struct {
    const char* body;
    const char* failure;
  } configs[] = {
      {R"({"loader":null,"mods":[{}]})", nullptr},
      {R"({"loader":{"type":"fabric","metadata":null}})", nullptr},
      {R"({"mods":[{"filesize":null}]})", "invalid type"},
      {R"({"mods":[{"curseForgeProjectId":-1}]})", "invalid value"},
      {R"({"mods":[{"md5":"a","md5":"b"}]})", "duplicate field `md5`"},
      {R"({"mods":[{"filesize":-12.5}]})", nullptr},
      {R"({"mods":["x"]})", "struct AtlMod"},
  };
  for (const auto& c : configs) expect_read<AtlConfigs>(c.body, c.failure);

  auto read = read_answer<AtlConfigs>(R"({"mods":[{"filesize":12345}]})");
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->mods[0].client);
  EXPECT_FALSE(read->mods[0].optional);
  EXPECT_EQ(read->mods[0].filesize, 12345.0);
}

TEST(PackCatalogueReads, DatesAndInstallPaths) {
  const struct {
    std::int64_t seconds;
    const char* text;
  } dates[] = {
      {1700000000, "2023-11-14T22:13:20+00:00"},
      {0, "1970-01-01T00:00:00+00:00"},
      {-86401, "1969-12-30T23:59:59+00:00"},
      {253402300799, "9999-12-31T23:59:59+00:00"},
      {253402300800, ""},
      {std::numeric_limits<std::int64_t>::min(), ""},
  };
  for (const auto& d : dates) EXPECT_EQ(unix_seconds_rfc3339(d.seconds), d.text) << d.seconds;

  const struct {
    const char* path;
    bool unsafe;
  } paths[] = {
      {"mods/a.jar", false},       {"a.jar", false},         {"mods/./sub/a.jar", false},
      {"config//a.jar", false},    {"", true},               {"/mods/a.jar", true},
      {"../mods/a.jar", true},     {"mods/../../a.jar", true}, {"C:/x/a.jar", true},
      {"mods\\a.jar", true},       {"./a.jar", true},        {"mods/..", true},
  };
  for (const auto& p : paths) EXPECT_EQ(is_unsafe_install_path(p.path), p.unsafe) << p.path;

  for (const char* id : {"", ".", "..", "..."}) EXPECT_FALSE(is_usable_path_id(id)) << id;
  for (const char* id : {"a", ".a", "a..", "1"}) EXPECT_TRUE(is_usable_path_id(id)) << id;
}

json ftb_version_ref(std::uint64_t id, std::int64_t updated, json targets) {
  return {{"id", id}, {"name", "v" + std::to_string(id)}, {"updated", updated},
          {"targets", std::move(targets)}};
}
json game(const char* version) {
  return {{"type", "game"}, {"name", "minecraft"}, {"version", version}};
}
json loader(const char* name, const char* version = "1") {
  return {{"type", "modloader"}, {"name", name}, {"version", version}};
}

TEST(FtbMapping, HitsProjectsAndVersions) {
  auto read = [](const json& j) { return read_answer<FtbPackDetail>(j.dump()).value(); };

  const auto empty = ftb_hit_from_pack(9, read(json::object()));
  EXPECT_EQ(empty, (instances::ModpackHit{.project_id = "9",
                                          .slug = "9",
                                          .source = ModSource::Ftb}));

  const auto pack = read({{"name", "Pack"},
                          {"synopsis", "short"},
                          {"installs", 12},
                          {"authors", {{{"name", "Ann"}}, {{"name", "Bob"}}}},
                          {"art",
                           {{{"url", "http://plain/a.png"}, {"type", "logo"}},
                            {{"url", "https://img/sq.png"}, {"type", "square"}},
                            {{"url", "javascript:alert(1)"}, {"type", "splash"}}}},
                          {"versions",
                           {ftb_version_ref(1, 100, {game("1.19.2"), loader("forge")}),
                            ftb_version_ref(2, 300, {loader("other"), game("1.20.1"),
                                                     game("1.20"), loader("neoforge")}),
                            ftb_version_ref(3, 300, {game("1.21"), loader("forge"),
                                                     loader("quilt")})}},
                          {"links",
                           {{{"type", "website"}, {"link", "http://plain.example"}},
                            {{"type", "source"}, {"link", "https://src.example"}},
                            {{"type", "website"}, {"link", "https://site.example"}}}}});
  const auto hit = ftb_hit_from_pack(4, pack);
  EXPECT_EQ(hit.icon_url, "https://img/sq.png");
  EXPECT_EQ(hit.downloads, 12.0);
  EXPECT_EQ(hit.latest_mc_version, "1.21");  // the later of two equal "updated"
  EXPECT_EQ(hit.supported_loaders,
            (std::vector{LoaderKind::Forge, LoaderKind::NeoForge, LoaderKind::Quilt}));
  EXPECT_EQ(hit.author, "Ann");
  EXPECT_EQ(hit.title, "Pack");
  EXPECT_EQ(hit.description, "short");

  // Any game target of any version counts, not only each version's first.
  EXPECT_TRUE(ftb_matches_game_version(pack, "1.20"));
  EXPECT_TRUE(ftb_matches_game_version(pack, "1.19.2"));
  EXPECT_FALSE(ftb_matches_game_version(pack, "1.20.2"));
  EXPECT_FALSE(ftb_matches_game_version(
      read({{"versions", json::array({ftb_version_ref(
                               1, 0, json::array({{{"type", "game"}, {"name", "Minecraft"},
                                                   {"version", "1.20.1"}}}))})}}),
      "1.20.1"));

  // Without square art the first image is the icon, but only a web address is ever loaded.
  EXPECT_EQ(ftb_hit_from_pack(1, read({{"art", json::array({{{"url", "http://p/i.png"}}})}})).icon_url,
            "http://p/i.png");
  EXPECT_EQ(ftb_hit_from_pack(1, read({{"art", json::array({{{"url", "file:///etc/passwd"}}})}})).icon_url,
            std::nullopt);

  const auto project = ftb_project_from_pack(pack);
  EXPECT_EQ(project.body_html, "<p>short</p>\n");  // no description: the synopsis
  EXPECT_EQ(project.gallery, (std::vector<GalleryImage>{{"https://img/sq.png", std::nullopt}}));
  EXPECT_EQ(project.website_url, "https://site.example");
  EXPECT_EQ(ftb_project_from_pack(read({{"description", " "}, {"synopsis", "s"}})).body_html,
            render_markdown_html(" "));

  EXPECT_EQ(ftb_version_entry(read_answer<FtbVersionRef>(
                                  ftb_version_ref(7, -86401, {loader("other"), game("1.20"),
                                                              game("1.20"), loader("forge")})
                                      .dump())
                                  .value()),
            (ModpackVersionEntry{.id = "7",
                                 .name = "v7",
                                 .version_number = "v7",
                                 .game_versions = {"1.20", "1.20"},
                                 .loaders = {"other", "forge"},
                                 .date_published = "1969-12-30T23:59:59+00:00"}));
}

class PackCatalogues : public ::testing::Test {
 protected:
  HttpFixture ftb;
  HttpFixture atl;
  HttpFixture mirror;
  ScopedEnv map{network::kTestHostMapVar,
                "api.feed-the-beast.com=" + ftb.base_url() + ",api.atlauncher.com=" +
                    atl.base_url() + ",download.nodecdn.net=" + mirror.base_url()};
  FtbPackSource ftb_source{FtbBases{kFtbApi, kCfApi}};
  AtlPackSource atl_source{AtlBases{kAtlApi, kAtlMirror, kCfApi}};

  void serve_ftb_pack(std::uint64_t id, json pack) {
    ftb.serve_json("/v1/modpacks/public/modpack/" + std::to_string(id), pack);
  }
  std::vector<std::string> ftb_targets() const {
    std::vector<std::string> out;
    for (const auto& r : ftb.requests()) out.push_back(r.target);
    return out;
  }
};

TEST_F(PackCatalogues, FtbSearchRequestsAndPaging) {
  ftb.serve_json("/v1/modpacks/public/modpack/popular/installs/200", {{"packs", {1, 2, 3, 4, 5}}});
  ftb.serve_json("/v1/modpacks/public/modpack/search/200", {{"packs", {5}}});
  for (int id = 1; id <= 5; ++id) {
    serve_ftb_pack(id, {{"name", "P" + std::to_string(id)},
                        {"versions", {ftb_version_ref(1, 0, {game("1.20.1"), loader("forge")})}}});
  }

  auto page = ftb_source.search("  ", 1, std::nullopt, std::nullopt, ModpackSort::Newest, 2);
  ASSERT_TRUE(page) << page.error().message();
  EXPECT_EQ(ftb_targets(), (std::vector<std::string>{
                               "/v1/modpacks/public/modpack/popular/installs/200",
                               "/v1/modpacks/public/modpack/3", "/v1/modpacks/public/modpack/4"}));
  EXPECT_EQ(page->total, 5u);
  EXPECT_EQ(page->offset, 2u);
  EXPECT_EQ(page->limit, 2u);
  ASSERT_EQ(page->hits.size(), 2u);
  EXPECT_EQ(page->hits[0].project_id, "3");
  EXPECT_EQ(page->hits[1].title, "P4");
  for (const auto& r : ftb.requests()) {
    EXPECT_EQ(r.header("user-agent"), kCatalogueUserAgent);
  }

  auto past = ftb_source.search("", 3, std::nullopt, std::nullopt, ModpackSort::Relevance, 2);
  ASSERT_TRUE(past);
  EXPECT_TRUE(past->hits.empty());
  EXPECT_EQ(past->total, 5u);
  EXPECT_EQ(ftb.requests().size(), 4u);  // the list only

  // The term is the query untrimmed; a loader filter drops hits only after every fetch.
  auto filtered =
      ftb_source.search(" stone ", 0, "1.20.1", LoaderKind::Quilt, ModpackSort::Relevance, 20);
  ASSERT_TRUE(filtered);
  EXPECT_EQ(ftb.requests()[4].target, "/v1/modpacks/public/modpack/search/200?term=%20stone%20");
  EXPECT_EQ(ftb.requests()[5].target, "/v1/modpacks/public/modpack/5");
  EXPECT_TRUE(filtered->hits.empty());
  EXPECT_EQ(filtered->total, 1u);
}

TEST_F(PackCatalogues, FtbSearchSkipsPacksThatFailAndFiltersByGameVersion) {
  ftb.serve_json("/v1/modpacks/public/modpack/popular/installs/200", {{"packs", {1, 2, 3, 1}}});
  serve_ftb_pack(1, {{"versions", json::array({ftb_version_ref(1, 0, json::array({game("1.20.1")}))})}});
  ftb.serve_text("/v1/modpacks/public/modpack/2", "{\"name\":", "application/json");
  serve_ftb_pack(3, {{"versions", json::array({ftb_version_ref(1, 0, json::array({game("1.20")}))})}});
  diag::LogCapture log;

  auto page = ftb_source.search("", 0, "1.20.1", std::nullopt, ModpackSort::Relevance, 10);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->total, 4u);  // as listed, repeats counted
  ASSERT_EQ(page->hits.size(), 2u);
  EXPECT_EQ(page->hits[0].project_id, "1");
  EXPECT_EQ(page->hits[1].project_id, "1");
  std::vector<std::string> skipped;
  for (const auto& line : log.lines())
    if (line.find("[ftb] skipping pack") != std::string::npos) skipped.push_back(line);
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_TRUE(skipped[0].starts_with("[ftb] skipping pack 2: Unexpected response from ftb: "))
      << skipped[0];

  // A pack answering 404 is skipped too; a list answering 404 fails the search.
  auto missing = ftb_source.search("", 1, std::nullopt, std::nullopt, ModpackSort::Relevance, 1);
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->hits.empty());
  ftb.override_status("/v1/modpacks/public/modpack/popular/installs/200", 404);
  auto failed = ftb_source.search("", 0, std::nullopt, std::nullopt, ModpackSort::Relevance, 1);
  ASSERT_FALSE(failed);
  const auto* net = failed.error().get<v::ModsNetwork>();
  ASSERT_NE(net, nullptr);
  EXPECT_EQ(net->url, std::string(kFtbApi) + "/public/modpack/popular/installs/200");
  EXPECT_EQ(net->details, "HTTP 404");
}

TEST_F(PackCatalogues, FtbIdsAreReadBeforeAnyRequest) {
  serve_ftb_pack(7, {{"versions", json::array({ftb_version_ref(3, 1700000000, json::array({game("1.20.1")}))})}});
  for (const char* bad : {"abc", "4 2", "-7", "", "+", " 7", "18446744073709551616"}) {
    auto versions = ftb_source.versions(bad);
    ASSERT_FALSE(versions) << bad;
    const auto* invalid = versions.error().get<v::ModpackManifestInvalid>();
    ASSERT_NE(invalid, nullptr) << bad;
    EXPECT_EQ(invalid->format, "ftb");
    EXPECT_EQ(invalid->details, "non-numeric pack id");
    EXPECT_FALSE(ftb_source.project(bad)) << bad;
  }
  EXPECT_TRUE(ftb.requests().empty());

  for (const char* good : {"+7", "0007"}) {
    auto versions = ftb_source.versions(good);
    ASSERT_TRUE(versions) << good;
    ASSERT_EQ(versions->size(), 1u);
    EXPECT_EQ((*versions)[0].date_published, "2023-11-14T22:13:20+00:00");
  }
  EXPECT_EQ(ftb.request_count("/v1/modpacks/public/modpack/7"), 2u);

  auto link = ftb_source.resolve("7");
  ASSERT_FALSE(link);
  ASSERT_NE(link.error().get<v::ImportUrlUnsupportedSource>(), nullptr);
  EXPECT_EQ(link.error().get<v::ImportUrlUnsupportedSource>()->platform, "FTB");
  EXPECT_EQ(ftb.requests().size(), 2u);
  EXPECT_EQ(ftb_source.caps(), (SourceCaps{false, false, false}));
}

json atl_pack(const std::string& name, const std::string& safe, json versions,
              const char* type = "public") {
  return {{"id", 1},   {"name", name},        {"safeName", safe},
          {"type", type}, {"description", "d " + name}, {"versions", std::move(versions)}};
}
json atl_version(const char* version, const char* mc, std::int64_t published = 0) {
  return {{"version", version}, {"minecraft", mc}, {"published", published}};
}

TEST_F(PackCatalogues, AtlSearchFiltersSortsAndPages) {
  json data = json::array();
  data.push_back(atl_pack("cobble", "Cobble", json::array({atl_version("1", "1.20.1")})));
  data.push_back(atl_pack("Beta Pack", "Beta", {atl_version("2", "1.19"), atl_version("1", "1.20.1")}));
  data.push_back(atl_pack("apple", "Apple", json::array({atl_version("1", "1.18")})));
  data.push_back(atl_pack("Hidden", "Hidden", json::array({atl_version("1", "1.20.1")}), "private"));
  data.push_back(atl_pack("Empty", "Empty", json::array()));
  data.push_back(atl_pack("Äpfel", "Aepfel", json::array({atl_version("1", "1.20.1")})));
  atl.serve_json("/v1/packs/full/all", {{"data", data}});

  auto titles = [&](const std::string& q, std::optional<std::string> mc,
                    std::optional<LoaderKind> loader = std::nullopt,
                    ModpackSort sort = ModpackSort::Relevance) {
    auto page = atl_source.search(q, 0, mc, loader, sort, 20);
    EXPECT_TRUE(page);
    std::vector<std::string> out;
    for (const auto& hit : page->hits) out.push_back(hit.title);
    return out;
  };
  EXPECT_EQ(titles(" ", std::nullopt), (std::vector<std::string>{"apple", "Beta Pack", "cobble", "Äpfel"}));
  EXPECT_EQ(titles(" PACK ", std::nullopt), (std::vector<std::string>{"Beta Pack"}));
  EXPECT_EQ(titles("ä", std::nullopt), (std::vector<std::string>{}));
  EXPECT_EQ(titles("Ä", std::nullopt), (std::vector<std::string>{"Äpfel"}));
  // Any version's game version counts; the hit still names the first version's.
  EXPECT_EQ(titles("", "1.20.1"), (std::vector<std::string>{"Beta Pack", "cobble", "Äpfel"}));
  EXPECT_EQ(titles("", "1.20.1", LoaderKind::Forge, ModpackSort::Downloads),
            titles("", "1.20.1"));

  auto page = atl_source.search("beta", 0, std::nullopt, std::nullopt, ModpackSort::Relevance, 20);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->hits.size(), 1u);
  EXPECT_EQ(page->hits[0], (instances::ModpackHit{.project_id = "Beta",
                                                  .slug = "Beta",
                                                  .title = "Beta Pack",
                                                  .description = "d Beta Pack",
                                                  .latest_mc_version = "1.19",
                                                  .source = ModSource::Atlauncher}));

  json many = json::array();
  for (int i = 0; i < 45; ++i)
    many.push_back(atl_pack(fmt::format("p{:02}", i), fmt::format("s{}", i), json::array({atl_version("1", "1")})));
  atl.serve_json("/v1/packs/full/all", {{"data", many}});
  auto last = atl_source.search("", 2, std::nullopt, std::nullopt, ModpackSort::Relevance, 20);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->hits.size(), 5u);
  EXPECT_EQ(last->hits.front().title, "p40");
  EXPECT_EQ((std::tuple{last->total, last->offset, last->limit}), (std::tuple{45u, 40u, 20u}));
  auto beyond = atl_source.search("", 3, std::nullopt, std::nullopt, ModpackSort::Relevance, 20);
  ASSERT_TRUE(beyond);
  EXPECT_TRUE(beyond->hits.empty());
  EXPECT_EQ(beyond->total, 45u);
  for (const auto& r : atl.requests()) EXPECT_EQ(r.target, "/v1/packs/full/all");
}

TEST_F(PackCatalogues, AtlVersionsProjectAndMissingPacks) {
  json hidden = atl_pack("Hidden", "Hidden", {atl_version("2.0", "1.20.1", 1700000000),
                                              atl_version("1.0", "1.19", 0)},
                         "private");
  hidden["description"] = "**bold**";
  hidden["websiteURL"] = "javascript:alert(1)";
  json plain = atl_pack("Plain", "Plain", json::array());
  plain["description"] = "";
  plain["websiteURL"] = "http://plain.example";
  atl.serve_json("/v1/packs/full/all", {{"data", {hidden, plain}}});

  auto versions = atl_source.versions("Hidden");
  ASSERT_TRUE(versions);
  ASSERT_EQ(versions->size(), 2u);
  EXPECT_EQ((*versions)[0], (ModpackVersionEntry{.id = "2.0",
                                                 .name = "2.0",
                                                 .version_number = "2.0",
                                                 .game_versions = {"1.20.1"},
                                                 .loaders = {},
                                                 .date_published = "2023-11-14T22:13:20+00:00"}));
  EXPECT_EQ((*versions)[1].date_published, "1970-01-01T00:00:00+00:00");

  auto project = atl_source.project("Hidden");
  ASSERT_TRUE(project);
  EXPECT_EQ(project->body_html, "<p><strong>bold</strong></p>\n");
  EXPECT_TRUE(project->gallery.empty());
  EXPECT_EQ(project->website_url, std::nullopt);  // never a script address to open
  auto plain_project = atl_source.project("Plain");
  ASSERT_TRUE(plain_project);
  EXPECT_EQ(plain_project->body_html, "");
  EXPECT_EQ(plain_project->website_url, "http://plain.example");

  for (const char* id : {"hidden", "Hidden ", ""}) {
    auto missing = atl_source.versions(id);
    ASSERT_FALSE(missing) << id;
    const auto* invalid = missing.error().get<v::ModpackManifestInvalid>();
    ASSERT_NE(invalid, nullptr);
    EXPECT_EQ(invalid->format, "atlauncher");
    EXPECT_EQ(invalid->details, std::string("pack not found: ") + id);
  }

  atl.serve_text("/v1/packs/full/all", R"({"data":[{"name":1}]})", "application/json");
  auto broken = atl_source.project("Hidden");
  ASSERT_FALSE(broken);
  ASSERT_NE(broken.error().get<v::ModsDecode>(), nullptr);
  EXPECT_EQ(broken.error().get<v::ModsDecode>()->platform, "atlauncher");

  const auto before = atl.requests().size();
  auto link = atl_source.resolve("https://atlauncher.com/pack/Hidden");
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().get<v::ImportUrlUnsupportedSource>()->platform, "ATLauncher");
  EXPECT_EQ(atl.requests().size(), before);
}

}  // namespace
}  // namespace quarnel::mods::modpack
