// The update check against local Modrinth and CurseForge stand-ins reached through the host map,
// and the reading back of its stored result.
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/app.hpp"
#include "diag/log_capture.hpp"
#include "mods/catalogues/platform.hpp"
#include "mods/install/install.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/store.hpp"
#include "mods/updates/check.hpp"
#include "mods/updates/commands.hpp"
#include "mods/updates/holds.hpp"
#include "mods/updates/store.hpp"
#include "network/client.hpp"
#include "network/test_support.hpp"
#include "support/http_fixture.hpp"
#include "support/temp_dir.hpp"
#include "util/ascii.hpp"

namespace quarnel::mods::updates {
namespace {

namespace fs = std::filesystem;
namespace v = error::variants;
using L = instances::LoaderKind;
using State = ModUpdateState;
using nlohmann::json;
using network::test::ScopedEnv;

// Gives each test a temporary instance and one local server that answers for both catalogues. The
// CurseForge key source is set through a free function and not held by the fixture, so TearDown
// has to reset it or it would carry over into the next test.
class UpdateCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    set_curseforge_key_source({.current = [] { return std::optional<std::string>("k3y"); },
                               .clear = []() -> Result<void> { return {}; }});
  }
  void TearDown() override { set_curseforge_key_source({}); }

  fs::path inst() const { return dir_.path() / "instances" / "inst"; }

  // A jar in the mods folder with the identity given (none: placed by hand); its SHA-1.
  std::string add(const std::string& file, std::optional<ModSource> source = std::nullopt,
                  const std::string& project = "", const std::string& version = "") {
    // The content is built from the file name, so jars with different names get different SHA-1
    // values and can be told apart by hash.
    testing::write_file(mods_dir(inst()) / file, "bytes of " + file);
    const auto rows = list_installed(inst());
    EXPECT_TRUE(rows);
    // The row is taken from the installed list rather than built by hand, so its SHA-1 is the one
    // the check itself will see. Writing it back adds the catalogue identity to the registry.
    for (auto row : *rows) {
      if (row.filename != file) continue;
      row.name = "Name " + file;
      if (source) {
        row.source = source;
        row.project_id = project;
        row.version_id = version;
        // Derived from the version id, so \"a1\" is recorded with number \"a1.0\", the same
        // pattern mr_build uses.
        row.version_number = version + ".0";
      }
      EXPECT_TRUE(upsert_installed(inst(), row));
      return row.sha1;
    }
    ADD_FAILURE() << file << " not listed";
    return {};
  }

  // One Modrinth version as the API would send it, listed for Fabric and this test's game version,
  // so it fits the instance. The file hash is a fixed filler that need not match any installed
  // jar, since the hash services are keyed by the table passed to serve_hashes.
  json mr_build(const std::string& id, const std::string& project, const std::string& file = "m.jar") const {
    return {{"id", id},
            {"project_id", project},
            {"name", id},
            {"version_number", id + ".0"},
            {"game_versions", {mc_}},
            {"loaders", {"fabric"}},
            {"status", "listed"},
            {"files",
             {{{"url", "https://cdn.modrinth.com/" + file},
               {"filename", file},
               {"hashes", {{"sha1", std::string(40, 'e')}}},
               {"size", 3},
               {"primary", true}}}},
            {"dependencies", json::array()}};
  }
  // CurseForge names the loader among the game versions, which is why \"Fabric\" stands beside the
  // game version instead of in a field of its own.
  json cf_file(int id, int mod) const {
    return {{"id", id},           {"modId", mod},
            {"displayName", "F"}, {"fileName", "f-" + std::to_string(id) + ".jar"},
            {"fileLength", 3},    {"hashes", json::array()},
            {"gameVersions", {mc_, "Fabric"}},
            {"downloadUrl", "https://edge.forgecdn.net/f.jar"},
            {"fileDate", "2024-01-01T00:00:00Z"},
            {"isAvailable", true}, {"releaseType", 1},
            {"dependencies", json::array()}};
  }
  // Files are sent in the order given, and the tests put the newer id first: {701, 700} makes 701
  // the available update for an installed 700.
  void serve_cf(int mod, const std::vector<int>& files) {
    json data = json::array();
    for (int f : files) data.push_back(cf_file(f, mod));
    http_.serve_json("/v1/mods/" + std::to_string(mod) + "/files", {{"data", data}});
  }
  // Modrinth's two hash services answering from tables keyed by SHA-1.
  void serve_hashes(std::map<std::string, json> current, std::map<std::string, json> newest) {
    // Hashes without an entry are left out of the reply instead of causing an error, so a test can
    // make one hash unknown by omitting it from a table. The tables are captured by value because
    // the handler runs after serve_hashes has returned.
    http_.on("POST", "/v2/version_files", [current](const httplib::Request& req, httplib::Response& res) {
      json out = json::object();
      const json asked = json::parse(req.body);
      for (const auto& h : asked.at("hashes"))
        if (current.contains(h)) out[h.get<std::string>()] = current.at(h);
      res.set_content(out.dump(), "application/json");
    });
    // Each entry here is an array of versions, whereas the service above gives a single version
    // per hash.
    http_.on("POST", "/v2/version_files/update_many",
             [newest](const httplib::Request& req, httplib::Response& res) {
               json out = json::object();
               const json asked = json::parse(req.body);
               for (const auto& h : asked.at("hashes"))
                 if (newest.contains(h)) out[h.get<std::string>()] = newest.at(h);
               res.set_content(out.dump(), "application/json");
             });
  }
  Result<std::vector<ModUpdateCheck>> check() { return check_updates(inst(), mc_, L::Fabric); }
  std::size_t asked(const std::string& path) const { return http_.request_count(path); }

  testing::TempDir dir_;
  testing::HttpFixture http_;
  // Must stay declared after http_: members are initialised in declaration order, and this one
  // needs the server's address. Both catalogue hosts lead to the same server, and the paths keep
  // them apart.
  ScopedEnv map_{network::kTestHostMapVar,
                 "api.modrinth.com=" + http_.base_url() + ",api.curseforge.com=" + http_.base_url()};
  // Each check its own game version, so the process-wide catalogue caches do not carry over.
  std::string mc_ = "1.20.1-u" + std::to_string(++serial_);
  static inline int serial_ = 0;
};

// Spells out the ModVersion expected from parsing an mr_build reply, so a test can compare the
// whole target and not just its id. The hash, size and primary flag repeat the constants in
// mr_build and have to change together with them.
ModVersion as_version(const json& j) {
  ModVersion out;
  out.source = ModSource::Modrinth;
  out.project_id = j["project_id"];
  out.version_id = j["id"];
  out.name = j["name"];
  out.version_number = j["version_number"];
  out.mc_versions = {j["game_versions"][0].get<std::string>()};
  out.loaders = {L::Fabric};
  out.primary_file = {j["files"][0]["filename"], j["files"][0]["url"], std::string(40, 'e'), 3, true,
                      std::nullopt};
  out.published_at = std::nullopt;
  return out;
}

// Turns each row into one line such as \"PA update a2\" or \"77 up_to_date\", so a single
// comparison covers the order, the projects and the states, and a mismatch prints readably.
std::vector<std::string> summary(const std::vector<ModUpdateCheck>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) {
    std::string s = r.project_id + " ";
    if (std::holds_alternative<State::UpToDate>(r.state.value)) s += "up_to_date";
    if (const auto* u = std::get_if<State::UpdateAvailable>(&r.state.value)) s += "update " + u->target.version_id;
    if (std::holds_alternative<State::Unknown>(r.state.value)) s += "unknown";
    if (const auto* f = std::get_if<State::CheckFailed>(&r.state.value)) s += "failed: " + f->reason;
    out.push_back(s);
  }
  return out;
}

// Eight jars, five rows: c has no identity, f is held and g belongs to the pack, so those three
// drop out. The others cover an update and a current build found by hash, a fallback to the
// project listing, a CurseForge mod and a disabled jar.
TEST_F(UpdateCheck, EveryKindOfRowInInstalledOrderAndStored) {
  const auto a = add("a.jar", ModSource::Modrinth, "PA", "a1");
  const auto b = add("b.jar", ModSource::Modrinth, "PB", "b1");
  add("c.jar");  // placed by hand
  const auto d = add("d.jar", ModSource::Modrinth, "PD", "d1");
  add("e.jar", ModSource::Curseforge, "77", "700");
  add("f.jar", ModSource::Modrinth, "PF", "f1");
  const auto g = add("g.jar", ModSource::Modrinth, "PG", "g1");
  const auto h = add("h.jar", ModSource::Modrinth, "PH", "h1");
  ASSERT_TRUE(set_hold(inst(), ModSource::Modrinth, "PF", true));
  PackOrigin origin;
  origin.project_name = "Pack";
  PackOriginFile pack_file;
  pack_file.sha1 = util::ascii_lower(g);
  // The pack lists the hash in upper case while the installed row may have it in lower case, so g
  // is left out only if the comparison ignores case.
  for (auto& c : pack_file.sha1) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  pack_file.install_path = "mods/g.jar";
  origin.files = {pack_file};
  ASSERT_TRUE(set_pack_origin(inst(), origin));
  // Disabling the jar must not take it out of the check; PH is still expected as the last row.
  ASSERT_TRUE(set_mod_enabled(inst(), h, false));

  // PD is in the first table but not in the second. With no newest build to judge by, hash_verdict
  // gives no answer and PD goes to its project listing, where d2 stands ahead of d1.
  serve_hashes({{a, mr_build("a1", "PA")}, {b, mr_build("b1", "PB")}, {d, mr_build("d1", "PD")},
                {h, mr_build("h1", "PH")}},
               {{a, json::array({mr_build("a2", "PA")})},
                {b, json::array({mr_build("b1", "PB")})},
                {h, json::array({mr_build("h1", "PH")})}});
  http_.serve_json("/v2/project/PD/version", json::array({mr_build("d2", "PD"), mr_build("d1", "PD")}));
  serve_cf(77, {701, 700});

  auto rows = check();
  ASSERT_TRUE(rows) << rows.error().message();
  // PD and 77 are settled in the parallel stage, after PH has been placed by its hash, so this
  // order holds only if the rows are sorted by installed position.
  EXPECT_EQ(summary(*rows), (std::vector<std::string>{"PA update a2", "PB up_to_date", "PD update d2",
                                                      "77 update 701", "PH up_to_date"}));
  const auto& first = rows->front();
  EXPECT_EQ(first.sha1, a);
  EXPECT_EQ(first.name, "Name a.jar");
  EXPECT_EQ(first.current_version_id, "a1");
  EXPECT_EQ(first.current_version_number, "a1.0");
  EXPECT_EQ(std::get<State::UpdateAvailable>(first.state.value).target, as_version(mr_build("a2", "PA")));
  EXPECT_EQ((*rows)[3].source, ModSource::Curseforge);

  // Four Modrinth candidates share one request to each hash service. Just PD, which the hashes
  // leave open, costs a project request; PA, PB and PH must cost none.
  EXPECT_EQ(asked("/v2/version_files"), 1u);
  EXPECT_EQ(asked("/v2/version_files/update_many"), 1u);
  EXPECT_EQ(asked("/v2/project/PD/version"), 1u);
  EXPECT_EQ(asked("/v2/project/PA/version") + asked("/v2/project/PB/version") +
                asked("/v2/project/PH/version"),
            0u);

  const auto stored = load_update_check(inst());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->results, *rows);
  const auto now = checked_at_secs(std::chrono::system_clock::now());
  // Leaves room for the time the check itself takes, as the stamp is set before this clock is
  // read.
  EXPECT_LE(now - stored->checked_at_secs, 5u);
}

// A jar placed by hand has no project to ask about, so there are no candidates. The check then
// succeeds without any request, the hash lookup included, and still records that it ran.
TEST_F(UpdateCheck, NoCatalogueModsGiveAnEmptyListAndStillAStoredCheck) {
  add("hand.jar");
  auto rows = check();
  ASSERT_TRUE(rows) << rows.error().message();
  EXPECT_TRUE(rows->empty());
  const auto stored = load_update_check(inst());
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->results.empty());
  EXPECT_TRUE(http_.requests().empty());
}

// Runs one check per kind of failure. Where falls_back is set, the project listing is asked
// instead and finds the update; otherwise the Modrinth row fails without another request. The
// CurseForge row must come out the same in every case.
TEST_F(UpdateCheck, EachWayTheHashLookupFails) {
  const auto a = add("a.jar", ModSource::Modrinth, "PA", "a1");
  add("e.jar", ModSource::Curseforge, "77", "700");
  struct Case {
    const char* what;
    std::function<void(httplib::Response&)> answer;  // none: nothing listens
    bool falls_back;
  };
  // Builds a handler that sets just the status, leaving the body empty.
  const auto status = [](int s) { return [s](httplib::Response& res) { res.status = s; }; };
  const std::vector<Case> cases = {
      {"no response", nullptr, false},
      {"HTTP 500", status(500), false},
      {"HTTP 403", status(403), false},
      {"HTTP 400", status(400), true},
      {"HTTP 404", status(404), true},
      {"HTTP 405", status(405), true},
      {"HTTP 410", status(410), true},
      {"HTTP 422", status(422), true},
      {"undecodable body", [](httplib::Response& res) { res.set_content("[1,2", "application/json"); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh game version for each case, since a listing cached by an earlier one would answer
    // without a request and upset the counts below.
    mc_ = "1.20.1-h" + std::to_string(++serial_);
    if (c.answer) {
      http_.on("POST", "/v2/version_files",
               [&c](const httplib::Request&, httplib::Response& res) { c.answer(res); });
    }
    // Replaces the fixture's mapping for this case. With no answer to give, Modrinth is pointed at
    // a local port where no server is expected, while CurseForge stays reachable so that its row
    // can still be settled.
    ScopedEnv map{network::kTestHostMapVar,
                  (c.answer ? "api.modrinth.com=" + http_.base_url() : std::string("api.modrinth.com=http://127.0.0.1:9")) +
                      ",api.curseforge.com=" + http_.base_url()};
    http_.serve_json("/v2/project/PA/version", json::array({mr_build("a2", "PA"), mr_build("a1", "PA")}));
    serve_cf(77, {700});
    // The server counts requests over the whole test, so each case compares against the count at
    // its start rather than against zero.
    const std::size_t before = asked("/v2/project/PA/version");
    auto rows = check();
    ASSERT_TRUE(rows) << rows.error().message();
    if (c.falls_back) {
      EXPECT_EQ(summary(*rows), (std::vector<std::string>{"PA update a2", "77 up_to_date"}));
      EXPECT_EQ(asked("/v2/project/PA/version"), before + 1);
    } else {
      EXPECT_EQ(summary(*rows),
                (std::vector<std::string>{"PA failed: Modrinth could not be reached", "77 up_to_date"}));
      EXPECT_EQ(asked("/v2/project/PA/version"), before);
    }
    EXPECT_EQ((*rows)[0].sha1, a);
  }
}

// Makes completion order the opposite of installed order: the first project waits 15 * 12 = 180
// ms, the last 15 ms. Rows returned as they finish would fail the loop at the end.
TEST_F(UpdateCheck, PerProjectAnswersFinishingInReverseStillComeBackInOrder) {
  constexpr int kMods = 12;
  for (int i = 0; i < kMods; ++i) {
    const int mod = 100 + i;
    // Starting at 10 keeps the numbers at two digits, m10 to m21, so sorting by name and by number
    // gives the same order.
    add("m" + std::to_string(10 + i) + ".jar", ModSource::Curseforge, std::to_string(mod),
        std::to_string(mod * 10));
    // i and mod are captured by value because the handler runs after this turn of the loop has
    // ended. Project 100 offers files 1001 and 1000 with 1000 installed, so its update is 1001.
    http_.on("GET", "/v1/mods/" + std::to_string(mod) + "/files",
             [&, i, mod](const httplib::Request&, httplib::Response& res) {
               // Later projects answer sooner.
               std::this_thread::sleep_for(std::chrono::milliseconds(15 * (kMods - i)));
               res.set_content(json{{"data", {cf_file(mod * 10 + 1, mod), cf_file(mod * 10, mod)}}}.dump(),
                               "application/json");
             });
  }
  auto rows = check();
  ASSERT_TRUE(rows) << rows.error().message();
  ASSERT_EQ(rows->size(), static_cast<std::size_t>(kMods));
  for (int i = 0; i < kMods; ++i) {
    EXPECT_EQ((*rows)[i].project_id, std::to_string(100 + i));
    EXPECT_EQ(std::get<State::UpdateAvailable>((*rows)[i].state.value).target.version_id,
              std::to_string((100 + i) * 10 + 1));
  }
  // The upper bound matches kProjectsInFlight and must change with it. The lower bound shows that
  // the requests really overlap, which a sequential loop would not achieve.
  EXPECT_LE(http_.most_in_flight(), 6);
  EXPECT_GE(http_.most_in_flight(), 2);
}

// Combines a CurseForge mod that fails with a Modrinth mod that gets an answer, to show that the
// failure stays in its own row and the check as a whole succeeds.
TEST_F(UpdateCheck, ACatalogueErrorSpoilsOnlyItsOwnRow) {
  set_curseforge_key_source({});  // no key: CurseForge refuses before asking
  // Asks the platform directly for the same error, so the expected text follows the real message
  // instead of being copied here.
  const auto expected = platform_for(ModSource::Curseforge)->versions("77", mc_, L::Fabric);
  ASSERT_FALSE(expected);
  add("e.jar", ModSource::Curseforge, "77", "700");
  add("x.jar", ModSource::Modrinth, "PX", "x1");
  // A 404 from the hash service sends PX to its project listing. That offers x0 alone, so the
  // installed x1 is not found and the state is unknown, not an update.
  http_.override_status("/v2/version_files", 404);
  http_.serve_json("/v2/project/PX/version", json::array({mr_build("x0", "PX")}));
  auto rows = check();
  ASSERT_TRUE(rows) << rows.error().message();
  EXPECT_EQ(summary(*rows), (std::vector<std::string>{"77 failed: " + error::error_display(expected.error()),
                                                      "PX unknown"}));
}

TEST_F(UpdateCheck, UnreadableHoldsFailTheCheckAndStoreNothing) {
  add("a.jar", ModSource::Modrinth, "PA", "a1");
  // The list must be an array; a single hold given as an object is refused, not ignored.
  testing::write_file(holds_path(inst()), R"({"held":{"source":"modrinth","project_id":"PA"}})");
  auto rows = check();
  ASSERT_FALSE(rows);
  const auto* decode = rows.error().get<v::ModsDecode>();
  ASSERT_NE(decode, nullptr) << rows.error().message();
  EXPECT_EQ(decode->platform, "holds.json");
  // The holds are read before any catalogue is asked and long before the save, so a failure there
  // leaves no stored check behind.
  EXPECT_FALSE(fs::exists(update_check_path(inst())));
}

// Filters a hand-written stored check against the jars and holds of the moment. Four rows go in:
// one has no jar, one is held, and the other two must survive in their stored order.
TEST_F(UpdateCheck, TheLastCheckDropsRowsOfJarsGoneAndProjectsHeld) {
  const auto x = add("x.jar", ModSource::Modrinth, "PX", "x1");
  const auto y = add("y.jar", ModSource::Curseforge, "5", "50");
  const auto z = add("z.jar", ModSource::Modrinth, "PZ", "z1");
  const auto stored_row = [](std::string sha1, ModSource source, std::string project) {
    return ModUpdateCheck{std::move(sha1), "n", source, std::move(project), "v", std::nullopt,
                          State{State::Unknown{}}};
  };
  std::string x_upper = x;
  // Stored in upper case on purpose: PX must still be matched to its jar.
  for (auto& c : x_upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Stored order differs from the installed order on purpose.
  const std::vector<ModUpdateCheck> rows = {
      stored_row(y, ModSource::Curseforge, "5"), stored_row(x_upper, ModSource::Modrinth, "PX"),
      stored_row(std::string(40, '0'), ModSource::Modrinth, "PGone"),
      stored_row(z, ModSource::Modrinth, "PZ")};
  save_update_check(inst(), StoredUpdateCheck{42, rows});

  ASSERT_TRUE(set_hold(inst(), ModSource::Modrinth, "PZ", true));
  ASSERT_TRUE(set_hold(inst(), ModSource::Modrinth, "px", true));  // another project: case counts
  ASSERT_TRUE(set_hold(inst(), ModSource::Modrinth, "5", true));   // another catalogue
  auto last = last_update_check(inst());
  ASSERT_TRUE(last) << last.error().message();
  ASSERT_TRUE(*last);
  EXPECT_EQ((*last)->checked_at_secs, 42u);
  // The third row has no jar with its hash and the fourth is held. The holds on \"px\" and on
  // Modrinth's \"5\" must not remove PX or CurseForge's 5.
  EXPECT_EQ((*last)->results, (std::vector<ModUpdateCheck>{rows[0], rows[1]}));

  // Releasing the hold brings the PZ row back without a new check, which shows that the earlier
  // read did not write its filtered list to disk.
  ASSERT_TRUE(set_hold(inst(), ModSource::Modrinth, "PZ", false));
  last = last_update_check(inst());
  ASSERT_TRUE(last && *last);
  EXPECT_EQ((*last)->results, (std::vector<ModUpdateCheck>{rows[0], rows[1], rows[3]}));
  EXPECT_TRUE(http_.requests().empty());

  for (const auto* jar : {"x.jar", "y.jar", "z.jar"}) fs::remove(mods_dir(inst()) / jar);
  last = last_update_check(inst());
  ASSERT_TRUE(last && *last) << "an empty list still has its time stamp";
  EXPECT_TRUE((*last)->results.empty());
}

// A directory placed where the registry file belongs makes reading the installed list fail. The
// first call must succeed regardless, as it stops at the absent check; once a check is saved, the
// same call gets as far as the list and fails.
TEST_F(UpdateCheck, WithoutAStoredCheckTheInstalledListIsNotRead) {
  fs::create_directories(registry_file_path(inst()) / "blocked");
  auto last = last_update_check(inst());
  ASSERT_TRUE(last) << last.error().message();
  EXPECT_FALSE(*last);
  save_update_check(inst(), StoredUpdateCheck{1, {}});
  EXPECT_FALSE(last_update_check(inst()));
}

// Both commands must refuse an id that has no instance record, including ids that try to walk
// through the directory tree, before a valid record is written and used.
TEST_F(UpdateCheck, CommandsTakeTheInstanceFromItsRecord) {
  ipc::EventHub hub;
  core::App app{data_root::DataRoot(dir_.path()), hub};
  for (const auto* id : {"../inst", "inst/..", "", "missing"}) {
    SCOPED_TRACE(id);
    auto checked = mods_check_updates(app, id);
    ASSERT_FALSE(checked);
    EXPECT_NE(checked.error().get<v::InstanceNotFound>(), nullptr) << checked.error().message();
    auto last = mods_last_update_check(app, id);
    ASSERT_FALSE(last);
    EXPECT_NE(last.error().get<v::InstanceNotFound>(), nullptr);
  }
  add("e.jar", ModSource::Curseforge, "77", "700");
  // The command is given just an id, so the game version and loader for the check have to come
  // from this record.
  testing::write_file(inst() / "instance.json",
                      R"({"id":"inst","name":"i","mc_version":")" + mc_ +
                          R"(","loader":"fabric","max_heap_mb":2048,"extra_jvm_args":"","created_unix_ms":7})");
  serve_cf(77, {701, 700});
  auto checked = mods_check_updates(app, "inst");
  ASSERT_TRUE(checked) << checked.error().message();
  EXPECT_EQ(summary(*checked), std::vector<std::string>{"77 update 701"});
  // The file listing is the last request made, and its query must carry the game version written
  // to the record above.
  const auto asked_files = http_.requests().back();
  EXPECT_EQ(asked_files.param("gameVersion"), mc_);
  auto last = mods_last_update_check(app, "inst");
  ASSERT_TRUE(last && *last);
  EXPECT_EQ((*last)->results, *checked);
}

}  // namespace
}  // namespace quarnel::mods::updates
