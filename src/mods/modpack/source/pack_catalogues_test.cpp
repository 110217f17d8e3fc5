// The FTB and ATLauncher pack catalogues: how their answers read, the requests they send to a
// local server answering as the catalogues do, and how packs become hits, versions and details.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "diag/log_capture.hpp"
#include "mods/catalogues/platform.hpp"
#include "mods/catalogues/html.hpp"
#include "mods/modpack/catalogue_reads.hpp"
#include "mods/modpack/source/atlauncher.hpp"
#include "mods/modpack/source/ftb.hpp"
#include "network/test_support.hpp"
#include "mods/modpack/source/stage.hpp"
#include "support/http_fixture.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::mods::modpack {
namespace {

namespace v = error::variants;
using instances::LoaderKind;
using network::test::ScopedEnv;
using nlohmann::json;
using testing::HttpFixture;

// The real API address. Requests reach the local server through the host map, yet errors still
// name this address, so it is needed where a failed list's url is compared.
constexpr const char* kFtbApi = "https://api.feed-the-beast.com/v1/modpacks";

// Whether `body` reads as T; on failure, whether the message holds `needle`.
template <class T>
void expect_read(const std::string& body, const char* needle) {
  // A null needle means the body must read. Otherwise reading must fail and the message must
  // contain the needle, so cases pin down a fragment rather than the full wording.
  auto value = read_answer<T>(body);
  if (needle == nullptr) {
    EXPECT_TRUE(value) << body << " -> " << (value ? "" : value.error());
  } else {
    // Stops here on an unexpected success, because the next line asks for an error that would not
    // exist. ASSERT returns only from this helper, so the caller's loop goes on to its other
    // cases.
    ASSERT_FALSE(value) << body;
    EXPECT_NE(value.error().find(needle), std::string::npos) << body << " -> " << value.error();
  }
}

// Absent fields take defaults and unknown ones are ignored, but a field that is present must have
// its own type: null is no string, a repeated key is refused, and text after the closing brace
// fails. Counts are unsigned, so -1 is an invalid value while 2.5 is an invalid type. Times are
// signed, so -86401 reads.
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

  // Here null is allowed for curseforge, where it means no reference, while a number in its place
  // is a type error. Sizes are floating point and may be whole, fractional or negative, unlike the
  // unsigned project and file ids, where -2 is refused.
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

  // A size written 1024 and one written 1024.0 must give the same double, since a catalogue may
  // send either form.
  auto manifest = read_answer<FtbVersion>(R"({"files":[{"size":1024},{"size":1024.0}]})");
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->files[0].size, 1024.0);
  EXPECT_EQ(manifest->files[1].size, 1024.0);
  EXPECT_FALSE(read_answer<FtbVersion>(R"({"files":[{}]})")->files[0].curseforge);
}

// Nullability differs by field: websiteURL and loader may be null, name and filesize may not. A
// wrong list element is reported by the record it should have been, so the needles are struct
// names. published takes -5 but not 1.5, because it is a signed whole number.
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

  // A mod that says nothing about itself counts as needed by the client and not optional. Both
  // defaults matter to the mapping, which drops mods with client false or optional true; other
  // defaults would silently empty a pack.
  auto read = read_answer<AtlConfigs>(R"({"mods":[{"filesize":12345}]})");
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->mods[0].client);
  EXPECT_FALSE(read->mods[0].optional);
  EXPECT_EQ(read->mods[0].filesize, 12345.0);
}

// Times outside what four-digit years can show give an empty string instead of failing.
// 253402300799 is the last second of 9999 and still formats, and one second more gives nothing.
// Negative times count back from the epoch: -86401 is one day and one second earlier, so 23:59:59
// on 30 December 1969.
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

  // Only relative paths with forward slashes pass. A dot segment or doubled slash inside the path
  // is accepted, but a leading dot, a parent segment anywhere, a drive letter, a backslash or an
  // empty path is refused. The mapping therefore has to strip a leading ./ before it asks.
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

  // An id made only of dots, or an empty one, cannot name a folder of its own. Dots beside another
  // character are fine, so .a and a.. pass.
  for (const char* id : {"", ".", "..", "..."}) EXPECT_FALSE(is_usable_path_id(id)) << id;
  for (const char* id : {"a", ".a", "a..", "1"}) EXPECT_TRUE(is_usable_path_id(id)) << id;
}

// Builds one entry of a pack's version list. The name is derived from the id, so id 7 is called v7
// and expectations can tell the two fields apart.
json ftb_version_ref(std::uint64_t id, std::int64_t updated, json targets) {
  return {{"id", id}, {"name", "v" + std::to_string(id)}, {"updated", updated},
          {"targets", std::move(targets)}};
}
json game(const char* version) {
  return {{"type", "game"}, {"name", "minecraft"}, {"version", version}};
}
// The loader version defaults to 1 because most callers test only which loader is named.
json loader(const char* name, const char* version = "1") {
  return {{"type", "modloader"}, {"name", name}, {"version", version}};
}

TEST(FtbMapping, HitsProjectsAndVersions) {
  // Goes through text rather than filling the record by hand, so the mapping sees exactly what the
  // reading rules let through. value() throws on a body that does not read, which fails the test
  // at once.
  auto read = [](const json& j) { return read_answer<FtbPackDetail>(j.dump()).value(); };

  // With an empty record the id can only come from the argument, and it serves as both project id
  // and slug. Everything else must keep its default.
  const auto empty = ftb_hit_from_pack(9, read(json::object()));
  EXPECT_EQ(empty, (instances::ModpackHit{.project_id = "9",
                                          .slug = "9",
                                          .source = ModSource::Ftb}));

  // Each list holds decoys. The square image is not first, the art includes a plain http and a
  // script address, one loader name is unknown, two versions share the newest time, and the wanted
  // website comes after a plain http one and a source link.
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
  // Loaders are gathered over all versions: forge occurs in versions 1 and 3 but is listed once,
  // and other is dropped because it matches no LoaderKind.
  EXPECT_EQ(hit.supported_loaders,
            (std::vector{LoaderKind::Forge, LoaderKind::NeoForge, LoaderKind::Quilt}));
  // A hit has room for one author, so Ann is kept and Bob is left out.
  EXPECT_EQ(hit.author, "Ann");
  EXPECT_EQ(hit.title, "Pack");
  EXPECT_EQ(hit.description, "short");

  // Any game target of any version counts, not only each version's first.
  EXPECT_TRUE(ftb_matches_game_version(pack, "1.20"));
  EXPECT_TRUE(ftb_matches_game_version(pack, "1.19.2"));
  EXPECT_FALSE(ftb_matches_game_version(pack, "1.20.2"));
  // The target name is compared with case: Minecraft with a capital is not the game target, so its
  // 1.20.1 does not count.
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

  // The project view is stricter about images than the icon is. Of the three only the square https
  // one stays in the gallery, while a lone http image can still be an icon, as shown above.
  const auto project = ftb_project_from_pack(pack);
  EXPECT_EQ(project.body_html, "<p>short</p>\n");  // no description: the synopsis
  EXPECT_EQ(project.gallery, (std::vector<GalleryImage>{{"https://img/sq.png", std::nullopt}}));
  EXPECT_EQ(project.website_url, "https://site.example");
  // A description holding one blank still counts as a description, so it is rendered as it stands
  // and the synopsis s is not used in its place.
  EXPECT_EQ(ftb_project_from_pack(read({{"description", " "}, {"synopsis", "s"}})).body_html,
            render_markdown_html(" "));

  // A version entry keeps what a hit tidies away: the repeated 1.20 stays twice and the unknown
  // loader name other is passed on as text. The single name from the catalogue fills both name and
  // version_number.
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

// Runs the two sources against local servers standing in for the catalogues and the download
// mirror. Each test registers the answers it needs and then checks results and recorded requests
// alike.
class PackCatalogues : public ::testing::Test {
 protected:
  HttpFixture ftb;
  HttpFixture atl;
  HttpFixture mirror;
  // Members are built in the order they are declared, so the servers must come before the map,
  // which needs their base addresses. The sources follow it so that they are never built without
  // the redirection in place.
  ScopedEnv map{network::kTestHostMapVar,
                "api.feed-the-beast.com=" + ftb.base_url() + ",api.atlauncher.com=" +
                    atl.base_url() + ",download.nodecdn.net=" + mirror.base_url()};
  FtbPackSource ftb_source{ModpackEndpoints{}};
  AtlPackSource atl_source{ModpackEndpoints{}};

  void serve_ftb_pack(std::uint64_t id, json pack) {
    ftb.serve_json("/v1/modpacks/public/modpack/" + std::to_string(id), pack);
  }
  // Targets in the order the server received them, so a comparison checks the number and sequence
  // of requests as well as their paths.
  std::vector<std::string> ftb_targets() const {
    std::vector<std::string> out;
    for (const auto& r : ftb.requests()) out.push_back(r.target);
    return out;
  }
};

// A search is one request for a list of ids and then one per pack on the wanted page. Pages count
// from 0, so page 1 with limit 2 starts at offset 2 and fetches only ids 3 and 4 of the five.
TEST_F(PackCatalogues, FtbSearchRequestsAndPaging) {
  ftb.serve_json("/v1/modpacks/public/modpack/popular/installs/200", {{"packs", {1, 2, 3, 4, 5}}});
  ftb.serve_json("/v1/modpacks/public/modpack/search/200", {{"packs", {5}}});
  for (int id = 1; id <= 5; ++id) {
    serve_ftb_pack(id, {{"name", "P" + std::to_string(id)},
                        {"versions", {ftb_version_ref(1, 0, {game("1.20.1"), loader("forge")})}}});
  }

  // A query of blanks is treated as no query and uses the popular list. Newest asks for that same
  // list, so the sort order does not change the request.
  auto page = ftb_source.search("  ", 1, std::nullopt, std::nullopt, ModpackSort::Newest, 2);
  ASSERT_TRUE(page) << page.error().message();
  EXPECT_EQ(ftb_targets(), (std::vector<std::string>{
                               "/v1/modpacks/public/modpack/popular/installs/200",
                               "/v1/modpacks/public/modpack/3", "/v1/modpacks/public/modpack/4"}));
  // The total is the length of the id list, not the number of packs fetched, which is why two hits
  // can report five.
  EXPECT_EQ(page->total, 5u);
  EXPECT_EQ(page->offset, 2u);
  EXPECT_EQ(page->limit, 2u);
  ASSERT_EQ(page->hits.size(), 2u);
  EXPECT_EQ(page->hits[0].project_id, "3");
  EXPECT_EQ(page->hits[1].title, "P4");
  for (const auto& r : ftb.requests()) {
    EXPECT_EQ(r.header("user-agent"), kCatalogueUserAgent);
  }

  // Page 3 with limit 2 starts at offset 6, past the five ids. That is an empty page with the true
  // total, not an error, and only the list is asked for: three earlier requests plus one.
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
  // The total is taken before filtering. Pack 5 supports only forge, so the quilt filter leaves no
  // hits, yet the list still counted one.
  EXPECT_EQ(filtered->total, 1u);
}

// One bad pack must not spoil a page. Pack 2 answers with cut-off JSON and is logged and left out,
// and pack 3 reads well but offers 1.20, which is not 1.20.1.
TEST_F(PackCatalogues, FtbSearchSkipsPacksThatFailAndFiltersByGameVersion) {
  ftb.serve_json("/v1/modpacks/public/modpack/popular/installs/200", {{"packs", {1, 2, 3, 1}}});
  // The one-element lists are spelled out with json::array because braces around a single json
  // value may be taken as a copy of that value instead of a list, depending on the compiler.
  serve_ftb_pack(1, {{"versions", json::array({ftb_version_ref(1, 0, json::array({game("1.20.1")}))})}});
  ftb.serve_text("/v1/modpacks/public/modpack/2", "{\"name\":", "application/json");
  serve_ftb_pack(3, {{"versions", json::array({ftb_version_ref(1, 0, json::array({game("1.20")}))})}});
  // Must exist before the search, since it can only hold lines written while it is capturing.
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
  // Only the unreadable pack is reported. Pack 3 was filtered out, which is an ordinary result and
  // leaves no such line.
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_TRUE(skipped[0].starts_with("[ftb] skipping pack 2: Unexpected response from ftb: "))
      << skipped[0];

  // A pack answering 404 is skipped too; a list answering 404 fails the search.
  auto missing = ftb_source.search("", 1, std::nullopt, std::nullopt, ModpackSort::Relevance, 1);
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->hits.empty());
  // Makes the list itself fail. Without it there are no ids to go on, so the search returns an
  // error instead of skipping anything.
  ftb.override_status("/v1/modpacks/public/modpack/popular/installs/200", 404);
  auto failed = ftb_source.search("", 0, std::nullopt, std::nullopt, ModpackSort::Relevance, 1);
  ASSERT_FALSE(failed);
  const auto* net = failed.error().get<v::ModsNetwork>();
  ASSERT_NE(net, nullptr);
  EXPECT_EQ(net->url, std::string(kFtbApi) + "/public/modpack/popular/installs/200");
  EXPECT_EQ(net->details, "HTTP 404");
}

// Ids are parsed as unsigned 64-bit numbers before anything is sent. The last bad one is 2 to the
// power 64, one more than fits. Blanks are not trimmed and a lone plus sign has no digits, so both
// are refused.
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
  // Neither versions nor project may have reached the server for any of the bad ids.
  EXPECT_TRUE(ftb.requests().empty());

  // A leading plus or leading zeros are accepted, and the request uses the parsed number. Both
  // forms therefore ask for pack 7, and the count of two below shows that the second call fetched
  // it again.
  for (const char* good : {"+7", "0007"}) {
    auto versions = ftb_source.versions(good);
    ASSERT_TRUE(versions) << good;
    ASSERT_EQ(versions->size(), 1u);
    EXPECT_EQ((*versions)[0].date_published, "2023-11-14T22:13:20+00:00");
  }
  EXPECT_EQ(ftb.request_count("/v1/modpacks/public/modpack/7"), 2u);

  // This source takes no links at all, even for an id it could fetch. The refusal is made locally,
  // so the request count stays at two.
  auto link = ftb_source.resolve("7");
  ASSERT_FALSE(link);
  ASSERT_NE(link.error().get<v::ImportUrlUnsupportedSource>(), nullptr);
  EXPECT_EQ(link.error().get<v::ImportUrlUnsupportedSource>()->platform, "FTB");
  EXPECT_EQ(ftb.requests().size(), 2u);
  EXPECT_EQ(ftb_source.caps(), (SourceCaps{false, false, false}));
}

// Every pack gets id 1, so a lookup by number could not tell them apart: safeName is the key. The
// display name differs from it in several tests to show which one is used where.
json atl_pack(const std::string& name, const std::string& safe, json versions,
              const char* type = "public") {
  return {{"id", 1},   {"name", name},        {"safeName", safe},
          {"type", type}, {"description", "d " + name}, {"versions", std::move(versions)}};
}
json atl_version(const char* version, const char* mc, std::int64_t published = 0) {
  return {{"version", version}, {"minecraft", mc}, {"published", published}};
}

// The whole catalogue arrives in one answer, and searching, filtering, sorting and paging happen
// on this side. Hidden is left out because it is not public, and Empty because it has no versions.
TEST_F(PackCatalogues, AtlSearchFiltersSortsAndPages) {
  json data = json::array();
  data.push_back(atl_pack("cobble", "Cobble", json::array({atl_version("1", "1.20.1")})));
  data.push_back(atl_pack("Beta Pack", "Beta", {atl_version("2", "1.19"), atl_version("1", "1.20.1")}));
  data.push_back(atl_pack("apple", "Apple", json::array({atl_version("1", "1.18")})));
  data.push_back(atl_pack("Hidden", "Hidden", json::array({atl_version("1", "1.20.1")}), "private"));
  data.push_back(atl_pack("Empty", "Empty", json::array()));
  data.push_back(atl_pack("Äpfel", "Aepfel", json::array({atl_version("1", "1.20.1")})));
  atl.serve_json("/v1/packs/full/all", {{"data", data}});

  // Runs one search for the first page and returns just the titles in order, so each expectation
  // covers both which packs match and how they are sorted.
  auto titles = [&](const std::string& q, std::optional<std::string> mc,
                    std::optional<LoaderKind> loader = std::nullopt,
                    ModpackSort sort = ModpackSort::Relevance) {
    auto page = atl_source.search(q, 0, mc, loader, sort, 20);
    EXPECT_TRUE(page);
    std::vector<std::string> out;
    for (const auto& hit : page->hits) out.push_back(hit.title);
    return out;
  };
  // Sorting ignores case for ASCII letters, so apple comes before Beta Pack. Äpfel comes last
  // because its first letter starts with a byte above every ASCII one.
  EXPECT_EQ(titles(" ", std::nullopt), (std::vector<std::string>{"apple", "Beta Pack", "cobble", "Äpfel"}));
  // The query is trimmed and compared without regard to ASCII case. Untrimmed, the trailing blank
  // would keep it from matching Beta Pack.
  EXPECT_EQ(titles(" PACK ", std::nullopt), (std::vector<std::string>{"Beta Pack"}));
  // Case is folded only for ASCII, so a small ä does not find the capital one, while the exact
  // letter in the next check does.
  EXPECT_EQ(titles("ä", std::nullopt), (std::vector<std::string>{}));
  EXPECT_EQ(titles("Ä", std::nullopt), (std::vector<std::string>{"Äpfel"}));
  // Any version's game version counts; the hit still names the first version's.
  EXPECT_EQ(titles("", "1.20.1"), (std::vector<std::string>{"Beta Pack", "cobble", "Äpfel"}));
  // The loader filter and the sort by downloads change nothing here: the result equals the
  // unfiltered one instead of becoming empty.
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

  // Numbers are padded to two digits so that sorting by name equals counting order. Page 2 of 20
  // starts at offset 40, leaving p40 to p44, five of the 45.
  json many = json::array();
  for (int i = 0; i < 45; ++i)
    many.push_back(atl_pack(fmt::format("p{:02}", i), fmt::format("s{}", i), json::array({atl_version("1", "1")})));
  // Replaces the earlier answer at the same path. The search below must fetch the list again to
  // see the 45 packs.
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
  // The query, filters and page are never sent; each search asks for the same full list.
  for (const auto& r : atl.requests()) EXPECT_EQ(r.target, "/v1/packs/full/all");
}

// A pack that search hides can still be opened by its safeName: Hidden is private, yet its
// versions and project are both returned.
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
  // A time of 0 is formatted as the epoch itself and is not treated as a missing date.
  EXPECT_EQ((*versions)[1].date_published, "1970-01-01T00:00:00+00:00");

  auto project = atl_source.project("Hidden");
  ASSERT_TRUE(project);
  EXPECT_EQ(project->body_html, "<p><strong>bold</strong></p>\n");
  EXPECT_TRUE(project->gallery.empty());
  EXPECT_EQ(project->website_url, std::nullopt);  // never a script address to open
  auto plain_project = atl_source.project("Plain");
  ASSERT_TRUE(plain_project);
  // An empty description gives an empty body, with no empty paragraph around it.
  EXPECT_EQ(plain_project->body_html, "");
  EXPECT_EQ(plain_project->website_url, "http://plain.example");

  // Lookup is exact: a change of case, a trailing blank or an empty id finds nothing, and the
  // error repeats the id untouched, blank included.
  for (const char* id : {"hidden", "Hidden ", ""}) {
    auto missing = atl_source.versions(id);
    ASSERT_FALSE(missing) << id;
    const auto* invalid = missing.error().get<v::ModpackManifestInvalid>();
    ASSERT_NE(invalid, nullptr);
    EXPECT_EQ(invalid->format, "atlauncher");
    EXPECT_EQ(invalid->details, std::string("pack not found: ") + id);
  }

  // One unreadable pack spoils the entire answer, because the list is read as a single record.
  // Unlike the FTB search, which reads packs one by one, nothing can be skipped here.
  atl.serve_text("/v1/packs/full/all", R"({"data":[{"name":1}]})", "application/json");
  auto broken = atl_source.project("Hidden");
  ASSERT_FALSE(broken);
  ASSERT_NE(broken.error().get<v::ModsDecode>(), nullptr);
  EXPECT_EQ(broken.error().get<v::ModsDecode>()->platform, "atlauncher");

  // Counted just before the call so the check is about resolve alone: a link to a pack is refused
  // without any request.
  const auto before = atl.requests().size();
  auto link = atl_source.resolve("https://atlauncher.com/pack/Hidden");
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().get<v::ImportUrlUnsupportedSource>()->platform, "ATLauncher");
  EXPECT_EQ(atl.requests().size(), before);
}

namespace fs = std::filesystem;

// Expected entry for an FTB file the user must fetch. FTB gives a file one name, so it stands as
// both mod name and filename.
ModpackUnresolvable gone(UnresolvableReason reason, const std::string& name, std::string url,
                         double size = 0, std::optional<std::string> sha1 = std::nullopt) {
  return {.reason = reason,
          .mod_name = name,
          .manual_action_url = std::move(url),
          .filename = name,
          .size = size,
          .sha1 = std::move(sha1)};
}

// Every client file ends up either in files or in unresolvable, and a server-only file in neither.
// srv.jar shows that this comes first: its path is unusable too, but it leaves no trace.
TEST(FtbMapping, ManifestFilesBecomeDownloadsOrTheUsersToFetch) {
  // The first modloader with a known name wins, so other is passed over, forge is taken and the
  // later fabric is ignored. The files cover one rule each: path forms, blank or missing
  // checksums, a CurseForge reference with and without a usable file id, and hosts or schemes that
  // are not accepted.
  const auto manifest = read_answer<FtbVersion>(R"({
    "targets":[{"type":"modloader","name":"other","version":"9"},
               {"type":"game","name":"minecraft","version":"1.20.1"},
               {"type":"modloader","name":"forge","version":"47.2.0"},
               {"type":"modloader","name":"fabric","version":"0.15"}],
    "files":[
      {"id":5,"name":"a.jar","path":"././mods/","url":"https://dist.creeper.host/a","sha1":"ABC","size":1024},
      {"id":6,"name":"b.jar","path":"","url":"https://dist.creeper.host/b","sha1":"de"},
      {"name":"srv.jar","path":"../x","serveronly":true},
      {"name":"up.jar","path":"../mods/","sha1":"aa"},
      {"name":"dot.jar","path":".","sha1":"aa"},
      {"name":"../n.jar","path":"mods","sha1":"aa"},
      {"name":"drive.jar","path":"C:/x/","sha1":"aa"},
      {"name":"cf.jar","path":"mods","url":" ","curseforge":{"project":10,"file":20}},
      {"name":"cf0.jar","path":"mods","sha1":"CC","curseforge":{"project":10,"file":0}},
      {"name":"nosum.jar","path":"mods","url":"https://dist.creeper.host/n","sha1":"  "},
      {"name":"far.jar","path":"config//","url":"https://evil.example/f","sha1":"EE","size":3.5},
      {"name":"ftp.jar","path":"mods","url":"ftp://dist.creeper.host/f","sha1":"ff"},
      {"id":7,"name":"sub.jar","path":"mods/./sub/","url":"https://dist.creeper.host/s","sha1":"11"}
    ]})");
  ASSERT_TRUE(manifest) << manifest.error();
  const auto summary = ftb_summary_from_version("Pack", "1.0", *manifest);

  EXPECT_EQ(summary.format, ModpackFormat::Ftb);
  EXPECT_EQ(summary.game_version, "1.20.1");
  EXPECT_EQ(summary.loader, LoaderKind::Forge);
  EXPECT_EQ(summary.loader_version, "47.2.0");
  // Builds an expected direct download. The catalogue gives files no version of their own, so the
  // checksum doubles as version_id.
  const auto direct = [](const char* id, const char* name, const char* path, const char* url,
                         const char* sha1, double size = 0) {
    return ModpackFile{.project_id = id,
                       .version_id = sha1,
                       .name = name,
                       .filename = name,
                       .install_path = path,
                       .sha1 = sha1,
                       .url = url,
                       .size = size,
                       .source = ModSource::Ftb};
  };
  // Leading ./ parts and the closing slash are removed, so ././mods/ becomes mods/a.jar, while a
  // dot inside the path stays, as in mods/./sub/sub.jar. Checksums are put in lower case. cf.jar
  // carries only its CurseForge ids, 10 and 20, with no url or checksum yet.
  EXPECT_EQ(summary.files,
            (std::vector<ModpackFile>{
                direct("5", "a.jar", "mods/a.jar", "https://dist.creeper.host/a", "abc", 1024),
                direct("6", "b.jar", "b.jar", "https://dist.creeper.host/b", "de"),
                ModpackFile{.project_id = "10",
                            .version_id = "20",
                            .name = "cf.jar",
                            .filename = "cf.jar",
                            .install_path = "mods/cf.jar",
                            .source = ModSource::Curseforge},
                direct("7", "sub.jar", "mods/./sub/sub.jar", "https://dist.creeper.host/s", "11"),
            }));
  using R = UnresolvableReason;
  // The path is judged before the source, and the file name is part of it, so ../n.jar fails even
  // under mods. A bad path also drops the url and checksum. cf0.jar has file id 0, which does not
  // count as a reference, and with no url it falls under HostNotAllowed. A blank checksum is a
  // missing one.
  EXPECT_EQ(summary.unresolvable,
            (std::vector<ModpackUnresolvable>{
                gone(R::UnsafePath, "up.jar", ""),
                gone(R::UnsafePath, "dot.jar", ""),
                gone(R::UnsafePath, "../n.jar", ""),
                gone(R::UnsafePath, "drive.jar", ""),
                gone(R::HostNotAllowed, "cf0.jar", "", 0, "cc"),
                gone(R::MissingChecksum, "nosum.jar", "https://dist.creeper.host/n"),
                gone(R::HostNotAllowed, "far.jar", "https://evil.example/f", 3.5, "ee"),
                gone(R::HostNotAllowed, "ftp.jar", "ftp://dist.creeper.host/f", 0, "ff"),
            }));

  // A manifest without targets still gives a summary: vanilla, no loader version and an empty game
  // version.
  const auto empty = ftb_summary_from_version("P", "v", FtbVersion{});
  EXPECT_EQ(empty.loader, LoaderKind::Vanilla);
  EXPECT_EQ(empty.loader_version, std::nullopt);
  EXPECT_EQ(empty.game_version, "");
  EXPECT_TRUE(empty.files.empty() && empty.unresolvable.empty());
}

TEST(AtlMapping, ConfigsModsBecomeDownloadsOrTheUsersToFetch) {
  // Hosts whose addresses carry a file id. Only for these may a mod without a checksum stay among
  // the downloads, since its checksum can be looked up later by that id.
  const std::vector<std::string> cdn = {"edge.forgecdn.net", "mediafilez.forgecdn.net"};
  // Srv and Opt are dropped without a trace, for being server-side and optional, and ForgeJar is
  // used up as the loader. Each remaining mod tests one reason to accept or refuse a file, and is
  // named after it.
  const auto configs = read_answer<AtlConfigs>(R"({"version":"other","minecraft":"1.20.1",
    "loader":{"type":"Forge"},
    "mods":[
      {"name":"Srv","file":"s.jar","type":"mods","client":false},
      {"name":"Opt","file":"o.jar","type":"mods","optional":true},
      {"name":"ForgeJar","file":"f.jar","type":"forge","version":"47.1"},
      {"name":"Shader","file":"sh.zip","type":"shaderpack","url":"x/sh.zip","md5":"aa"},
      {"name":"Up","file":"../x.jar","type":"mods","url":"https://a"},
      {"name":"Back","file":"a\\b.jar","type":"mods"},
      {"name":"Sub","file":"sub/x.jar","type":"mods","url":"/packs/x.jar","md5":" AB12 ","filesize":12345},
      {"name":"Cf","file":"cf.jar","type":"mods","download":"browser","md5":"aa",
       "curseForgeProjectId":10,"curseForgeFileId":20},
      {"name":"CfHalf","file":"h.jar","type":"mods","curseForgeFileId":20,"download":"browser",
       "url":"https://www.curseforge.com/h"},
      {"name":"Browser","file":"br.jar","type":"mods","download":"Browser","url":"/b.jar","md5":"bb"},
      {"name":"Far","file":"far.jar","type":"mods","url":"https://evil.example/far.jar","md5":"cc"},
      {"name":"Junk","file":"j.jar","type":"mods","url":"https://","md5":"cc"},
      {"name":"Cdn","file":"c.jar","type":"mods","url":"https://edge.forgecdn.net/files/1234/567/c.jar"},
      {"name":"Cdn2","file":"c2.jar","type":"mods","url":"https://mediafilez.forgecdn.net/files/12/5/c2.jar"},
      {"name":"Spaces","file":"sp.jar","type":"mods","url":"https://edge.forgecdn.net/files/1/x/sp.jar","md5":"  "},
      {"name":"NotFiles","file":"nf.jar","type":"mods","url":"https://edge.forgecdn.net/file/1/2/nf.jar"},
      {"name":"Huge","file":"hu.jar","type":"mods","url":"https://edge.forgecdn.net/files/18446744073709551/616/hu.jar"},
      {"name":"Elsewhere","file":"e.jar","type":"mods","url":"https://download.nodecdn.net/files/1/2/e.jar"},
      {"name":"NoUrl","file":"n.jar","type":"mods"}
    ]})");
  ASSERT_TRUE(configs) << configs.error();
  const auto summary =
      summary_from_atl_configs("Pack", "1.0", "https://download.nodecdn.net/containers/atl/",
                               *configs, cdn);
  EXPECT_EQ(summary.format, ModpackFormat::Atlauncher);
  // The version comes from the argument. The config's own version, other, is ignored.
  EXPECT_EQ(summary.version, "1.0");
  EXPECT_EQ(summary.game_version, "1.20.1");
  // "Forge" is not a loader name; the mods' first loader entry is.
  EXPECT_EQ(summary.loader, LoaderKind::Forge);
  EXPECT_EQ(summary.loader_version, "47.1");

  // Builds an expected download. Every mod lands under mods/, and a folder in its file name is
  // kept, so sub/x.jar becomes mods/sub/x.jar.
  const auto file = [](const char* name, const char* filename, const char* project,
                       const char* version, const char* sha1, std::optional<std::string> md5,
                       const char* url, ModSource source, double size = 0) {
    return ModpackFile{.project_id = project,
                       .version_id = version,
                       .name = name,
                       .filename = filename,
                       .install_path = std::string("mods/") + filename,
                       .sha1 = sha1,
                       .md5 = std::move(md5),
                       .url = url,
                       .size = size,
                       .source = source};
  };
  constexpr const char* kMirror = "https://download.nodecdn.net/containers/atl";
  // The md5 is put in lower case but not trimmed, and fills version_id and sha1 as well. With both
  // CurseForge ids present, Cf becomes a CurseForge file despite its browser mark. Browser with a
  // capital is not that mark, so it is an ordinary mirror file. The CDN id is the first number
  // times 1000 plus the second: 1234/567 gives 1234567 and 12/5 gives 12005, not 125.
  EXPECT_EQ(summary.files,
            (std::vector<ModpackFile>{
                file("Sub", "sub/x.jar", "sub/x.jar", " ab12 ", " ab12 ", " ab12 ",
                     "https://download.nodecdn.net/containers/atl/packs/x.jar",
                     ModSource::Atlauncher, 12345),
                file("Cf", "cf.jar", "10", "20", "", std::nullopt, "", ModSource::Curseforge),
                file("Browser", "br.jar", "br.jar", "bb", "bb", "bb",
                     "https://download.nodecdn.net/containers/atl/b.jar", ModSource::Atlauncher),
                file("Cdn", "c.jar", "c.jar", "1234567", "", std::nullopt,
                     "https://edge.forgecdn.net/files/1234/567/c.jar", ModSource::Atlauncher),
                file("Cdn2", "c2.jar", "c2.jar", "12005", "", std::nullopt,
                     "https://mediafilez.forgecdn.net/files/12/5/c2.jar", ModSource::Atlauncher),
            }));
  using R = UnresolvableReason;
  const auto g = [](R reason, const char* name, const char* filename, std::string url) {
    return ModpackUnresolvable{
        .reason = reason, .mod_name = name, .manual_action_url = std::move(url), .filename = filename};
  };
  // Half a CurseForge reference is none, so CfHalf is left to its browser mark. The last five have
  // no checksum and no id to look one up by: a part that is not a number, a wrong folder name, a
  // host outside the list, no url, and Huge, where 18446744073709551 times 1000 plus 616 is 2 to
  // the power 64 and does not fit.
  EXPECT_EQ(summary.unresolvable,
            (std::vector<ModpackUnresolvable>{
                g(R::DistributionDisabled, "Shader", "sh.zip", std::string(kMirror) + "/x/sh.zip"),
                g(R::UnsafePath, "Up", "../x.jar", ""),
                g(R::UnsafePath, "Back", "a\\b.jar", ""),
                g(R::DistributionDisabled, "CfHalf", "h.jar", "https://www.curseforge.com/h"),
                g(R::HostNotAllowed, "Far", "far.jar", "https://evil.example/far.jar"),
                g(R::HostNotAllowed, "Junk", "j.jar", "https://"),
                g(R::MissingChecksum, "Spaces", "sp.jar", "https://edge.forgecdn.net/files/1/x/sp.jar"),
                g(R::MissingChecksum, "NotFiles", "nf.jar", "https://edge.forgecdn.net/file/1/2/nf.jar"),
                g(R::MissingChecksum, "Huge", "hu.jar",
                  "https://edge.forgecdn.net/files/18446744073709551/616/hu.jar"),
                g(R::MissingChecksum, "Elsewhere", "e.jar", "https://download.nodecdn.net/files/1/2/e.jar"),
                g(R::MissingChecksum, "NoUrl", "n.jar", ""),
            }));

  // The config's own loader comes before any loader among the mods, so quilt wins over forge. An
  // empty version, or missing metadata, means no version. A loader name in the wrong case counts
  // as unknown, and with no loader mod to fall back on the pack is vanilla.
  const struct {
    const char* loader;
    const char* mods;
    LoaderKind kind;
    std::optional<std::string> version;
  } loaders[] = {
      {R"({"type":"fabric","metadata":{"version":""}})", "[]", LoaderKind::Fabric, std::nullopt},
      {R"({"type":"fabric","metadata":null})", "[]", LoaderKind::Fabric, std::nullopt},
      {R"({"type":"quilt","metadata":{"version":"0.2"}})", R"([{"type":"forge","version":"1"}])",
       LoaderKind::Quilt, "0.2"},
      {"null", R"([{"type":"neoforge"}])", LoaderKind::NeoForge, std::nullopt},
      {R"({"type":"Forge"})", R"([{"type":"mods"}])", LoaderKind::Vanilla, std::nullopt},
  };
  for (const auto& c : loaders) {
    // The doubled braces are literal ones for the formatter; only the single pairs are filled in
    // from the table.
    auto read = read_answer<AtlConfigs>(fmt::format(R"({{"loader":{},"mods":{}}})", c.loader, c.mods));
    ASSERT_TRUE(read) << c.loader;
    const auto s = summary_from_atl_configs("P", "v", kMirror, *read, cdn);
    EXPECT_EQ(s.loader, c.kind) << c.loader;
    EXPECT_EQ(s.loader_version, c.version) << c.loader;
  }

  EXPECT_EQ(join_atl_url("https://m/atl//", "//packs/x.jar"), "https://m/atl/packs/x.jar");
  EXPECT_EQ(join_atl_url("https://m/atl", "https://o/x.jar"), "https://o/x.jar");
  EXPECT_EQ(join_atl_url("https://m/atl", "HTTPS://o/x.jar"), "https://m/atl/HTTPS://o/x.jar");
  EXPECT_EQ(join_atl_url("https://m/atl", ""), "");
}

// Reads the raw bytes for an exact comparison. A file that cannot be opened gives an empty string,
// so a missing one shows up as a mismatch.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Catalogue fixtures plus a private temporary folder for the staged files.
class PackStaging : public ::testing::Test {
 protected:
  HttpFixture ftb;
  HttpFixture atl;
  HttpFixture mirror;
  HttpFixture curseforge;
  testing::TempDir tmp;
  // Moves the temporary folder under this test's own one, so staged files never mix with those of
  // other runs. It must follow tmp, whose path it uses.
  ScopedEnv tmpdir{"TMPDIR", tmp.path().string()};
  ScopedEnv map{network::kTestHostMapVar,
                "api.feed-the-beast.com=" + ftb.base_url() + ",api.atlauncher.com=" +
                    atl.base_url() + ",download.nodecdn.net=" + mirror.base_url() +
                    ",api.curseforge.com=" + curseforge.base_url()};
  const data_root::DataRoot root{tmp.path() / "root"};
  // Where staging is expected to write: a folder named after the effective user, with one for
  // modpacks inside it.
  fs::path stage_dir = tmp.path() / fmt::format("quarnel-{}", ::geteuid()) / "modpack";
  std::optional<std::string> key;

  // Made anew for each call from inside a test, by which time the environment above is in place.
  static FtbPackSource ftb_source() { return FtbPackSource{ModpackEndpoints{}}; }
  static AtlPackSource atl_source() { return AtlPackSource{ModpackEndpoints{}}; }

  // The key is read through this callback each time it is needed, so a test can set or clear the
  // member between two stagings without registering it again.
  void SetUp() override {
    set_curseforge_key_source({.current = [this] { return key; },
                               .clear = []() -> Result<void> { return {}; }});
  }
  // The callback points into this fixture and is registered outside it, so it has to be removed
  // before the fixture is destroyed.
  void TearDown() override { set_curseforge_key_source({}); }

  // A stage folder that was never created counts as empty, because a failure may come before
  // anything makes it.
  std::vector<std::string> staged() const {
    std::vector<std::string> names;
    if (!fs::exists(stage_dir)) return names;
    for (const auto& e : fs::directory_iterator(stage_dir)) names.push_back(e.path().filename());
    return names;
  }
};

// Staging fetches the pack for its name and its version's name, then the version's manifest, and
// writes the mapped summary as JSON. The id +42 is parsed, so it matches entry 42 and gives the
// version 1.2.0.
TEST_F(PackStaging, FtbVersionIsStagedAsItsSummary) {
  ftb.serve_json("/v1/modpacks/public/modpack/7",
                 {{"name", "Pack"}, {"versions", json::array({{{"id", 42}, {"name", "1.2.0"}}})}});
  ftb.serve_text("/v1/modpacks/public/modpack/7/42", R"({
    "targets":[{"type":"game","name":"minecraft","version":"1.20.1"},
               {"type":"modloader","name":"forge","version":"47.2.0"}],
    "files":[
      {"id":5,"name":"a.jar","path":"./mods/","url":"https://dist.creeper.host/a.jar","sha1":"ABC","size":1024},
      {"name":"s.jar","path":"mods","serveronly":true},
      {"name":"c.jar","path":"mods","curseforge":{"project":10,"file":20}},
      {"name":"d.jar","path":"../x"}]})",
                 "application/json");

  auto path = ftb_source().stage(root, "7", "+42");
  ASSERT_TRUE(path) << path.error().message();
  EXPECT_EQ(fs::path(*path).parent_path(), stage_dir);
  EXPECT_TRUE(fs::path(*path).filename().string().ends_with(".ftbpack.json"));
  EXPECT_TRUE(is_staged_file_name(fs::path(*path).filename().string()));
  // Only the owner may read or write the staged file, whatever the folder above it allows.
  EXPECT_EQ(fs::status(*path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // The full text is compared, so field order, nulls and 1024.0 for a size are all fixed. s.jar is
  // absent as server-only. c.jar comes after d.jar although the manifest has it first: the mapping
  // refuses d.jar, and c.jar is moved over only later, when its CurseForge reference cannot be
  // looked up.
  EXPECT_EQ(
      slurp(*path),
      R"({"format":"ftb","name":"Pack","version":"1.2.0","game_version":"1.20.1","loader":"forge",)"
      R"("loader_version":"47.2.0","files":[{"project_id":"5","version_id":"abc","name":"a.jar",)"
      R"("filename":"a.jar","install_path":"mods/a.jar","sha1":"abc","md5":null,)"
      R"("url":"https://dist.creeper.host/a.jar","size":1024.0,"env_client":"required",)"
      R"("source":"ftb"}],"unresolvable":[{"reason":"unsafe_path","mod_name":"d.jar",)"
      R"("manual_action_url":"","filename":"d.jar","size":0.0,"sha1":null,"project_id":null},)"
      R"({"reason":"host_not_allowed","mod_name":"c.jar",)"
      R"("manual_action_url":"https://www.curseforge.com/projects/10","filename":"c.jar",)"
      R"("size":0.0,"sha1":null,"project_id":"10"}],"has_overrides":false,)"
      R"("has_client_overrides":false,"has_saves_in_overrides":false})");
  EXPECT_TRUE(curseforge.requests().empty());  // no key, no lookup

  // A version the pack does not list is still asked for, and named as it was given.
  ftb.serve_json("/v1/modpacks/public/modpack/7/99", json::object());
  auto unlisted = ftb_source().stage(root, "0007", "0099");
  ASSERT_TRUE(unlisted) << unlisted.error().message();
  // With no listed name to use, the version keeps the text it was asked by, zeros included, while
  // the request below uses the parsed 99.
  EXPECT_NE(slurp(*unlisted).find(R"("version":"0099")"), std::string::npos);
  EXPECT_EQ(ftb.requests().back().target, "/v1/modpacks/public/modpack/7/99");
}

// Covers each point at which staging can fail: bad ids, a version the server does not know, and a
// manifest that does not read. No file may be left behind by any of them.
TEST_F(PackStaging, FtbStageFailuresLeaveNothing) {
  for (const auto& [pack, version, details] :
       {std::tuple{"x", "1", "non-numeric pack id"}, std::tuple{"1", "", "non-numeric version id"},
        std::tuple{"1", "1.0", "non-numeric version id"}}) {
    auto failed = ftb_source().stage(root, pack, version);
    ASSERT_FALSE(failed);
    ASSERT_NE(failed.error().get<v::ModpackManifestInvalid>(), nullptr);
    EXPECT_EQ(failed.error().get<v::ModpackManifestInvalid>()->details, details);
  }
  // Both ids are checked before the first request, so even a good pack id with a bad version id
  // sends nothing.
  EXPECT_TRUE(ftb.requests().empty());

  ftb.serve_json("/v1/modpacks/public/modpack/7", {{"name", "Pack"}});
  // The pack itself answers here; it is the version's manifest that has no answer yet and gives
  // the 404.
  auto missing = ftb_source().stage(root, "7", "1");
  ASSERT_FALSE(missing);
  ASSERT_NE(missing.error().get<v::ModsNetwork>(), nullptr);
  EXPECT_EQ(missing.error().get<v::ModsNetwork>()->details, "HTTP 404");
  ftb.serve_text("/v1/modpacks/public/modpack/7/1", R"({"files":[{"curseforge":1}]})",
                 "application/json");
  auto broken = ftb_source().stage(root, "7", "1");
  ASSERT_FALSE(broken);
  ASSERT_NE(broken.error().get<v::ModsDecode>(), nullptr);
  EXPECT_EQ(broken.error().get<v::ModsDecode>()->platform, "ftb");
  EXPECT_TRUE(staged().empty());
}

// The mirror files a version's config under the pack's safeName, not its display name, and then
// the version.
constexpr const char* kAtlConfigsPath = "/containers/atl/packs/Hidden/versions/1.0/Configs.json";

// A CDN file comes without a checksum, so staging asks CurseForge for one by the id taken from its
// address. A file that gets one stays a download, and one that does not is left to the user.
TEST_F(PackStaging, AtlVersionIsStagedWithCdnChecksumsFromCurseForge) {
  atl.serve_json("/v1/packs/full/all",
                 {{"data", json::array({{{"name", "Hidden Pack"}, {"safeName", "Hidden"},
                                         {"type", "private"}}})}});
  mirror.serve_text(kAtlConfigsPath, R"({"minecraft":"1.20.1",
    "loader":{"type":"fabric","metadata":{"version":"0.15.0"}},
    "mods":[
      {"name":"Mirror","file":"m.jar","url":"/mods/m.jar","md5":"ABCDEF","filesize":10,"type":"mods"},
      {"name":"Cdn","file":"c.jar","url":"https://edge.forgecdn.net/files/1234/567/c.jar","type":"mods","filesize":20},
      {"name":"Cdn2","file":"c2.jar","url":"https://mediafilez.forgecdn.net/files/12/5/c2.jar","type":"mods"},
      {"name":"Loader","type":"fabric","file":"f.jar"}]})",
                    "application/json");
  // The first file lists an algo 2 hash before its algo 1 hash, and only FFEE, the algo 1 value,
  // may be used. The second has a blank algo 1 value, which counts as no checksum.
  curseforge.on("POST", "/v1/mods/files", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"data":[{"id":1234567,"hashes":[{"value":"0000","algo":2},{"value":"FFEE","algo":1}]},
                               {"id":12005,"hashes":[{"value":" ","algo":1}]}]})",
                    "application/json");
  });
  key = "k3y";

  auto path = atl_source().stage(root, "Hidden", "1.0");
  ASSERT_TRUE(path) << path.error().message();
  EXPECT_TRUE(fs::path(*path).filename().string().ends_with(".atlpack.json"));
  // Cdn now carries ffee, in lower case, as sha1 with no md5, while Mirror repeats its md5 in both
  // fields. Cdn2 has become missing_checksum with its address kept for the user.
  EXPECT_EQ(
      slurp(*path),
      R"({"format":"atlauncher","name":"Hidden Pack","version":"1.0","game_version":"1.20.1",)"
      R"("loader":"fabric","loader_version":"0.15.0","files":[{"project_id":"m.jar",)"
      R"("version_id":"abcdef","name":"Mirror","filename":"m.jar","install_path":"mods/m.jar",)"
      R"("sha1":"abcdef","md5":"abcdef","url":"https://download.nodecdn.net/containers/atl/mods/m.jar",)"
      R"("size":10.0,"env_client":"required","source":"atlauncher"},{"project_id":"c.jar",)"
      R"("version_id":"1234567","name":"Cdn","filename":"c.jar","install_path":"mods/c.jar",)"
      R"("sha1":"ffee","md5":null,"url":"https://edge.forgecdn.net/files/1234/567/c.jar",)"
      R"("size":20.0,"env_client":"required","source":"atlauncher"}],"unresolvable":[)"
      R"({"reason":"missing_checksum","mod_name":"Cdn2","manual_action_url":)"
      R"("https://mediafilez.forgecdn.net/files/12/5/c2.jar","filename":"c2.jar","size":0.0,)"
      R"("sha1":null,"project_id":null}],"has_overrides":false,"has_client_overrides":false,)"
      R"("has_saves_in_overrides":false})");
  // Both ids go out in a single request, in the order of the files.
  ASSERT_EQ(curseforge.requests().size(), 1u);
  EXPECT_EQ(json::parse(curseforge.requests()[0].body), (json{{"fileIds", {1234567, 12005}}}));
  EXPECT_EQ(curseforge.requests()[0].header("x-api-key"), "k3y");

  // Without a key, or when CurseForge refuses it, no CDN file keeps a place among the downloads.
  for (const bool with_key : {false, true}) {
    key = with_key ? std::optional<std::string>("k3y") : std::nullopt;
    curseforge.override_status("/v1/mods/files", 403);
    auto without = atl_source().stage(root, "Hidden", "1.0");
    ASSERT_TRUE(without) << without.error().message();
    // Reads the staged text back with the same reader the catalogues use, which also shows that a
    // written summary can be read again.
    auto summary = read_answer<ModpackSummary>(slurp(*without));
    ASSERT_TRUE(summary);
    ASSERT_EQ(summary->files.size(), 1u);
    EXPECT_EQ(summary->files[0].name, "Mirror");
    ASSERT_EQ(summary->unresolvable.size(), 2u);
    EXPECT_EQ(summary->unresolvable[0].mod_name, "Cdn2");  // last position first
    EXPECT_EQ(summary->unresolvable[1].manual_action_url,
              "https://edge.forgecdn.net/files/1234/567/c.jar");
  }
  // The pass without a key sent nothing, so only the refused one was added to the first staging's
  // request.
  EXPECT_EQ(curseforge.requests().size(), 2u);
}

// One listed pack has .. as its safeName, so the refusal must come from the id check and not from
// a failed lookup. Pack and version ids are both checked before any request.
TEST_F(PackStaging, AtlStageRefusesIdsThatNameNoFolderAndMissingPacks) {
  atl.serve_json("/v1/packs/full/all",
                 {{"data", json::array({{{"name", "Dots"}, {"safeName", ".."}},
                                        {{"name", "Hidden"}, {"safeName", "Hidden"}}})}});
  for (const auto& [pack, version] : {std::pair{"..", "1.0"}, std::pair{"Hidden", "."},
                                      std::pair{"Hidden", ""}, std::pair{"", "1.0"}}) {
    auto refused = atl_source().stage(root, pack, version);
    ASSERT_FALSE(refused) << pack << " " << version;
    ASSERT_NE(refused.error().get<v::ModsNotFound>(), nullptr);
    EXPECT_EQ(refused.error().get<v::ModsNotFound>()->platform, "atlauncher");
  }
  EXPECT_TRUE(atl.requests().empty());

  // A version id is one encoded segment on the mirror; the mirror's 404 fails the stage.
  auto unlisted = atl_source().stage(root, "Hidden", "../../Other/versions/2");
  // This version id passes the check because it is not made only of dots. Its slashes are sent as
  // %2F, so it remains one segment under Hidden and cannot lead to the folder of Other.
  ASSERT_FALSE(unlisted);
  ASSERT_NE(unlisted.error().get<v::ModsNetwork>(), nullptr);
  EXPECT_EQ(unlisted.error().get<v::ModsNetwork>()->details, "HTTP 404");
  ASSERT_EQ(mirror.requests().size(), 1u);
  EXPECT_EQ(mirror.requests()[0].target,
            "/containers/atl/packs/Hidden/versions/..%2F..%2FOther%2Fversions%2F2/Configs.json");

  auto missing = atl_source().stage(root, "Nope", "1.0");
  ASSERT_FALSE(missing);
  ASSERT_NE(missing.error().get<v::ModpackManifestInvalid>(), nullptr);
  EXPECT_EQ(missing.error().get<v::ModpackManifestInvalid>()->details, "pack not found: Nope");
  // An unknown pack is noticed in the catalogue list, so the mirror is not asked and still has
  // only the request from the case above.
  EXPECT_EQ(mirror.requests().size(), 1u);
  EXPECT_TRUE(staged().empty());
}

}  // namespace
}  // namespace quarnel::mods::modpack
