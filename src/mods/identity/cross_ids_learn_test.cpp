// Learning cross-catalogue ids from jar bytes, and enriching pack mods, against local servers
// that answer as Modrinth and CurseForge do.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "diag/log_capture.hpp"
#include "mods/identity/cross_ids.hpp"
#include "mods/identity/cross_ids_learn.hpp"
#include "mods/identity/enrich.hpp"
#include "mods/identity/fingerprint.hpp"
#include "mods/installed/installed_registry.hpp"
#include "network/client.hpp"
#include "network/test_support.hpp"
#include "support/http_fixture.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::mods {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The real host names, which the fixture's host map redirects to the local server.
constexpr const char* kMr = "https://api.modrinth.com";
constexpr const char* kCf = "https://api.curseforge.com";
// A fixed clock, so that the ages of probes and refusals can be tested to the second.
constexpr std::int64_t kNow = 1'800'000'000;

// A 40-digit hex string of i + 1, so sha_of(0) is 39 zeros and a 1. Nothing is hashed.
std::string sha_of(int i) {
  auto s = fmt::format("{:040x}", i + 1);
  return s;
}

// One local server plays both catalogues, answering from cf_files and mr_projects. A test adds
// jars, fills those maps, calls learn() and then looks at the requests and the stored record. The
// maps are not guarded, so tests change them between passes, not during one.
class Learning : public ::testing::Test {
 protected:
  testing::HttpFixture fixture;
  // Must be declared after fixture, because its value needs the server's address.
  network::test::ScopedEnv map{network::kTestHostMapVar,
                               "api.modrinth.com=" + fixture.base_url() + ",api.curseforge.com=" + fixture.base_url()};
  testing::TempDir dir;
  fs::path inst = dir.path() / "inst";
  std::vector<InstalledMod> rows;
  std::map<std::uint32_t, json> cf_files;  // fingerprint -> file record
  std::map<std::string, std::string> mr_projects;  // sha1 -> project
  // Atomic because the request handler reads it, possibly on another thread than the test body
  // that sets it.
  std::atomic<int> cf_status{200};
  diag::LogCapture log_;

  // The captured log is printed for failing tests only, as it often names the request that went
  // wrong.
  void TearDown() override {
    if (HasFailure())
      for (const auto& l : log_.lines()) std::cerr << "log: " << l << "\n";
  }

  void SetUp() override {
    // The memo outlives a single test. Without the reset, the 403 test would mute key "k" for any
    // test that runs later in the same process.
    reset_refused_key_memo();
    fs::create_directories(inst / ".minecraft" / "mods");
    // Unknown fingerprints are simply left out of exactMatches. The body is the same whatever
    // cf_status is, so a refusal has to be noticed by its status.
    fixture.on("POST", "/v1/fingerprints", [this](const httplib::Request& req, httplib::Response& res) {
      res.status = cf_status;
      json matches = json::array();
      const auto body = json::parse(req.body);
      for (const auto& f : body["fingerprints"])
        if (auto it = cf_files.find(f.get<std::uint32_t>()); it != cf_files.end())
          matches.push_back({{"id", 1}, {"file", it->second}});
      res.set_content(json{{"data", {{"exactMatches", matches}}}}.dump(), "application/json");
    });
    // The answer is keyed by the hash as it was sent. Keys of mr_projects must therefore be
    // lower-case, since that is how the learning pass sends them.
    fixture.on("POST", "/v2/version_files", [this](const httplib::Request& req, httplib::Response& res) {
      json out = json::object();
      const auto body = json::parse(req.body);
      for (const auto& h : body["hashes"])
        if (auto it = mr_projects.find(h.get<std::string>()); it != mr_projects.end())
          out[h.get<std::string>()] = {{"project_id", it->second}, {"id", "v"}};
      res.set_content(out.dump(), "application/json");
    });
  }

  // A jar on disk with its registry row.
  std::uint32_t add(std::string name, ModSource source, std::string project, std::string sha1,
                    bool enabled = true) {
    // The content follows from the name, so different names give different bytes to fingerprint.
    // The sha1 of the row is whatever the test passes in, not the hash of these bytes.
    const std::string content = "jar " + name;
    // A disabled jar lies on disk with the .disabled suffix while its row keeps the plain name, so
    // the code under test has to find the real file.
    std::ofstream(inst / ".minecraft" / "mods" / (enabled ? name : name + ".disabled")) << content;
    InstalledMod r;
    r.filename = name;
    r.sha1 = std::move(sha1);
    r.source = source;
    r.project_id = std::move(project);
    r.enabled = enabled;
    rows.push_back(r);
    // Handed back so that a test can key cf_files by the fingerprint the server will be asked for.
    return curseforge_fingerprint(std::span(reinterpret_cast<const unsigned char*>(content.data()), content.size()));
  }
  void save() {
    InstalledRegistry record;
    record.mods = rows;
    ASSERT_TRUE(save_installed_registry(registry_file_path(inst), record));
  }
  Result<std::uint32_t> learn(std::optional<std::string> key = "k", std::int64_t now = kNow) {
    // Saves first, so rows added since the last pass are in the registry that learn_cross_ids
    // reads.
    save();
    return learn_cross_ids(inst, kMr, kCf, key, now);
  }
  std::size_t sent(const std::string& path) { return fixture.request_count(path); }
};

// A row without a source and a Hangar row are never candidates. The Modrinth row is one, but
// without a key it can't be asked about, so the pass ends before it writes a record.
TEST_F(Learning, NothingToAskSendsNothingReadsNothingWritesNothing) {
  InstalledMod local;
  local.filename = "hand.jar";
  local.sha1 = "ab";
  rows.push_back(local);
  add("h.jar", ModSource::Hangar, "h", "cd");
  EXPECT_EQ(learn(), 0u);
  add("m.jar", ModSource::Modrinth, "M", "ef");
  EXPECT_EQ(learn(std::nullopt), 0u);  // Modrinth jars need a key
  EXPECT_EQ(fixture.requests().size(), 0u);
  EXPECT_FALSE(fs::exists(cross_ids_path(inst)));
}

TEST_F(Learning, ConfirmedByShaOneAndStoredFingerprints) {
  // The row's hash is upper-case on purpose: the record must store it as "aaaa", and it must still
  // match the server's "AAAA".
  const auto fa = add("a.jar", ModSource::Modrinth, "A", "AAAA");
  const auto fb = add("b.jar", ModSource::Modrinth, "B", "bbbb", false);
  const auto fc = add("c.jar", ModSource::Modrinth, "C", "cccc");
  // Three kinds of match: a has the right SHA-1, b has a different one, and c has the right value
  // under another algo, which does not count as a SHA-1.
  cf_files[fa] = {{"modId", 11}, {"fileFingerprint", fa}, {"hashes", {{{"value", "AAAA"}, {"algo", 1}}}}};
  cf_files[fb] = {{"modId", 12}, {"fileFingerprint", fb}, {"hashes", {{{"value", "other"}, {"algo", 1}}}}};
  cf_files[fc] = {{"modId", 13}, {"fileFingerprint", fc}, {"hashes", {{{"value", "cccc"}, {"algo", 2}}}}};
  EXPECT_EQ(learn(), 1u);
  auto f = read_cross_ids(inst);
  EXPECT_EQ(f.aliases["modrinth:A"]["curseforge"], "11");
  EXPECT_EQ(f.checked["aaaa"].curseforge, (Probe{true, kNow}));
  EXPECT_EQ(f.checked["bbbb"].curseforge, (Probe{false, kNow}));  // read from b.jar.disabled
  EXPECT_EQ(f.checked["cccc"].curseforge, std::nullopt);  // no SHA-1 to confirm with
  EXPECT_EQ(f.checked["cccc"].fingerprint, fc);
  // next pass: only c is asked, and its file is not read again (new bytes would give another
  // fingerprint)
  std::ofstream(inst / ".minecraft" / "mods" / "c.jar") << "other bytes";
  cf_files.clear();
  EXPECT_EQ(learn(), 0u);
  // One request per pass. In the second, a is settled by its alias and b by its recent absent
  // probe, which leaves c alone in the body checked next.
  EXPECT_EQ(sent("/v1/fingerprints"), 2u);
  EXPECT_EQ(json::parse(fixture.requests().back().body)["fingerprints"], json::array({fc}));
}

// The first pass stores an absent probe at kNow. One second before 604800 have passed the new
// project is still not noticed; at exactly 604800 the jar is asked about again and the link counts
// as learned.
TEST_F(Learning, AbsentProbesAreTrustedForSevenDays) {
  add("x.jar", ModSource::Curseforge, "77", "1111");
  EXPECT_EQ(learn(), 0u);
  EXPECT_EQ(sent("/v2/version_files"), 1u);
  mr_projects["1111"] = "Proj";
  EXPECT_EQ(learn("k", kNow + 604799), 0u);
  EXPECT_EQ(sent("/v2/version_files"), 1u);
  EXPECT_EQ(learn("k", kNow + 604800), 1u);
  EXPECT_EQ(sent("/v2/version_files"), 2u);
  EXPECT_EQ(read_cross_ids(inst).aliases["curseforge:77"]["modrinth"], "Proj");
}

TEST_F(Learning, RefusedKeyWaitsAnHourAndBatchesHoldAHundred) {
  // The offset of 1000 keeps the two ranges of hashes apart; a shared hash would be taken for the
  // same jar and skipped.
  for (int i = 0; i < 250; ++i) {
    add(fmt::format("m{}.jar", i), ModSource::Modrinth, fmt::format("M{}", i), sha_of(i));
    add(fmt::format("c{}.jar", i), ModSource::Curseforge, fmt::format("{}", i), sha_of(1000 + i));
  }
  cf_status = 403;
  diag::LogCapture log;
  EXPECT_EQ(learn(), 0u);
  // The first of three fingerprint batches is refused and the other two are not sent. Modrinth is
  // asked in full all the same.
  EXPECT_EQ(sent("/v1/fingerprints"), 1u);
  EXPECT_EQ(sent("/v2/version_files"), 3u);
  std::vector<std::size_t> sizes;
  for (const auto& r : fixture.requests())
    if (r.path == "/v2/version_files") sizes.push_back(json::parse(r.body)["hashes"].size());
  EXPECT_EQ(sizes, (std::vector<std::size_t>{100, 100, 50}));
  bool refused = false;
  for (const auto& l : log.lines()) {
    refused = refused || l.find("curseforge refused the key (HTTP 403)") != std::string::npos;
    // The key must not turn up in quotes in any log line.
    EXPECT_EQ(l.find("\"k\""), std::string::npos);
  }
  EXPECT_TRUE(refused);
  cf_status = 200;
  // Nothing goes to Modrinth here either, as its absent answers from the first pass are still
  // trusted.
  EXPECT_EQ(learn("k", kNow + 3599), 0u);
  EXPECT_EQ(sent("/v1/fingerprints"), 1u);
  EXPECT_EQ(learn("k", kNow + 3600), 0u);
  // The one refused request plus three batches for 250 jars, now that the hour is over.
  EXPECT_EQ(sent("/v1/fingerprints"), 4u);
  // The absent probes were stored at kNow + 3600, so at kNow their age is negative and counts as
  // recent. A new key alone does not cause new questions.
  EXPECT_EQ(learn("another key", kNow), 0u);  // fingerprints were stored; probes now absent
}

TEST_F(Learning, ConcurrentPassesMerge) {
  const auto fa = add("a.jar", ModSource::Modrinth, "A", "aaaa");
  add("x.jar", ModSource::Curseforge, "77", "1111");
  cf_files[fa] = {{"modId", 11}, {"fileFingerprint", fa}, {"hashes", {{{"value", "aaaa"}, {"algo", 1}}}}};
  mr_projects["1111"] = "Proj";
  save();
  // Holds both passes in their requests long enough that they overlap, each having read the record
  // before the other wrote it.
  fixture.delay("/v2/version_files", std::chrono::milliseconds(200));
  Result<std::uint32_t> one = 0u, two = 0u;
  // This pass has no key and can learn just the Modrinth link, while the second can learn both.
  // Whichever writes later must find the shared link already there and not count it again.
  std::thread t1([&] { one = learn_cross_ids(inst, kMr, kCf, std::nullopt, kNow); });
  std::thread t2([&] { two = learn_cross_ids(inst, kMr, kCf, std::string("k"), kNow); });
  t1.join();
  t2.join();
  ASSERT_TRUE(one && two);
  EXPECT_EQ(*one + *two, 2u);  // each link counted once, by the pass that wrote it first
  const auto f = read_cross_ids(inst);
  EXPECT_EQ(f.aliases.at("modrinth:A").at("curseforge"), "11");
  EXPECT_EQ(f.aliases.at("curseforge:77").at("modrinth"), "Proj");
}

// The same servers and helpers under a second suite name, for tests of enrichment.
class Enrich : public Learning {};

TEST_F(Enrich, PackModsGetIdentitiesAndAttempts) {
  const auto fa = add("a.jar", ModSource::Modrinth, "", "AAAA");
  const auto fb = add("b.jar", ModSource::Modrinth, "", "bbbb", false);
  add("c.jar", ModSource::Modrinth, "", "cccc");
  add("cfg.jar", ModSource::Modrinth, "", "dddd");
  // add() needs a source and a project, so both are taken off again to get unidentified rows.
  for (auto& r : rows) {
    r.source.reset();
    r.project_id.reset();
  }
  // Built by hand because save() stores no pack origin, which enrichment needs here.
  InstalledRegistry record;
  record.mods = rows;
  PackOrigin origin;
  origin.source = ModSource::Curseforge;
  // The letter case differs from the rows for a and b, so matching has to ignore it. The fourth
  // file lies outside mods/ and must be left alone.
  for (const auto& [sha1, path] : {std::pair{"aaaa", "mods/a.jar"}, std::pair{"BBBB", "mods/b.jar"},
                                   std::pair{"cccc", "mods/c.jar"}, std::pair{"dddd", "config/x.jar"}}) {
    PackOriginFile file;
    file.sha1 = sha1;
    file.install_path = path;
    origin.files.push_back(file);
  }
  record.pack_origin = origin;
  ASSERT_TRUE(save_installed_registry(registry_file_path(inst), record));
  testing::write_file(inst / "instance.json", R"({"id":"inst","name":"i","mc_version":"1.20.1","loader":"fabric","max_heap_mb":2048,)"
                      R"("extra_jvm_args":"","created_unix_ms":7})");
  mr_projects["aaaa"] = "MA";
  mr_projects["cccc"] = "MC";
  // Registered again so the answer carries loaders and game versions. It says forge while the
  // instance is fabric, which is why c is expected to get a project but no version.
  fixture.on("POST", "/v2/version_files", [this](const httplib::Request& req, httplib::Response& res) {
    json out = json::object();
    const auto body = json::parse(req.body);
    for (const auto& h : body["hashes"])
      if (auto it = mr_projects.find(h.get<std::string>()); it != mr_projects.end())
        out[h.get<std::string>()] = {{"project_id", it->second}, {"id", "v-" + it->second},
                                     {"loaders", {"forge"}}, {"game_versions", {"1.20.1"}}};
    res.set_content(out.dump(), "application/json");
  });
  // No hashes here: unlike the learning pass, enrichment is expected to accept a fingerprint match
  // without a SHA-1.
  cf_files[fa] = {{"id", 501}, {"modId", 11}, {"fileFingerprint", fa}};
  cf_files[fb] = {{"id", 502}, {"modId", 12}, {"fileFingerprint", fb}};
  auto n = enrich_instance(inst, kMr, kCf, std::string("k"));
  ASSERT_TRUE(n) << n.error().debug();
  // a and b come from CurseForge and c from Modrinth; the config file is not counted.
  EXPECT_EQ(*n, 3u);
  auto after = load_installed_registry(registry_file_path(inst));
  ASSERT_TRUE(after);
  const auto& m = after->mods;
  EXPECT_EQ(m[0].source, ModSource::Curseforge);  // both know it; the pack is CurseForge's
  EXPECT_EQ(m[0].version_id, "501");
  EXPECT_EQ(m[1].project_id, "12");
  EXPECT_EQ(m[2].source, ModSource::Modrinth);
  EXPECT_EQ(m[2].version_id, std::nullopt);  // built for another loader: project only
  EXPECT_TRUE(m[0].enrich_attempted && m[2].enrich_attempted);
  EXPECT_FALSE(m[3].enrich_attempted);  // not under mods/
  // A second run is expected to identify nothing further.
  EXPECT_EQ(enrich_instance(inst, kMr, kCf, std::string("k")), 0u);
}

// The two lookups succeed or fail apart: a keeps the identity CurseForge gave it, yet neither row
// is marked as attempted, because Modrinth never gave a usable answer.
TEST_F(Enrich, AFailedModrinthLookupMarksNothingButKeepsCurseforgeIdentities) {
  const auto fa = add("a.jar", ModSource::Modrinth, "", "aaaa");
  add("b.jar", ModSource::Modrinth, "", "bbbb");
  for (auto& r : rows) {
    r.source.reset();
    r.project_id.reset();
  }
  save();
  cf_files[fa] = {{"id", 501}, {"modId", 11}, {"fileFingerprint", fa}};
  fixture.override_status("/v2/version_files", 500);
  // Called directly, since the saved registry has no pack origin for enrich_instance to work from.
  auto n = identify_by_hash(std::nullopt, inst, rows, kMr, kCf, std::string("k"), ModSource::Modrinth);
  ASSERT_TRUE(n) << n.error().debug();
  EXPECT_EQ(*n, 1u);
  auto after = load_installed_registry(registry_file_path(inst));
  ASSERT_TRUE(after);
  EXPECT_EQ(after->mods[0].project_id, "11");
  EXPECT_FALSE(after->mods[0].enrich_attempted);
  EXPECT_FALSE(after->mods[1].enrich_attempted);
}

// The Modrinth lookup needs no key, so the lack of requests is due to the absent pack origin and
// not to the absent key.
TEST_F(Enrich, WithoutPackOriginNothingIsAsked) {
  add("a.jar", ModSource::Modrinth, "", "aaaa");
  rows[0].source.reset();
  save();
  EXPECT_EQ(enrich_instance(inst, kMr, kCf, std::nullopt), 0u);
  EXPECT_EQ(fixture.requests().size(), 0u);
}

}  // namespace
}  // namespace quarnel::mods
