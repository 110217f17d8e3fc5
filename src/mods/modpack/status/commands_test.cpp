// The imported-pack commands on a real data root: update checks against the four catalogues on
// 127.0.0.1, substitutes, restoring a pack file, and detaching.
#include "mods/installed/installed_pack_origin.hpp"
#include "mods/modpack/status/commands.hpp"
#include "util/ascii.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <fstream>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include "instances/journal/journal.hpp"
#include "ipc/events.hpp"
#include "mods/catalogues/key_store.hpp"
#include "mods/catalogues/platform.hpp"
#include "mods/install/install_events.hpp"
#include "mods/install/mod_installed.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/mods_test_support.hpp"
#include "network/client.hpp"
#include "network/digest.hpp"
#include "network/test_support.hpp"
#include "platform/credential_store.hpp"
#include "process/game_registry.hpp"
#include "process/instance_claims.hpp"
#include "support/http_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/tiny_game.hpp"

namespace quarnel::mods::modpack {
namespace {

namespace fs = std::filesystem;
namespace v = error::variants;
using nlohmann::json;

// Binary mode keeps the bytes exact for comparison. A file that cannot be opened reads as an empty
// string, not as a failure.
std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string sha1_of(const std::string& bytes) { return network::hex_digest(network::DigestKind::Sha1, bytes); }

// Gives the tag of whichever alternative the status holds, so expectations can be written as text.
std::string kind_of(const ModpackUpdateStatus& s) {
  return std::visit([](const auto& value) { return std::string(std::decay_t<decltype(value)>::tag); }, s.value);
}

// Gives each test its own data root, event hub, HTTP server and in-memory credential store. Member
// order matters: `app` is built from `root` and `events`, and the host map needs the address of
// `http`, so those come first.
class PackCommands : public ::testing::Test {
 protected:
  PackCommands() : app(data_root::DataRoot(root.default_data_root()), events) {
    // The event types are installed before the subscription. Progress events also reach the
    // listener, but only "mod-installed" payloads are kept.
    ipc::install_events<ModInstalled, ModInstallProgress>();
    events.subscribe([this](std::string_view name, const std::string& payload) {
      if (name == "mod-installed") installed_events.push_back(json::parse(payload));
    });
  }
  void SetUp() override {
    // The store in use before is kept so that TearDown can put it back. The session key is
    // forgotten as well, or a key stored by one test would still be there for the next and its "no
    // key" expectation would fail.
    previous = platform::set_credential_store(store);
    forget_curseforge_session_key();
    use_curseforge_key_store();
  }
  void TearDown() override {
    // Undoes the process-wide settings: first the key source and the cached key, then the
    // credential store.
    set_curseforge_key_source({});
    forget_curseforge_session_key();
    platform::set_credential_store(previous);
  }

  fs::path dir(const std::string& id) const { return app.data_root().instances_dir() / id; }
  // Writes `instance.json` by hand. Pack name and version are set in every case, while source,
  // project and version id are left out unless given, which lets a test build records with partial
  // provenance.
  void instance(const std::string& id, const std::optional<std::string>& source = std::nullopt,
                const std::optional<std::string>& project = std::nullopt,
                const std::optional<std::string>& version = std::nullopt) {
    json j{{"id", id}, {"name", id}, {"mc_version", "1.20.1"}, {"loader", "fabric"}, {"max_heap_mb", 2048},
           {"extra_jvm_args", ""}, {"created_unix_ms", 1}, {"mrpack_name", "Pack"}, {"mrpack_version", "1"}};
    if (source) j["mrpack_source"] = *source;
    if (project) j["mrpack_project_id"] = *project;
    if (version) j["mrpack_version_id"] = *version;
    testing::write_file(dir(id) / "instance.json", j.dump());
    fs::create_directories(dir(id) / ".minecraft" / "mods");
  }
  // Puts a real jar into the mods folder and registers it. The row's hash is computed from the
  // same bytes, so file and row agree; the project id also serves as the mod id and the name.
  InstalledMod jar(const std::string& id, const std::string& file, ModSource source, const std::string& project) {
    const std::string bytes = test::make_jar({{"fabric.mod.json", json{{"schemaVersion", 1}, {"id", project}}.dump()}});
    testing::write_file(dir(id) / ".minecraft" / "mods" / file, bytes);
    InstalledMod row;
    row.filename = file;
    row.sha1 = sha1_of(bytes);
    row.source = source;
    row.project_id = project;
    row.name = project;
    // A non-fatal expectation, because a fatal one cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(upsert_installed(dir(id), row));
    return row;
  }

  testing::TempDataRoot root;
  ipc::EventHub events;
  core::App app;
  std::vector<json> installed_events;
  testing::HttpFixture http;
  // Sends the four catalogue hosts and the Modrinth download host to the local server. Being
  // declared after `http`, it is also removed before the server goes away.
  network::test::ScopedEnv map{network::kTestHostMapVar,
                               "api.modrinth.com=" + http.base_url() + ",api.curseforge.com=" + http.base_url() +
                                   ",api.feed-the-beast.com=" + http.base_url() +
                                   ",api.atlauncher.com=" + http.base_url() + ",cdn.modrinth.com=" + http.base_url()};
  std::shared_ptr<platform::MemoryCredentialStore> store = std::make_shared<platform::MemoryCredentialStore>();
  std::shared_ptr<platform::CredentialStore> previous;
};

// Runs one instance per outcome through the single check, then a mixed batch. The expected results
// follow from the version recorded in each instance against the versions served here.
TEST_F(PackCommands, UpdateChecksOfTheFourSources) {
  // Two versions of one project serve two instances: "mr-old" records mr-1 and is offered mr-2,
  // "mr-new" records mr-2 and is up to date.
  http.serve_json("/v2/project/mr/version",
                  json::array({{{"id", "mr-2"}, {"name", "2"}, {"version_number", "2"}, {"game_versions", {"1.20.1"}},
                                {"loaders", {"fabric"}}, {"date_published", "2024-02-01T00:00:00Z"}},
                               {{"id", "mr-1"}, {"name", "1"}, {"version_number", "1"}, {"game_versions", {"1.20.1"}},
                                {"loaders", {"fabric"}}, {"date_published", "2024-01-01T00:00:00Z"}}}));
  http.serve_json("/v1/mods/77/files",
                  {{"data", {{{"id", 9}, {"displayName", "Nine"}, {"fileName", "n.zip"}, {"fileDate", "2024-05-01T00:00:00Z"}}}},
                   {"pagination", nullptr}});
  // The older version is listed first here, so an instance on 50 is offered 51, the one with the
  // later `updated` value (200 against 100).
  http.serve_json("/v1/modpacks/public/modpack/5",
                  {{"name", "F"}, {"versions", {{{"id", 50}, {"name", "v50"}, {"updated", 100}, {"targets", json::array()}},
                                                {{"id", 51}, {"name", "v51"}, {"updated", 200}, {"targets", json::array()}}}}});
  http.serve_json("/v1/packs/full/all",
                  {{"data", {{{"id", 1}, {"name", "A"}, {"safeName", "A"}, {"type", "public"}, {"description", ""},
                              {"versions", {{{"version", "3.0"}, {"minecraft", "1.20.1"}, {"published", 300}}}}}}}});
  instance("mr-old", "modrinth", "mr", "mr-1");
  instance("mr-new", "modrinth", "mr", "mr-2");
  instance("cf", "curseforge", "77", "8");
  instance("ftb", "ftb", "5", "50");
  // Here the recorded version id is the version text itself, "3.0", equal to the one served.
  instance("atl", "atlauncher", "A", "3.0");
  instance("hangar", "hangar", "h", "1");
  // Has a pack name but no source or project, and is expected to count as no pack at all.
  instance("hand");
  // Source and project are known but not the installed version id, so there is nothing to compare
  // with.
  instance("dropped", "modrinth", "mr");

  struct Case {
    const char* id;
    const char* kind;
    std::string detail;  // the offered id, the reason, or a piece of the message
  };
  // Gives the one text that matters for each kind. An up-to-date status has none and gives an
  // empty string.
  auto detail = [](const ModpackUpdateStatus& s) -> std::string {
    if (const auto* a = std::get_if<ModpackUpdateStatus::UpdateAvailable>(&s.value)) return a->entry.id;
    if (const auto* n = std::get_if<ModpackUpdateStatus::NotCheckable>(&s.value))
      return std::string(util::to_token(n->reason));
    if (const auto* f = std::get_if<ModpackUpdateStatus::CheckFailed>(&s.value)) return f->message;
    return "";
  };
  // The fatal assertion leaves this lambda, not the test. The detail is searched for as a
  // substring, so an empty expected detail matches whatever came back and leaves the kind as the
  // real check.
  auto check_all = [&](const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      auto status = modpack_update_status(app, c.id);
      ASSERT_TRUE(status) << c.id << ": " << status.error().debug();
      EXPECT_EQ(kind_of(*status), c.kind) << c.id;
      EXPECT_NE(detail(*status).find(c.detail), std::string::npos) << c.id << ": " << detail(*status);
    }
  };
  check_all({{"mr-old", "update_available", "mr-2"},
             {"mr-new", "up_to_date", ""},
             {"cf", "not_checkable", "needs_curseforge_key"},
             {"ftb", "update_available", "51"},
             {"atl", "up_to_date", ""},
             {"hangar", "check_failed", ""},
             {"hand", "not_checkable", "not_a_pack"},
             {"dropped", "not_checkable", "no_provenance"}});
  // Must come before the key is stored, since the check after that does send the request.
  EXPECT_EQ(http.request_count("/v1/mods/77/files"), 0u) << "no key, no request";
  ASSERT_TRUE(store_curseforge_key("key"));
  // The same instance as before: with a key the file list is fetched, and file 9 is offered over
  // the recorded 8.
  check_all({{"cf", "update_available", "9"}});

  // For a single check an unknown instance is an error, whereas the batch below turns a bad record
  // into an entry.
  auto missing = modpack_update_status(app, "nobody");
  ASSERT_FALSE(missing);
  // In a batch an unreadable record is its own entry's failure only.
  testing::write_file(dir("broken") / "instance.json", "{");
  auto batch = modpacks_check_updates(app, {"mr-old", "broken", "ftb", "mr-old"});
  ASSERT_TRUE(batch);
  // A multiset because the entries arrive in finishing order and "mr-old", asked for twice, has to
  // be counted twice.
  std::multiset<std::string> seen;
  for (const auto& entry : *batch) seen.insert(entry.instance_id + " " + kind_of(entry.status));
  EXPECT_EQ(seen, (std::multiset<std::string>{"mr-old update_available", "mr-old update_available",
                                              "broken check_failed", "ftb update_available"}));
}

// Twenty instances, each with its own pack, so the server sees a separate request path for every
// check.
TEST_F(PackCommands, ABatchKeepsSixChecksInFlight) {
  std::vector<std::string> ids;
  for (int i = 0; i < 20; ++i) {
    ids.push_back("p" + std::to_string(i));
    // Version 1 is recorded and is also the one version served, hence the "up_to_date" expected
    // for all twenty.
    instance(ids.back(), "ftb", std::to_string(i), "1");
    http.serve_json("/v1/modpacks/public/modpack/" + std::to_string(i),
                    {{"versions", {{{"id", 1}, {"name", "v1"}, {"updated", 1}, {"targets", json::array()}}}}});
    // Without the delay a check could finish before the next one starts, and the overlap measured
    // below would say little.
    http.delay("/v1/modpacks/public/modpack/" + std::to_string(i), std::chrono::milliseconds(40));
  }
  auto batch = modpacks_check_updates(app, ids);
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->size(), 20u);
  for (const auto& entry : *batch) EXPECT_EQ(kind_of(entry.status), "up_to_date") << entry.instance_id;
  // The upper bound is the limit itself. The lower bound is loose on purpose of timing: two at
  // once already proves that checks overlap, however the threads are scheduled.
  EXPECT_LE(http.most_in_flight(), 6);
  EXPECT_GE(http.most_in_flight(), 2);
  EXPECT_TRUE(modpacks_check_updates(app, {})->empty());
}

// Follows one missing entry from two refusals through a repeated success to a refusal while the
// instance is claimed.
TEST_F(PackCommands, SubstitutesAreRecordedOnceForAnInstalledMod) {
  instance("inst", "curseforge", "1", "2");
  // The entry's file name is spelled "Blocked-1.jar", while the call below says "blocked-1.JAR";
  // the later change of state shows that case does not matter.
  const ModpackUnresolvable blocked{.reason = UnresolvableReason::DistributionDisabled, .mod_name = "Blocked",
                                    .manual_action_url = "https://www.curseforge.com/x", .filename = "Blocked-1.jar",
                                    .size = 3, .sha1 = std::nullopt, .project_id = std::nullopt};
  auto resolve = [&] {
    return modpack_resolve_missing_with(app, "inst", "blocked-1.JAR", "Blocked", ModSource::Modrinth, "sub");
  };
  // No pack origin yet: the substitute is looked for first, then the origin.
  auto none = resolve();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().get<v::ModsNotFound>()->platform, "substitute");
  // With the substitute installed the first lookup succeeds, so the next failure is the absent
  // origin.
  const auto sub = jar("inst", "sub.jar", ModSource::Modrinth, "sub");
  auto no_origin = resolve();
  ASSERT_FALSE(no_origin);
  EXPECT_EQ(no_origin.error().get<v::ModsNotFound>()->platform, "pack_origin");

  PackOrigin origin;
  origin.project_name = "Pack";
  origin.missing_mods = {blocked};
  ASSERT_TRUE(set_pack_origin(dir("inst"), origin));
  auto status = modpack_status(app, "inst");
  ASSERT_TRUE(status && *status);
  EXPECT_EQ((*status)->missing_mods.at(0).state, MissingModState::Missing);
  // Called twice so that the comparison below, which expects exactly one record, proves that the
  // second call replaced the first.
  ASSERT_TRUE(resolve());
  ASSERT_TRUE(resolve());
  auto stored = get_pack_origin(dir("inst"));
  ASSERT_TRUE(stored && *stored);
  // The record keeps the caller's spelling of the file name, not the one from the origin.
  EXPECT_EQ((*stored)->resolved_missing,
            (std::vector<ResolvedMissing>{{"blocked-1.JAR", "Blocked", util::ascii_lower(sub.sha1)}}));
  status = modpack_status(app, "inst");
  EXPECT_EQ((*status)->missing_mods.at(0).state, MissingModState::Substituted);
  // The origin lists no files, so "sub.jar" counts as added to the pack even while it stands in
  // for a missing mod.
  EXPECT_EQ((*status)->added_count, 1u);

  // A long operation holding the instance refuses it.
  auto exclusive = process::claim_write("inst");
  ASSERT_TRUE(exclusive);
  EXPECT_EQ(resolve().error().tag(), "instance_busy");
}

// Restores one resource pack and one mod, and tries two hashes that must fail. The effects are
// then checked in turn: disk, registry, events and journal.
TEST_F(PackCommands, RestoringPackFiles) {
  instance("inst", "modrinth", "p", "v");
  const std::string pack_bytes = "resource pack bytes";
  const std::string mod_bytes = test::make_jar({{"fabric.mod.json", R"({"schemaVersion":1,"id":"back"})"}});
  http.serve_bytes("/data/r.zip", pack_bytes);
  http.serve_bytes("/data/back.jar", mod_bytes);
  // Builds an origin file from its path: the name is what follows the last slash, so
  // "resourcepacks/r.zip" gives "r.zip". The size is recorded as 0 although the served files are
  // longer, and restoring them still succeeds.
  auto file = [](std::string sha1, std::string path, std::string url) {
    const std::string name = path.substr(path.rfind('/') + 1);
    return PackOriginFile{.sha1 = std::move(sha1), .name = name, .filename = name, .install_path = std::move(path),
                          .url = std::move(url), .size = 0, .project_id = "proj", .version_id = "ver",
                          .env_client = EnvSupport::Required, .source = ModSource::Modrinth};
  };
  // Asked before an origin is set. The first case below repeats the hash with an origin present
  // and gets the same error for an unlisted file.
  EXPECT_EQ(modpack_restore_file(app, "inst", "00").error().get<v::ModsNotFound>()->platform, "pack_origin");
  PackOrigin origin;
  origin.files = {file(sha1_of(pack_bytes), "resourcepacks/r.zip", "https://cdn.modrinth.com/data/r.zip"),
                  file(sha1_of(mod_bytes), "mods/back.jar", "https://cdn.modrinth.com/data/back.jar"),
                  file("ab", "config/bundled.toml", "")};
  ASSERT_TRUE(set_pack_origin(dir("inst"), origin));

  // "AB" has to match the recorded "ab" before the missing URL can be reported, and the upper-case
  // hash of the resource pack must restore it, so both cover the case-blind lookup.
  const struct Case {
    std::string sha1;
    const char* error;  // none: restored
  } cases[] = {
      {util::ascii_lower("00"), "mods_not_found"},
      {"AB", "modpack_bundled_no_url"},
      {[&] { std::string s = sha1_of(pack_bytes); for (auto& c : s) c = char(std::toupper(c)); return s; }(), nullptr},
      {sha1_of(mod_bytes), nullptr},
  };
  for (const auto& c : cases) {
    auto done = modpack_restore_file(app, "inst", c.sha1);
    if (c.error) {
      // Fatal, because reading the error of a successful result on the next line would be invalid.
      ASSERT_FALSE(done) << c.sha1;
      EXPECT_EQ(done.error().tag(), c.error);
    } else {
      EXPECT_TRUE(done) << c.sha1 << ": " << done.error().debug();
    }
  }
  // The refused file has left nothing at its path.
  EXPECT_FALSE(fs::exists(dir("inst") / ".minecraft" / "config" / "bundled.toml"));
  EXPECT_EQ(slurp(dir("inst") / ".minecraft" / "resourcepacks" / "r.zip"), pack_bytes);
  EXPECT_TRUE(fs::exists(dir("inst") / ".minecraft" / "mods" / "back.jar"));
  auto rows = read_installed_registry(dir("inst"));
  ASSERT_EQ(rows->mods.size(), 1u) << "a resource pack gets no mod row";
  // One event for each restored file and none for the failures; their order is that of the cases,
  // resource pack first.
  ASSERT_EQ(installed_events.size(), 2u);
  EXPECT_EQ(installed_events[0]["filename"], "r.zip");
  EXPECT_EQ(installed_events[1]["name"], "back.jar");
  auto journal = instances::journal::journal_read(dir("inst"), 10);
  ASSERT_TRUE(journal);
  std::vector<std::string> actions;
  for (const auto& e : *journal) {
    // `std::get` throws if an entry is of another kind, so this also requires that restoring wrote
    // nothing but content entries.
    const auto& content = std::get<instances::journal::JournalEvent::Content>(e.event.value);
    actions.push_back(std::string(util::to_token(content.action)) + " " + content.subject);
  }
  // Sorted so that the comparison does not rest on the order in which the journal returns its
  // entries.
  std::sort(actions.begin(), actions.end());
  EXPECT_EQ(actions, (std::vector<std::string>{"asset_installed r.zip", "mod_installed back.jar"}));

  // Even a file that could be restored is refused while the exclusive claim is held.
  auto exclusive = process::claim_write("inst");
  ASSERT_TRUE(exclusive);
  EXPECT_EQ(modpack_restore_file(app, "inst", sha1_of(pack_bytes)).error().tag(), "instance_busy");
}

// The refusals come first, while the pack fields are still there, so an unchanged file proves that
// nothing was written.
TEST_F(PackCommands, DetachingClearsThePackFieldsUnderTheExclusiveClaim) {
  instance("inst", "modrinth", "p", "v");
  PackOrigin origin;
  origin.project_name = "Pack";
  ASSERT_TRUE(set_pack_origin(dir("inst"), origin));
  {
    // An item writer in flight, and then the game, refuse it; the record stays as it was.
    const std::string before = slurp(dir("inst") / "instance.json");
    // Held to the end of the block. A shared claim, as the substitute and restore commands take,
    // is enough to keep the exclusive one out.
    auto writer = process::claim_shared_write("inst");
    ASSERT_TRUE(writer);
    EXPECT_EQ(detach_instance_pack(app, "inst").error().tag(), "instance_busy");
    EXPECT_EQ(slurp(dir("inst") / "instance.json"), before);
  }
  {
    // A real process provides the pid for the registry. It is taken out of the registry, killed
    // and waited for before the block ends, so that the detach below is not refused and no child
    // is left behind.
    const pid_t game = testing::spawn_tiny_game(root.path() / "game");
    process::games().add_running({"inst", "acc", static_cast<std::uint32_t>(game), 1024});
    EXPECT_EQ(detach_instance_pack(app, "inst").error().tag(), "instance_busy");
    process::games().remove_running("inst");
    ::kill(game, SIGKILL);
    ::waitpid(game, nullptr, 0);
  }
  auto detached = detach_instance_pack(app, "inst");
  ASSERT_TRUE(detached) << detached.error().debug();
  EXPECT_EQ(detached->mrpack_name, std::nullopt);
  EXPECT_EQ(detached->mrpack_source, std::nullopt);
  EXPECT_EQ(detached->mrpack_version_id, std::nullopt);
  // The file is read back as well as the returned value. A cleared field may be missing or null,
  // and either is accepted.
  const auto stored = json::parse(slurp(dir("inst") / "instance.json"));
  for (const char* key : {"mrpack_name", "mrpack_version", "mrpack_project_id", "mrpack_source", "mrpack_summary",
                          "mrpack_version_id"})
    EXPECT_TRUE(!stored.contains(key) || stored[key].is_null()) << key;
  EXPECT_TRUE(detach_instance_pack(app, "inst")) << "a plain instance is written again";
  // Detaching touched `instance.json` and not the installed registry, where the origin lives.
  auto status = modpack_status(app, "inst");
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->has_value()) << "the pack origin stays";
  // For an instance that does not exist the status is an empty success, the same as for one
  // without a pack origin.
  EXPECT_EQ(modpack_status(app, "nope")->has_value(), false);
}

}  // namespace
}  // namespace quarnel::mods::modpack
