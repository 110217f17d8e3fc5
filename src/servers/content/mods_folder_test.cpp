/*
 * Calls the server content commands by name with JSON arguments against a temporary data root,
 * then checks the answers, the files, the sidecars and the server record. Each fixture writes a
 * record for one server, "srv", and those that need a catalogue map its host to a local HTTP
 * fixture, so no request leaves the machine. The registry of running servers, the claims and the
 * shell are shared by the whole process, so a test that changes them has to put them back. Many
 * tests end by checking that no claim is still held.
 */
#include "servers/content/mods_folder.hpp"

#include <gtest/gtest.h>

#include <any>
#include <fstream>
#include <functional>
#include <map>

#include "diag/log_capture.hpp"
#include "mods/mods_test_support.hpp"
#include "network/digest.hpp"
#include "network/client.hpp"
#include "network/test_support.hpp"
#include "platform/fake_shell.hpp"
#include "mods/catalogues/key_store.hpp"
#include "mods/identity/fingerprint.hpp"
#include "mods/install/catalogue_fixture.hpp"
#include "platform/credential_store.hpp"
#include "util/ascii.hpp"
#include "servers/content/content_sidecar.hpp"
#include "servers/content/quarantine.hpp"
#include "servers/install/world_datapacks.hpp"
#include "util/utf8.hpp"
#include "worlds/level_dat.hpp"
#include "worlds/level_dat_test_support.hpp"
#include "servers/records/server_file.hpp"
#include "servers/server_test_support.hpp"
#include "servers_runtime/server_registry.hpp"
#include "support/http_fixture.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::servers {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using quarantine::PlatformSide;
using testing::read_file;
using testing::write_file;
using JE = mods::local::JarEnvironment;

// Builds a jar around a fabric.mod.json. An empty environment leaves the key out, which makes the
// jar undeclared rather than declared with an empty value. Each id in depends becomes a
// requirement on version "*", and extra entries follow the manifest.
std::string fabric_jar(const std::string& id, const std::string& environment, const std::vector<std::string>& depends = {},
                       const std::vector<mods::test::JarEntry>& extra = {}) {
  json d = {{"schemaVersion", 1}, {"id", id}, {"version", "1.0"}};
  if (!environment.empty()) d["environment"] = environment;
  for (const auto& dep : depends) d["depends"][dep] = "*";
  std::vector<mods::test::JarEntry> entries = {{"fabric.mod.json", d.dump()}};
  entries.insert(entries.end(), extra.begin(), extra.end());
  return mods::test::make_jar(entries);
}

std::string sha1_of(const std::string& bytes) { return network::hex_digest(network::DigestKind::Sha1, bytes); }

// Changes only the letters a to z, so "a1f" becomes "A1F". The enrich fixture uses it to answer
// hashes in the other letter case.
std::string upper_hex(std::string s) {
  for (auto& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// One Fabric 1.20.4 server in a fresh data root. SetUp writes the record but leaves the mods
// folder unmade, which the first listing and the local install's refusals depend on.
class ServerMods : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.path() / "instances");
    paths = data_root::server_paths(dir.path(), *util::SafeName::from("srv"));
    ASSERT_TRUE(records::write_server_file(paths.server_json, {.id = "srv", .name = "srv", .mc_version = "1.20.4",
                                                               .loader = servers_runtime::ServerCore::Fabric}));
    mods = paths.mods;
  }
  ipc::Answer call(std::string_view name, json args) { return commands.call(name, std::move(args)); }
  // For calls that must succeed. A refusal is recorded as a failure with its body, and a null
  // value comes back, so the comparison that follows fails too instead of reading an error as a
  // result.
  json ok(std::string_view name, json args) {
    auto answer = call(name, std::move(args));
    EXPECT_TRUE(answer.ok) << name << ": " << answer.json;
    return answer.ok ? json::parse(answer.json) : json();
  }
  // "ok", else the refusal's reason when it has one, else its kind.
  std::string outcome(std::string_view name, json args) {
    auto a = call(name, std::move(args));
    if (a.ok) return "ok";
    const json e = json::parse(a.json);
    return e.value("reason", e.value("kind", a.json));
  }

  // Declaration order matters: map reads fixture.base_url() as it is built, app needs dir and
  // events, and commands needs app. Destruction runs the other way round.
  testing::HttpFixture fixture;
  // Sends requests for the catalogue host to the fixture for as long as this object lives.
  network::test::ScopedEnv map{network::kTestHostMapVar, "api.modrinth.com=" + fixture.base_url()};
  testing::TempDir dir;
  ipc::EventHub events;
  core::App app{data_root::DataRoot(dir.path()), events};
  test::ServerCommandCalls commands{app};
  data_root::ServerPaths paths;
  fs::path mods;
};

// Covers the plain listing, then the enable, disable and delete of one jar, then the gates. The
// steps share one folder, so each depends on what the earlier ones left.
TEST_F(ServerMods, ListingReasonsAndTheSingleFileEdits) {
  EXPECT_EQ(ok("server_list_mods", {{"id", "srv"}}), json::array()) << "no folder, no rows";
  // Every file holds its own name as content, so a later read tells which file ended up under a
  // name.
  for (const char* name : {"a.jar", "B.jar", "c.jar.disabled", "d.jar.disabled", "notes.txt"}) write_file(mods / name, name);
  fs::create_directories(mods / "folder.jar");
  fs::create_directories(mods / "old.zip");
  // Three keys test the match: "c.jar.disabled" fits exactly, "D.jar.disabled" differs in case
  // from the file on disk, and "a.jar" belongs to an enabled jar. Only the first may show up as a
  // reason.
  write_file(mods / ".quarnel-quarantine.json",
             R"({"c.jar.disabled": "client_only", "D.jar.disabled": "client_only", "a.jar": "client_only"})");
  EXPECT_EQ(ok("server_list_mods", {{"id", "srv"}}), json::parse(R"([
    {"filename": "B.jar", "disabled": false, "reason": null}, {"filename": "a.jar", "disabled": false, "reason": null},
    {"filename": "c.jar.disabled", "disabled": true, "reason": "client_only"},
    {"filename": "d.jar.disabled", "disabled": true, "reason": null},
    {"filename": "folder.jar", "disabled": false, "reason": null}])"))
      << "reasons only for disabled names, by exact name";

  // Enabling drops the reason, even when the jar was already gone.
  ok("server_enable_mod", {{"id", "srv"}, {"filename", "c.jar.disabled"}});
  // The bytes are the name the file was created under, which shows that it was renamed and not
  // written anew.
  EXPECT_EQ(read_file(mods / "c.jar"), "c.jar.disabled");
  ok("server_enable_mod", {{"id", "srv"}, {"filename", "D.jar.disabled"}});
  // Both disabled names are gone, the second without a file behind it on a case-sensitive disk.
  // The "a.jar" entry stays because no enable named it.
  EXPECT_EQ(read_file(mods / ".quarnel-quarantine.json"), "{\n  \"a.jar\": \"client_only\"\n}");

  // One single-jar edit and what outcome() should answer for it. Rows run in order on the same
  // folder.
  struct Row {
    const char* command;
    const char* filename;
    const char* expected;
  };
  // With "a.jar" and "a.jar.disabled" both present, neither can be renamed onto the other, so
  // disabling and enabling both have to refuse.
  write_file(mods / "a.jar.disabled", "older a");
  // "x.jar.DISABLED" is refused although the listing would count such a name as disabled: enabling
  // takes the suffix in lower case only. Files that are already gone count as done for delete,
  // disable and enable alike.
  const Row rows[] = {
      {"server_disable_mod", "a.jar", "mods_filename_conflict"},  // a.jar.disabled is taken
      {"server_enable_mod", "a.jar.disabled", "mods_filename_conflict"},
      {"server_enable_mod", "B.jar", "not a disabled mod"},
      {"server_enable_mod", "x.jar.DISABLED", "not a disabled mod"},
      {"server_delete_mod", "../a.jar", "invalid filename"},
      {"server_delete_mod", "gone.jar", "ok"},
      {"server_disable_mod", "gone.jar", "ok"},
      {"server_enable_mod", "gone.jar.disabled", "ok"},
      {"server_delete_mod", "B.jar", "ok"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(outcome(row.command, {{"id", "srv"}, {"filename", row.filename}}), row.expected) << row.command << " " << row.filename;
  EXPECT_EQ(read_file(mods / "a.jar"), "a.jar") << "a taken name loses nothing";
  EXPECT_EQ(read_file(mods / "a.jar.disabled"), "older a");
  EXPECT_FALSE(fs::exists(mods / "B.jar"));
  // The name itself is harmless, but the link resolves to the data root, outside the mods folder.
  // This shows that the check follows links and does not only look for separators in the name.
  fs::create_symlink(dir.path(), mods / "out.jar");
  EXPECT_EQ(outcome("server_delete_mod", {{"id", "srv"}, {"filename", "out.jar"}}), "path escapes mods dir");

  {
    // The claim lives to the end of this block, so the next step starts without it.
    auto restoring = servers_runtime::server_claims().claim_maintenance("srv");
    EXPECT_EQ(outcome("server_delete_mod", {{"id", "srv"}, {"filename", "a.jar"}}), "server_maintenance_in_progress");
  }
  // The registry outlives the fixture, so the entry added here has to be removed again or later
  // tests would find "srv" running.
  servers_runtime::servers().add_running("srv", 999999);
  EXPECT_EQ(outcome("server_enable_mod", {{"id", "srv"}, {"filename", "a.jar.disabled"}}), "server_already_running");
  servers_runtime::servers().remove_running("srv");
}

// Checks the two list repairs: where a run stops, what the requirement guard refuses, when the log
// signature is stored, and how the two differ on a running server.
TEST_F(ServerMods, RepairListsStopAtTheFirstRefusalAndGuardWhatStaysRequires) {
  write_file(mods / "x.jar", fabric_jar("x", ""));
  write_file(mods / "y.jar", fabric_jar("y", ""));
  write_file(mods / "lib.jar", fabric_jar("some-lib", ""));
  // The requirement is spelled "Some_Lib" while lib.jar provides "some-lib". The refusal below
  // depends on ids matching regardless of case and of hyphen or underscore.
  write_file(mods / "app.jar", fabric_jar("app", "", {"Some_Lib"}));

  // The middle name carries a separator and is refused when its turn comes, after "x.jar" has
  // already been disabled.
  EXPECT_EQ(outcome("server_disable_mods", {{"id", "srv"}, {"filenames", {"x.jar", "a/b.jar", "y.jar"}}, {"logSignature", "S1"}}),
            "invalid filename");
  EXPECT_TRUE(fs::exists(mods / "x.jar.disabled"));
  EXPECT_TRUE(fs::exists(mods / "y.jar")) << "names after the refusal are not looked at";
  // S1 was passed, but the run did not finish, so the record must not call the log handled.
  EXPECT_FALSE(records::read_server_file(paths.server_json)->handled_log_sig);

  // A null signature means none is stored. lib.jar is listed alone, so app.jar would stay behind
  // without it; the refusal names both jars and nothing is deleted.
  auto refused = call("server_remove_mods", {{"id", "srv"}, {"filenames", {"lib.jar"}}, {"logSignature", nullptr}});
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(json::parse(refused.json), json::parse(R"({"kind": "server_mod_required_by_other", "filename": "lib.jar",
                                                      "required_by": "app.jar"})"));
  EXPECT_TRUE(fs::exists(mods / "lib.jar"));
  ok("server_disable_mods", {{"id", "srv"}, {"filenames", {"lib.jar", "app.jar"}}, {"logSignature", "S2"}});
  EXPECT_TRUE(fs::exists(mods / "lib.jar.disabled") && fs::exists(mods / "app.jar.disabled"))
      << "a target required only by another target is no conflict";
  EXPECT_EQ(records::read_server_file(paths.server_json)->handled_log_sig, "S2");

  servers_runtime::servers().add_running("srv", 999999);
  // The list is empty, so the refusal can only come from the running gate and not from a file.
  EXPECT_EQ(outcome("server_disable_mods", {{"id", "srv"}, {"filenames", json::array()}}), "server_already_running");
  // "gone.jar" was never there, and removing it still counts as done, so the list finishes and S3
  // is stored.
  ok("server_remove_mods", {{"id", "srv"}, {"filenames", {"y.jar", "gone.jar"}}, {"logSignature", "S3"}});
  servers_runtime::servers().remove_running("srv");
  EXPECT_FALSE(fs::exists(mods / "y.jar")) << "removal acts on a running server";
  EXPECT_EQ(records::read_server_file(paths.server_json)->handled_log_sig, "S3");

  // Without a server record the repair still succeeds; only the signature is left out.
  fs::remove(paths.server_json);
  ok("server_disable_mods", {{"id", "srv"}, {"filenames", json::array()}, {"logSignature", "S4"}});
  EXPECT_FALSE(fs::exists(paths.server_json)) << "no record is made up for the signature";
  EXPECT_FALSE(servers_runtime::server_claims().any_active());
}

// Walks the local install through its refusals first, while the mods folder does not exist, then
// installs one jar on a core that loads no mods.
TEST_F(ServerMods, LocalInstallTakesAnyReadableJarForAnyCore) {
  fs::create_directories(dir.path() / "in");
  // An upper-case suffix and a zip without any mod manifest: both are accepted further down.
  write_file(dir.path() / "in" / "Tool.JAR", mods::test::make_jar({{"a.txt", "a"}}));
  write_file(dir.path() / "in" / "text.jar", "not a zip");
  write_file(dir.path() / "in" / "notes.txt", "x");
  const auto install = [&](const std::string& path) { return outcome("server_install_local", {{"id", "srv"}, {"jarPath", path}}); };
  // "/" has an empty file name. The path ending in ".." has ".." as its last component, which is
  // refused with the same words, so the check covers more than the empty name.
  EXPECT_EQ(install("/"), "dropped path has no filename");
  EXPECT_EQ(install((dir.path() / "in" / "..").string()), "dropped path has no filename");
  EXPECT_EQ(install((dir.path() / "in" / "notes.txt").string()), "mod must be a .jar");
  EXPECT_EQ(install((dir.path() / "in" / "text.jar").string()), "not a valid mod jar");
  // An unreadable file answers with an I/O error that carries no reason, so outcome() falls back
  // to the kind.
  EXPECT_EQ(install((dir.path() / "in" / "missing.jar").string()), "io");
  EXPECT_FALSE(fs::exists(mods)) << "refusals come before the folder is made";
  // Switches the server to Paper to show that the install does not ask which core is set.
  ASSERT_TRUE(records::update_server_record_at(paths.server_json, [](records::ServerFile& r) -> Result<void> {
    r.loader = servers_runtime::ServerCore::Paper;
    return {};
  }));
  // A set-aside twin of the same name is no conflict: the jar is placed beside it and the twin
  // keeps its bytes.
  write_file(mods / "Tool.JAR.disabled", "twin");
  EXPECT_EQ(ok("server_install_local", {{"id", "srv"}, {"jarPath", (dir.path() / "in" / "Tool.JAR").string()}}), "Tool.JAR");
  EXPECT_EQ(read_file(mods / "Tool.JAR"), read_file(dir.path() / "in" / "Tool.JAR"));
  EXPECT_EQ(read_file(mods / "Tool.JAR.disabled"), "twin");
}

// Drives the callbacks that server_install_missing_dep hands over, with no catalogue route set up:
// each call has to be refused before any lookup is needed.
TEST_F(ServerMods, TheMissingDependencyInstallTakesTheServersGatesAndCore) {
  servers_runtime::servers().add_running("srv", 999999);
  EXPECT_EQ(outcome("server_install_missing_dep", {{"id", "srv"}, {"modIds", {"lib"}}}), "server_already_running");
  servers_runtime::servers().remove_running("srv");
  {
    auto restoring = servers_runtime::server_claims().claim_maintenance("srv");
    EXPECT_EQ(outcome("server_install_missing_dep", {{"id", "srv"}, {"modIds", {"lib"}}}), "server_maintenance_in_progress");
  }
  // Paper maps to no loader in loader_of, so the target callback answers an empty optional and the
  // install is refused for the core.
  ASSERT_TRUE(records::update_server_record_at(paths.server_json, [](records::ServerFile& r) -> Result<void> {
    r.loader = servers_runtime::ServerCore::Paper;
    return {};
  }));
  EXPECT_EQ(outcome("server_install_missing_dep", {{"id", "srv"}, {"modIds", {"lib"}}}), "this server core does not load mods");
  // The last refusal came after the claim had been put into the shared map, so this also checks
  // that release_content_write takes it out again.
  EXPECT_FALSE(servers_runtime::server_claims().any_active()) << "every path gives the claim back";
}

// The fake shell records calls instead of opening a file manager, so the test can check the paths,
// their order and how a failure is reported.
TEST_F(ServerMods, FoldersOpenThroughTheShellAndAreMadeFirst) {
  auto shell = std::make_shared<platform::FakeShell>();
  // The shell is shared by the whole process. The former one is kept here and put back on the last
  // line, so a fatal assertion in between would leave the fake in place.
  auto previous = platform::set_shell(shell);
  ok("server_open_mods_folder", {{"id", "srv"}});
  ok("server_open_plugins_folder", {{"id", "srv"}});
  EXPECT_EQ(shell->calls(), (std::vector<platform::FakeShell::Call>{{"open", mods.string()}, {"open", paths.plugins.string()}}));
  // Nothing in this test made the plugins folder, so its existence shows that the command creates
  // it before opening.
  EXPECT_TRUE(fs::is_directory(paths.plugins));
  // From here on the fake refuses to open. Its text has to reach the caller in the error's
  // "details".
  shell->fail_with("no file manager");
  auto failed = call("server_open_plugins_folder", {{"id", "srv"}});
  ASSERT_FALSE(failed.ok);
  EXPECT_EQ(json::parse(failed.json)["details"], "no file manager");
  platform::set_shell(previous);
}

// Tests the classification on plain values, without files or a catalogue: first each pair of
// catalogue side and jar declaration, then the rescue of jars that a staying jar needs.
TEST(ServerClientOnly, DecisionTableAndRescueChain) {
  using quarantine::ServerJar;
  // One jar's two inputs and whether it should be set aside.
  struct Row {
    PlatformSide side;
    JE env;
    bool set_aside;
  };
  // The catalogue's word wins whenever it has one: Required and Optional keep even a jar that
  // declares itself client-only, and Unsupported sets aside even one that declares itself for
  // servers. Only with Unstated does the jar decide, and then only Client sets it aside.
  const Row table[] = {
      {PlatformSide::Required, JE::Client, false},    {PlatformSide::Optional, JE::Client, false},
      {PlatformSide::Unsupported, JE::Server, true},  {PlatformSide::Unsupported, JE::Undeclared, true},
      {PlatformSide::Unstated, JE::Client, true},     {PlatformSide::Unstated, JE::Server, false},
      {PlatformSide::Unstated, JE::Both, false},      {PlatformSide::Unstated, JE::Undeclared, false},
  };
  for (const auto& row : table) {
    // The jar is classified alone, so no other jar can require it and the rescue step cannot
    // change the result.
    const auto plan = quarantine::classify_client_only({{.file_name = "j.jar", .environment = row.env, .platform_side = row.side}});
    EXPECT_EQ(plan.set_aside.size(), row.set_aside ? 1u : 0u) << static_cast<int>(row.side) << "/" << static_cast<int>(row.env);
  }
  // app stays and requires b; b (client) requires c (client): both rescued, in two passes, in
  // whatever order the folder lists them. d is needed only by e, which stays set aside.
  const std::vector<ServerJar> jars = {
      {.file_name = "c.jar", .provides = {"C-Lib"}, .environment = JE::Client},
      {.file_name = "e.jar", .provides = {"e"}, .requires_ids = {"d"}, .environment = JE::Client},
      {.file_name = "b.jar", .provides = {"b"}, .requires_ids = {"c_lib"}, .environment = JE::Client},
      {.file_name = "d.jar", .provides = {"d"}, .environment = JE::Client},
      {.file_name = "app.jar", .provides = {"app"}, .requires_ids = {"b"}, .environment = JE::Server},
  };
  // b.jar asks for "c_lib" and c.jar provides "C-Lib", so the second rescue also depends on loose
  // id matching. The three lists keep the order of the input, which is why "c.jar" comes before
  // "b.jar" though it was rescued later.
  const auto plan = quarantine::classify_client_only(jars);
  EXPECT_EQ(plan.set_aside, (std::vector<std::string>{"e.jar", "d.jar"}));
  EXPECT_EQ(plan.kept, (std::vector<std::string>{"c.jar", "b.jar", "app.jar"}));
  EXPECT_EQ(plan.kept_because_required, (std::vector<std::string>{"c.jar", "b.jar"}));
}

// Pins the exact bytes of the quarantine sidecar and how damaged, repeated or missing content is
// read.
TEST(ServerClientOnly, SidecarBytesAndDamagedSidecars) {
  using quarantine::quarantine_bytes;
  EXPECT_EQ(quarantine_bytes({}), "{}");
  EXPECT_EQ(quarantine_bytes({{"b.jar.disabled", "client_only"}, {"B\"\\\n\x01é.jar.disabled", "client_only"}}),
            "{\n  \"B\\\"\\\\\\n\\u0001é.jar.disabled\": \"client_only\",\n  \"b.jar.disabled\": \"client_only\"\n}");
  testing::TempDir dir;
  diag::LogCapture log;
  // Three kinds of damage: text that is not JSON, JSON that is not an object, and an object whose
  // value is not a string. Each reads as no reasons at all, and the log must mention the sidecar.
  for (const char* corrupt : {"not json", "[]", R"({"a": 1})"}) {
    write_file(dir.path() / ".quarnel-quarantine.json", corrupt);
    EXPECT_TRUE(quarantine::quarantine_reasons_for_listing(dir.path()).empty()) << corrupt;
  }
  const auto lines = log.lines();  // a copy: its begin and end must come from the same one
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("servers: quarantine sidecar") != std::string::npos; }));
  write_file(dir.path() / ".quarnel-quarantine.json", R"({"k": "one", "k": "two"})");
  EXPECT_EQ(quarantine::quarantine_reasons_for_listing(dir.path()).at("k"), "two") << "a repeated key keeps its last value";
  fs::remove(dir.path() / ".quarnel-quarantine.json");
  // No sidecar exists at this point. Dropping an unknown name succeeds and must not create one.
  ASSERT_TRUE(quarantine::drop_quarantine_reason(dir.path(), "none.jar.disabled"));
  EXPECT_FALSE(fs::exists(dir.path() / ".quarnel-quarantine.json")) << "nothing to drop writes nothing";
  // Removing the only entry leaves an empty object in the file; the sidecar itself is not deleted.
  write_file(dir.path() / ".quarnel-quarantine.json", R"({"last.jar.disabled": "client_only"})");
  ASSERT_TRUE(quarantine::drop_quarantine_reason(dir.path(), "last.jar.disabled"));
  EXPECT_EQ(read_file(dir.path() / ".quarnel-quarantine.json"), "{}");
}

// Runs the quarantine over a folder with one jar for each case, first with the catalogue answering
// and then with it failing.
TEST_F(ServerMods, QuarantineJudgesByTheCatalogueThenTheJarAndKeepsEverythingOnDisk) {
  // Declares nothing about sides itself; it is the catalogue's "unsupported" for project PF that
  // sets it aside.
  const std::string forge_client = mods::test::make_jar({{"META-INF/mods.toml", "modLoader=\"javafml\"\n[[mods]]\nmodId=\"fc\"\n"}});
  // These bytes are used for said.jar, twin.JAR and the already disabled old.jar, so one hash
  // stands for several files.
  const std::string said_client = fabric_jar("sc", "client");
  // Declares itself client-only, but the catalogue calls project PK "optional" on servers, so it
  // stays for as long as the catalogue answers.
  const std::string catalogue_keeps = fabric_jar("ck", "client");
  const std::string lib = fabric_jar("lib", "client");
  write_file(mods / "forge.jar", forge_client);
  write_file(mods / "said.jar", said_client);
  write_file(mods / "twin.JAR", said_client);
  write_file(mods / "keep.jar", catalogue_keeps);
  write_file(mods / "lib.jar", lib);
  // Declares both sides, so it stays, and because it requires "lib" the client-only lib.jar is
  // kept as well and reported as required.
  write_file(mods / "user.jar", fabric_jar("user", "*", {"lib"}));
  write_file(mods / "old.jar.disabled", said_client);
  // Client-only by its own word, but its disabled name already exists. It stays enabled and is
  // missing from the report's disabled list.
  write_file(mods / "taken.jar", fabric_jar("taken", "client"));
  write_file(mods / "taken.jar.disabled", "kept");
  // The old entry must survive the run, while the stale reason under twin.JAR's future name must
  // be replaced.
  write_file(mods / ".quarnel-quarantine.json", R"({"old.jar.disabled": "client_only", "twin.JAR.disabled": "stale"})");

  std::vector<json> asked_hashes, asked_ids;
  // Answers for two of the hashes only, so the other jars have no catalogue verdict and are judged
  // by their own declaration. Each request's hash list is kept for the checks below.
  fixture.on("POST", "/v2/version_files", [&](const httplib::Request& req, httplib::Response& res) {
    asked_hashes.push_back(json::parse(req.body)["hashes"]);
    res.set_content(json{{sha1_of(forge_client), {{"project_id", "PF"}}}, {sha1_of(catalogue_keeps), {{"project_id", "PK"}}}}.dump(),
                    "application/json");
  });
  // The second lookup turns the project ids into sides. Recording the ids shows that both projects
  // are asked for in one request.
  fixture.on("GET", "/v2/projects", [&](const httplib::Request& req, httplib::Response& res) {
    asked_ids.push_back(json::parse(req.get_param_value("ids")));
    res.set_content(R"([{"id": "PF", "server_side": "unsupported"}, {"id": "PK", "server_side": "optional"}])", "application/json");
  });
  // The folder's listing order decides the lists' order; compare them sorted.
  const auto sorted = [](json list) {
    std::sort(list.begin(), list.end());
    return list;
  };
  json report = ok("server_quarantine_client_mods", {{"id", "srv"}});
  report["disabled"] = sorted(report["disabled"]);
  EXPECT_EQ(report, json::parse(R"({"disabled": ["forge.jar.disabled", "said.jar.disabled", "twin.JAR.disabled"],
                                    "kept_because_required": ["lib.jar"]})"))
      << report.dump();
  ASSERT_EQ(asked_hashes.size(), 1u);
  // Six hashes: forge, said with its twin, keep, lib, user and taken. The file taken.jar.disabled
  // has bytes of its own and would make a seventh, so disabled jars are not asked about.
  EXPECT_EQ(asked_hashes[0].size(), 6u) << "byte-identical jars are asked for once";
  EXPECT_TRUE(std::is_sorted(asked_hashes[0].begin(), asked_hashes[0].end()));
  EXPECT_EQ(asked_ids, (std::vector<json>{json::parse(R"(["PF", "PK"])")}));
  EXPECT_EQ(read_file(mods / "taken.jar.disabled"), "kept") << "a taken target is never replaced";
  EXPECT_TRUE(fs::exists(mods / "taken.jar"));
  // Four entries: the three jars set aside now and the older one. "stale" has become
  // "client_only", and neither the rescued lib.jar nor the blocked taken.jar got an entry.
  EXPECT_EQ(read_file(mods / ".quarnel-quarantine.json"),
            "{\n  \"forge.jar.disabled\": \"client_only\",\n  \"old.jar.disabled\": \"client_only\",\n"
            "  \"said.jar.disabled\": \"client_only\",\n  \"twin.JAR.disabled\": \"client_only\"\n}");

  // Without the catalogue the jars' own words decide; nothing set aside writes nothing.
  fixture.override_status("/v2/version_files", 500);
  // The blocked jar is removed so that it cannot take part in this second run.
  fs::remove(mods / "taken.jar");
  write_file(mods / "late.jar", fabric_jar("late", "client"));
  // With the lookup failing, keep.jar loses the verdict that protected it and goes by its own
  // "client", as late.jar does. lib.jar still stays, because user.jar still needs it.
  EXPECT_EQ(sorted(ok("server_quarantine_client_mods", {{"id", "srv"}})["disabled"]),
            json::parse(R"(["keep.jar.disabled", "late.jar.disabled"])"));
  // A second run finds nothing left to set aside and answers an empty list instead of an error.
  EXPECT_TRUE(ok("server_quarantine_client_mods", {{"id", "srv"}})["disabled"].empty());
  servers_runtime::servers().add_running("srv", 999999);
  EXPECT_EQ(outcome("server_quarantine_client_mods", {{"id", "srv"}}), "server_already_running");
  servers_runtime::servers().remove_running("srv");
  EXPECT_FALSE(servers_runtime::server_claims().any_active());
}

}  // namespace
}  // namespace quarnel::servers

namespace quarnel::servers {
namespace {

namespace fx = mods::install::fixture;

// A Fabric 1.20.1 server with a fake catalogue that publishes builds. The datapack and sidecar
// tests have their own fixtures; the plugin tests derive from this one.
class ServerModInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    paths = data_root::server_paths(dir.path(), *util::SafeName::from("srv"));
    ASSERT_TRUE(records::write_server_file(paths.server_json, {.id = "srv", .name = "srv", .mc_version = "1.20.1",
                                                               .loader = servers_runtime::ServerCore::Fabric}));
  }
  // Asks for version "<project>-1", the id the fake catalogue gives a published build: "app" is
  // installed as "app-1".
  ipc::Answer install(const std::string& project) {
    return commands.call("server_install_mod",
                         {{"id", "srv"}, {"source", "modrinth"}, {"projectId", project}, {"versionId", project + "-1"}});
  }
  fx::Catalogue catalogue;
  testing::TempDir dir;
  ipc::EventHub events;
  core::App app{data_root::DataRoot(dir.path()), events};
  test::ServerCommandCalls commands{app};
  data_root::ServerPaths paths;
};

// Installs one mod whose dependencies cover the cases: already enabled, present but disabled, and
// impossible to place.
TEST_F(ServerModInstall, DependenciesFirstPickedLastAndEachPlacedBuildRecorded) {
  // The chain is app to lib to base, with "broken" as a second dependency of app. Its published
  // hash does not fit its bytes, so it cannot be placed.
  const json app_build = catalogue.publish({.project = "app", .mod_id = "app", .requires_ = {"lib", "broken"}});
  catalogue.publish({.project = "lib", .mod_id = "lib", .requires_ = {"base"}});
  catalogue.publish({.project = "base", .mod_id = "base"});
  catalogue.publish({.project = "broken", .mod_id = "broken", .wrong_sha = true});

  // base is present as an enabled jar the sidecar knows; lib only as a set-aside jar.
  const std::string base_bytes = fx::fabric_jar("base"), lib_bytes = fx::fabric_jar("lib");
  write_file(paths.mods / "base-old.jar", base_bytes);
  // lib is there only under its disabled name. That does not count as present, so the install
  // still fetches it, while the enabled base-old.jar satisfies "base" under a different file name.
  write_file(paths.mods / "lib.jar.disabled", lib_bytes);
  // Both rows carry the plain jar name, the disabled one too, since the sidecar stores names
  // without ".disabled". The project ids are what tie the files to the catalogue.
  ASSERT_TRUE(sidecar::append_rows(paths.mods, {{.filename = "base-old.jar", .sha1 = fx::sha1_hex(base_bytes),
                                                 .source = mods::ModSource::Modrinth, .project_id = "base"},
                                                {.filename = "lib.jar", .sha1 = fx::sha1_hex(lib_bytes),
                                                 .source = mods::ModSource::Modrinth, .project_id = "lib"}}));
  auto answer = install("app");
  ASSERT_TRUE(answer.ok) << answer.json;
  const json report = json::parse(answer.json);
  EXPECT_EQ(report["unresolved"], json::parse(R"(["broken"])")) << "a dependency that fails to place is named";
  ASSERT_EQ(report["installed"].size(), 2u) << report.dump();
  EXPECT_EQ(report["installed"].back(), "app.jar") << "the picked build is placed last";
  EXPECT_EQ(report["installed"][0], "lib.jar");
  EXPECT_EQ(catalogue.downloads_of("base"), 0u) << "an enabled jar with that identity is not fetched again";
  // Compares the bytes on disk with the hash the catalogue published, so a file placed under the
  // right name with wrong content would fail.
  EXPECT_EQ(fx::sha1_hex(read_file(paths.mods / "app.jar")), app_build["files"][0]["hashes"]["sha1"]);

  const json rows = commands.call("server_list_mods_enriched", {{"id", "srv"}}).json;
  // Keyed by the on-disk name, because an enabled jar and its disabled twin share the same
  // "filename".
  std::map<std::string, json> by_name;
  for (const auto& r : json::parse(rows.get<std::string>())) by_name[r["on_disk_filename"]] = r;
  EXPECT_EQ(by_name["app.jar"]["project_id"], "app");
  EXPECT_EQ(by_name["app.jar"]["version_id"], "app-1");
  EXPECT_EQ(by_name["app.jar"]["version_number"], "1.0");
  EXPECT_EQ(by_name["lib.jar"]["source"], "modrinth");

  // The same install is repeated on Paper, where it has to be refused for the core and still give
  // its claim back.
  ASSERT_TRUE(records::update_server_record_at(paths.server_json, [](records::ServerFile& r) -> Result<void> {
    r.loader = servers_runtime::ServerCore::Paper;
    return {};
  }));
  auto refused = install("app");
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(json::parse(refused.json)["reason"], "this server core does not load mods");
  EXPECT_FALSE(servers_runtime::server_claims().any_active());
}

// A dependency that fails is only reported, but the picked build failing fails the whole command.
TEST_F(ServerModInstall, APickedBuildThatCannotBePlacedFailsTheInstall) {
  catalogue.publish({.project = "dep", .mod_id = "dep"});
  // The file name ".." cannot be placed in a folder. Its hash is fine, so the refusal comes from
  // the name alone.
  catalogue.publish({.project = "bad", .mod_id = "bad", .requires_ = {"dep"}, .filename = "..", .wrong_sha = false});
  auto answer = install("bad");
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(test::ServerCommandCalls::tag(answer), "mods_unsafe_filename");
  EXPECT_TRUE(fs::exists(paths.mods / "dep.jar")) << "dependencies already placed stay";
  // A project the catalogue does not know fails the install as well.
  EXPECT_EQ(commands.call("server_install_mod", {{"id", "srv"}, {"source", "modrinth"}, {"projectId", "nope"},
                                                 {"versionId", "nope-1"}}).ok, false);
}

}  // namespace
}  // namespace quarnel::servers

namespace quarnel::servers {
namespace {

// Runs the same two faults, a blank hash and an unusable file name, through the mod and the plugin
// install, once on the picked build and once on a dependency.
TEST_F(ServerModInstall, BuildsWithABlankSha1OrAnUnsafeNameInBothKernels) {
  // One install: which command to use, what to publish, what it should answer and which jars
  // should be in the folder afterwards.
  struct Row {
    const char* kernel;  // "mod" or "plugin"
    fx::Build picked;
    std::optional<fx::Build> dependency;
    const char* answer;  // the refusal's kind, or the report
    std::vector<std::string> on_disk;
  };
  // Gives a build the same project and mod id, so that a row states only what is unusual about it.
  const auto named = [](fx::Build b, const char* project) {
    b.project = project;
    b.mod_id = project;
    return b;
  };
  // A fault in the picked build gives an error kind, and in a dependency an "unresolved" entry
  // with the picked jar still placed. In m1 the dependency goes in first and stays although m1
  // then fails. p2 uses a backslash, so that separator has to be refused too.
  const Row rows[] = {
      {"mod", named({.requires_ = {"m1dep"}, .blank_sha = true}, "m1"), named({}, "m1dep"), "mods_sha1_unavailable",
       {"m1dep.jar"}},
      {"mod", named({.requires_ = {"m2dep"}}, "m2"), named({.blank_sha = true}, "m2dep"),
       R"({"installed": ["m2.jar"], "unresolved": ["m2dep"]})", {"m2.jar"}},
      {"mod", named({.requires_ = {"m3dep"}}, "m3"), named({.filename = "sub/m3dep.jar"}, "m3dep"),
       R"({"installed": ["m3.jar"], "unresolved": ["m3dep"]})", {"m3.jar"}},
      {"plugin", named({.blank_sha = true}, "p1"), std::nullopt, "mods_sha1_unavailable", {}},
      {"plugin", named({.filename = "..\\p2.jar"}, "p2"), std::nullopt, "mods_unsafe_filename", {}},
      {"plugin", named({.requires_ = {"p3dep"}}, "p3"), named({.blank_sha = true}, "p3dep"),
       R"({"installed": ["p3.jar"], "unresolved": ["p3dep"]})", {"p3.jar"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.picked.project);
    const bool plugin = std::string(row.kernel) == "plugin";
    // The core decides which of the two commands is allowed, so it is switched before each row.
    ASSERT_TRUE(records::update_server_record_at(paths.server_json, [&](records::ServerFile& r) -> Result<void> {
      r.loader = plugin ? servers_runtime::ServerCore::Paper : servers_runtime::ServerCore::Fabric;
      return {};
    }));
    const fs::path folder = plugin ? paths.plugins : paths.mods;
    std::error_code ec;
    // Empties the folder, so the file list at the end shows this row's jars alone. The error code
    // is ignored because the folder may not exist yet.
    fs::remove_all(folder, ec);
    if (row.dependency) catalogue.publish(*row.dependency);
    catalogue.publish(row.picked);
    const auto answer = commands.call(plugin ? "server_install_plugin" : "server_install_mod",
                                      {{"id", "srv"}, {"source", "modrinth"}, {"projectId", row.picked.project},
                                       {"versionId", row.picked.project + "-1"}});
    // An expected answer that starts with a brace is a report and compared as JSON; anything else
    // is the kind of a refusal.
    if (std::string_view(row.answer).starts_with("{")) {
      ASSERT_TRUE(answer.ok) << answer.json;
      EXPECT_EQ(json::parse(answer.json), json::parse(row.answer));
    } else {
      EXPECT_EQ(test::ServerCommandCalls::tag(answer), row.answer) << answer.json;
    }
    std::vector<std::string> files;
    // The error_code form makes a missing folder an empty list, which the refused plugin rows can
    // leave behind. Filtering on ".jar" keeps the sidecar file out.
    for (const auto& e : fs::directory_iterator(folder, ec))
      if (e.path().filename().string().ends_with(".jar")) files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, row.on_disk);
  }
  EXPECT_FALSE(servers_runtime::server_claims().any_active());
}

// Updates one jar per case and checks that a single file and a single sidecar row remain for it.
TEST_F(ServerModInstall, UpdatesSwapTheOldJarInEachOfTheFourCases) {
  struct Case {
    const char* project;
    const char* old_on_disk;  // the old jar's name on disk
    const char* new_file;     // the new build's file name
    const char* expect_on_disk;
  };
  // Two choices crossed: the new build has a new name or the old one, and the old jar is enabled
  // or disabled. A disabled jar must stay disabled, so p2 ends as "p2-new.jar.disabled" and not as
  // an enabled file.
  const Case cases[] = {
      {"p1", "p1-old.jar", "p1-new.jar", "p1-new.jar"},
      {"p2", "p2-old.jar.disabled", "p2-new.jar", "p2-new.jar.disabled"},
      {"p3", "p3.jar", "p3.jar", "p3.jar"},
      {"p4", "p4.jar.disabled", "p4.jar", "p4.jar.disabled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.project);
    const json published = catalogue.publish({.project = c.project, .mod_id = c.project, .filename = c.new_file});
    // A different mod id gives the old jar bytes of its own, so its hash cannot equal the new
    // build's, even where both share a file name.
    const std::string old_bytes = fx::fabric_jar(std::string(c.project) + "-old");
    write_file(paths.mods / c.old_on_disk, old_bytes);
    std::string base = c.old_on_disk;
    // The 9 is the length of ".disabled": "p2-old.jar.disabled" becomes "p2-old.jar", the form the
    // sidecar stores.
    if (base.ends_with(".disabled")) base.resize(base.size() - 9);
    ASSERT_TRUE(sidecar::append_rows(paths.mods, {{.filename = base, .sha1 = fx::sha1_hex(old_bytes),
                                                   .source = mods::ModSource::Modrinth, .project_id = c.project,
                                                   .version_id = std::string(c.project) + "-0"}}));
    const auto& f = published["files"][0];
    // The target travels as a whole version object with snake_case keys, while the command's own
    // arguments, such as oldSha1, are in camel case.
    const json target = {{"source", "modrinth"}, {"project_id", c.project}, {"version_id", published["id"]},
                         {"name", c.project}, {"version_number", "1.0"}, {"mc_versions", {"1.20.1"}},
                         {"loaders", {"fabric"}},
                         {"primary_file", {{"filename", f["filename"]}, {"url", f["url"]}, {"sha1", f["hashes"]["sha1"]},
                                           {"size", f["size"]}, {"distribution_allowed", true}, {"sha256", nullptr}}},
                         {"deps", json::array()}, {"published_at", nullptr}};
    // The old jar is named by its hash in upper case, although the sidecar row holds it as
    // sha1_hex wrote it; the update must match the two regardless of case.
    std::string upper = fx::sha1_hex(old_bytes);
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    auto answer = commands.call("server_update_one", {{"id", "srv"}, {"oldSha1", upper},
                                                      {"target", target}});
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(fx::sha1_hex(read_file(paths.mods / c.expect_on_disk)), published["files"][0]["hashes"]["sha1"]);
    // Only where the names differ can the old file be left over; in p3 and p4 the new jar took its
    // place.
    if (std::string(c.old_on_disk) != c.expect_on_disk) EXPECT_FALSE(fs::exists(paths.mods / c.old_on_disk));
    const auto reconciled = sidecar::reconcile_on_list(paths.mods);
    ASSERT_TRUE(reconciled);
    // Counts rows by project: an update that added the new row and left the old one would give 2.
    // The version must have moved from "-0" to "-1".
    int rows_of_project = 0;
    for (const auto& jar : *reconciled)
      if (jar.record.project_id == c.project) {
        ++rows_of_project;
        EXPECT_EQ(jar.record.version_id, std::string(c.project) + "-1");
        EXPECT_EQ(jar.record.filename, c.new_file) << "the row's name never carries .disabled";
      }
    EXPECT_EQ(rows_of_project, 1);
    // The same request again names a hash that is no longer in the folder, so it is answered as
    // stale instead of being applied twice.
    auto again = commands.call("server_update_one", {{"id", "srv"}, {"oldSha1", fx::sha1_hex(old_bytes)}, {"target", target}});
    EXPECT_EQ(test::ServerCommandCalls::tag(again), "server_content_stale");
  }
  // All four jars are checked, the two disabled ones included, and none may be offered the version
  // it already has.
  const json checks = json::parse(commands.call("server_check_mod_updates", {{"id", "srv"}}).json);
  ASSERT_EQ(checks.size(), 4u);
  for (const auto& check : checks) EXPECT_EQ(check["state"]["kind"], "up_to_date") << check.dump();
}

}  // namespace
}  // namespace quarnel::servers

namespace quarnel::servers {
namespace {

// The mod install fixture with the core switched to Paper, which the plugin commands require.
class ServerPluginInstall : public ServerModInstall {
 protected:
  void SetUp() override {
    ServerModInstall::SetUp();
    ASSERT_TRUE(records::update_server_record_at(paths.server_json, [](records::ServerFile& r) -> Result<void> {
      r.loader = servers_runtime::ServerCore::Paper;
      return {};
    }));
  }
  ipc::Answer install_plugin(const std::string& project) {
    return commands.call("server_install_plugin",
                         {{"id", "srv"}, {"source", "modrinth"}, {"projectId", project}, {"versionId", project + "-1"}});
  }
  // Turns a published catalogue version into the target object an update expects. The loaders list
  // stays empty here, unlike in the mod updates.
  static json target_of(const json& published) {
    const auto& f = published["files"][0];
    return {{"source", "modrinth"}, {"project_id", published["project_id"]}, {"version_id", published["id"]},
            {"name", published["name"]}, {"version_number", "1.0"}, {"mc_versions", {"1.20.1"}},
            {"loaders", json::array()},
            {"primary_file", {{"filename", f["filename"]}, {"url", f["url"]}, {"sha1", f["hashes"]["sha1"]},
                              {"size", f["size"]}, {"distribution_allowed", true}, {"sha256", nullptr}}},
            {"deps", json::array()}, {"published_at", nullptr}};
  }
};

// Plugins go in the opposite order from mods: the picked jar first, then its requirements level by
// level. Here top comes first, then mid; "gone" was never published and is reported, and leaf,
// which mid requires, is already there.
TEST_F(ServerPluginInstall, PickedFirstThenRequiredPluginsBreadthFirst) {
  catalogue.publish({.project = "top", .mod_id = "top", .requires_ = {"mid", "gone"}});
  catalogue.publish({.project = "mid", .mod_id = "mid", .requires_ = {"leaf"}});
  catalogue.publish({.project = "leaf", .mod_id = "leaf"});
  // The name differs from "leaf.jar" only in case and the content is no jar at all, so only the
  // name can make it count as present.
  write_file(paths.plugins / "LEAF.jar", "the user's own");
  auto answer = install_plugin("top");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(json::parse(answer.json), json::parse(R"({"installed": ["top.jar", "mid.jar"], "unresolved": ["gone"]})"))
      << "a dependency whose name is present, in any case, is neither placed nor reported";
  EXPECT_EQ(read_file(paths.plugins / "LEAF.jar"), "the user's own");
  {
    // The guard covers the folder's sidecar and is confined to this block, so it is gone before
    // the next install runs.
    const sidecar::Guard guard(paths.plugins);
    const auto rows = sidecar::load(guard);
    ASSERT_TRUE(rows && rows->size() == 1u) << "only the picked jar gets a row";
    EXPECT_EQ(rows->at(0).filename, "top.jar");
    EXPECT_EQ(rows->at(0).version_id, "top-1");
    EXPECT_FALSE(rows->at(0).name);
  }
  // With the picked jar already present the answer is empty on both lists; even the unpublished
  // "gone" is not reported a second time.
  EXPECT_EQ(json::parse(install_plugin("top").json), json::parse(R"({"installed": [], "unresolved": []})"));

  // Back on Fabric the plugin install has to refuse for the core, and the request count taken next
  // shows that it does so without a lookup.
  ASSERT_TRUE(records::update_server_record_at(paths.server_json, [](records::ServerFile& r) -> Result<void> {
    r.loader = servers_runtime::ServerCore::Fabric;
    return {};
  }));
  const auto asked = catalogue.http.requests().size();
  EXPECT_EQ(json::parse(install_plugin("top").json)["reason"], "this server core does not load plugins");
  EXPECT_EQ(catalogue.http.requests().size(), asked) << "no catalogue is asked for a core without plugins";
}

// Covers an update whose new file name equals the old one except for letter case, with the jar
// enabled and then disabled.
TEST_F(ServerPluginInstall, AnUpdateUnderTheSameNameReplacesTheJarWhenItsBytesDiffer) {
  // Publishing with mod id "same-new" gives the build other bytes than the "same-old" jar placed
  // below, so the update has something to replace.
  const json published = catalogue.publish({.project = "same", .mod_id = "same-new", .filename = "Same.jar"});
  struct Case {
    const char* on_disk;
    bool enabled;
  };
  // Each pass starts from an emptied folder, so the second case does not see the first one's jar
  // or sidecar.
  for (const Case c : {Case{"same.jar", true}, Case{"Same.jar.disabled", false}}) {
    SCOPED_TRACE(c.on_disk);
    std::error_code ec;
    fs::remove_all(paths.plugins, ec);
    const std::string old_bytes = fx::fabric_jar("same-old");
    write_file(paths.plugins / c.on_disk, old_bytes);
    std::string base = c.on_disk;
    if (!c.enabled) base.resize(base.size() - 9);
    ASSERT_TRUE(sidecar::append_rows(paths.plugins, {{.filename = base, .sha1 = fx::sha1_hex(old_bytes),
                                                      .source = mods::ModSource::Modrinth, .project_id = "same",
                                                      .version_id = "same-0"}}));
    auto answer = commands.call("server_update_plugin_one",
                                {{"id", "srv"}, {"oldSha1", fx::sha1_hex(old_bytes)}, {"target", target_of(published)}});
    ASSERT_TRUE(answer.ok) << answer.json;
    // The report gives the plain jar name in both cases, even where the file on disk ends in
    // ".disabled".
    EXPECT_EQ(json::parse(answer.json)["installed"], json::parse(R"(["Same.jar"])"));
    const std::string now_on_disk = c.enabled ? "Same.jar" : "Same.jar.disabled";
    std::vector<std::string> files;
    // Everything but the sidecar is listed, so a leftover old jar or temporary file would break
    // the comparison.
    for (const auto& e : fs::directory_iterator(paths.plugins))
      if (e.path().filename() != ".quarnel-installed.json") files.push_back(e.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{now_on_disk}) << "the old jar is gone and nothing is doubled";
    EXPECT_EQ(fx::sha1_hex(read_file(paths.plugins / now_on_disk)), published["files"][0]["hashes"]["sha1"]);
    const json checks = json::parse(commands.call("server_check_plugin_updates", {{"id", "srv"}}).json);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0]["state"]["kind"], "up_to_date");
    // The row started at "same-0"; reading "same-1" shows that the sidecar was updated along with
    // the file.
    EXPECT_EQ(checks[0]["current_version_id"], "same-1");
  }
}

}  // namespace
}  // namespace quarnel::servers

namespace quarnel::servers {
namespace {

// Serves fake Modrinth and CurseForge lookups whose known files and status codes a test can change
// between calls, and records what was asked. The CurseForge key lives in an in-memory store for
// the duration of a test.
class ServerEnrich : public ::testing::Test {
 protected:
  void SetUp() override {
    // Replaces the process-wide credential store, so the tests neither read nor change a key kept
    // on the machine. Any key remembered for the session is forgotten too, or it would carry over
    // from an earlier test.
    previous_store = platform::set_credential_store(store);
    mods::forget_curseforge_session_key();
    mods::use_curseforge_key_store();
    paths = data_root::server_paths(dir.path(), *util::SafeName::from("srv"));
    fixture.on("POST", "/v2/version_files", [this](const httplib::Request& req, httplib::Response& res) {
      const json hashes = json::parse(req.body)["hashes"];
      // The HTTP fixture answers on its own threads, so the recorded requests are guarded while a
      // handler writes them.
      const std::lock_guard lock(mutex);
      // Noted before the status is applied, so a chunk that gets an error status here is counted
      // too.
      modrinth_chunks.push_back(hashes.size());
      json out = json::object();
      for (const auto& h : hashes)
        if (auto it = modrinth_known.find(h); it != modrinth_known.end())
          out[upper_hex(h.get<std::string>())] = it->second;  // either case is read
      res.status = modrinth_status;
      res.set_content(out.dump(), "application/json");
    });
    // Records the request first and then either fails with the chosen status and body or answers
    // the files it knows. Unknown fingerprints are simply absent from exactMatches.
    fixture.on("POST", "/v1/fingerprints", [this](const httplib::Request& req, httplib::Response& res) {
      const std::lock_guard lock(mutex);
      const json body = json::parse(req.body);
      cf_bodies.push_back(body);
      res.status = cf_status;
      if (cf_status != 200) {
        res.set_content(cf_error_body, "application/json");
        return;
      }
      json matches = json::array();
      for (const auto& f : body["fingerprints"])
        if (auto it = cf_known.find(f.get<std::uint32_t>()); it != cf_known.end()) matches.push_back({{"file", it->second}});
      res.set_content(json{{"data", {{"exactMatches", matches}}}}.dump(), "application/json");
    });
  }
  // Undoes SetUp: the key source and the session key are cleared before the previous store comes
  // back, so no test key stays in use.
  void TearDown() override {
    mods::set_curseforge_key_source({});
    mods::forget_curseforge_session_key();
    platform::set_credential_store(previous_store);
  }
  // Reads the sidecar under its guard and returns a copy, so the guard is released before the
  // caller looks at the rows. A failed load is not handled, as the tests call it only after an
  // enrich run.
  std::vector<sidecar::ServerInstalledRecord> rows(const fs::path& folder) {
    const sidecar::Guard guard(folder);
    return *sidecar::load(guard);
  }
  static std::uint32_t fingerprint(const std::string& bytes) {
    return mods::curseforge_fingerprint({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
  }

  testing::HttpFixture fixture;
  network::test::ScopedEnv map{network::kTestHostMapVar,
                               "api.modrinth.com=" + fixture.base_url() + ",api.curseforge.com=" + fixture.base_url()};
  std::shared_ptr<platform::MemoryCredentialStore> store = std::make_shared<platform::MemoryCredentialStore>();
  std::shared_ptr<platform::CredentialStore> previous_store;
  testing::TempDir dir;
  ipc::EventHub events;
  core::App app{data_root::DataRoot(dir.path()), events};
  test::ServerCommandCalls commands{app};
  data_root::ServerPaths paths;
  std::mutex mutex;
  std::map<std::string, json> modrinth_known;  // sha1 → version
  std::map<std::uint32_t, json> cf_known;      // fingerprint → file
  std::vector<std::size_t> modrinth_chunks;
  std::vector<json> cf_bodies;
  int modrinth_status = 200;
  int cf_status = 200;
  std::string cf_error_body = R"({"error": "forbidden"})";
};

// Follows one folder through three runs: CurseForge refusing the key, a failing Modrinth request,
// and both answering. A row may be marked as tried only in the last, since a mark set too early
// would stop later lookups.
TEST_F(ServerEnrich, ChunksOfAHundredBothCataloguesAndTriedOnlyWhenEveryLookupSucceeded) {
  std::vector<std::string> bytes;
  for (int i = 0; i < 250; ++i) {
    bytes.push_back("jar " + std::to_string(i));
    write_file(paths.mods / ("m" + std::to_string(i) + ".jar"), bytes.back());
  }
  // The same bytes as m0.jar under another name, which brings the folder to 251 jars with 250
  // different hashes.
  write_file(paths.mods / "twin.jar", bytes[0]);
  // Jar 1 is known to Modrinth only, jar 2 to both catalogues, jars 0 and 3 to CurseForge only.
  // Jar 4 is added to Modrinth later on.
  modrinth_known[sha1_of(bytes[1])] = {{"id", "V1"}, {"project_id", "P1"}, {"version_number", "1.1"}, {"name", "One"}};
  modrinth_known[sha1_of(bytes[2])] = {{"id", "V2"}, {"project_id", "P2"}, {"version_number", "2"}, {"name", "Two"}};
  cf_known[fingerprint(bytes[2])] = {{"id", 92}, {"modId", 82}, {"fileFingerprint", fingerprint(bytes[2])}};
  cf_known[fingerprint(bytes[3])] = {{"id", 93}, {"modId", 83}, {"fileFingerprint", fingerprint(bytes[3])},
                                     {"displayName", "three-1.0.jar"}};
  cf_known[fingerprint(bytes[0])] = {{"id", 90}, {"modId", 80}, {"fileFingerprint", fingerprint(bytes[0])},
                                     {"displayName", ""}};
  ASSERT_TRUE(mods::store_curseforge_key("good-key"));

  // CurseForge refuses the key: it is cleared, Modrinth's answers are still written, nothing is tried.
  cf_status = 403;
  // The answer counts the rows that gained an identity: jars 1 and 2, both from Modrinth.
  EXPECT_EQ(commands.call("server_enrich_mods", {{"id", "srv"}}).json, "2");
  // 251 candidates in chunks of at most 100 make 100, 100 and 51.
  EXPECT_EQ(modrinth_chunks, (std::vector<std::size_t>{100, 100, 51})) << "twins are two candidates";
  ASSERT_EQ(cf_bodies.size(), 1u);
  EXPECT_EQ(cf_bodies[0]["fingerprints"].size(), 251u) << "one request carries every fingerprint";
  EXPECT_FALSE(*mods::read_curseforge_key()) << "a refused key is cleared";
  for (const auto& row : rows(paths.mods)) EXPECT_FALSE(row.enrich_attempted) << row.filename;

  // A Modrinth chunk fails: none of its answers are used, CurseForge's are.
  ASSERT_TRUE(mods::store_curseforge_key("good-key"));
  cf_status = 200;
  // Jar 4 becomes known now, but the failing requests keep it from being matched in this run.
  modrinth_known[sha1_of(bytes[4])] = {{"id", "V4"}, {"project_id", "P4"}, {"version_number", "4"}, {"name", "Four"}};
  fixture.fail_first("/v2/version_files", 4, 500);
  modrinth_chunks.clear();
  // twin.jar has the bytes of m0.jar and shares its row, so the pair counts once; with m3.jar that
  // makes 2.
  EXPECT_EQ(commands.call("server_enrich_mods", {{"id", "srv"}}).json, "2") << "bytes 0 and 3 from CurseForge";
  for (const auto& row : rows(paths.mods)) EXPECT_FALSE(row.enrich_attempted) << row.filename;

  // Everything answers: the rest are tried.
  fixture.clear_faults("/v2/version_files");
  // Jar 4 is the only one left that a catalogue knows, so the count is 1.
  EXPECT_EQ(commands.call("server_enrich_mods", {{"id", "srv"}}).json, "1");
  std::map<std::string, sidecar::ServerInstalledRecord> by_sha;
  for (const auto& row : rows(paths.mods)) {
    // Every row is settled now: it has a source, or it was tried and no catalogue knew it.
    EXPECT_TRUE(row.enrich_attempted || row.source) << row.filename;
    by_sha[row.sha1] = row;
  }
  const auto& one = by_sha[sha1_of(bytes[1])];
  EXPECT_EQ(one.source, mods::ModSource::Modrinth);
  EXPECT_EQ(one.version_number, "1.1");
  EXPECT_EQ(one.name, "One");
  EXPECT_EQ(by_sha[sha1_of(bytes[2])].project_id, "P2") << "Modrinth wins over CurseForge";
  const auto& three = by_sha[sha1_of(bytes[3])];
  EXPECT_EQ(three.source, mods::ModSource::Curseforge);
  EXPECT_EQ(three.project_id, "83");
  // CurseForge's numeric ids are stored as text, and the file's display name serves as its version
  // number.
  EXPECT_EQ(three.version_id, "93");
  EXPECT_EQ(three.version_number, "three-1.0.jar");
  EXPECT_FALSE(by_sha[sha1_of(bytes[0])].version_number) << "an empty display name is none";
  EXPECT_EQ(by_sha[sha1_of(bytes[4])].project_id, "P4");

  const auto asked = fixture.requests().size();
  // Nothing is left to look up, since known and tried rows are both skipped.
  EXPECT_EQ(commands.call("server_enrich_mods", {{"id", "srv"}}).json, "0");
  EXPECT_EQ(fixture.requests().size(), asked) << "a settled folder sends nothing";

  // Byte-identical jars each list under their own name, with the identity of their shared row.
  const json listed = json::parse(commands.call("server_list_mods_enriched", {{"id", "srv"}}).json);
  std::map<std::string, json> by_name;
  for (const auto& r : listed) by_name[r["on_disk_filename"]] = r;
  ASSERT_TRUE(by_name.contains("twin.jar") && by_name.contains("m0.jar"));
  EXPECT_EQ(by_name["twin.jar"]["filename"], "twin.jar");
  EXPECT_EQ(by_name["m0.jar"]["filename"], "m0.jar");
  // Project 80 was found for the shared bytes of m0.jar, so both names have to show it.
  EXPECT_EQ(by_name["twin.jar"]["project_id"], "80");
  EXPECT_EQ(by_name["m0.jar"]["project_id"], "80");
}

// Shows that plugins never reach CurseForge, and that a 403 clears the key only when the service
// itself refused it.
TEST_F(ServerEnrich, PluginsAskModrinthOnlyAndABlockPageKeepsTheKey) {
  write_file(paths.plugins / "p.jar", "plugin");
  write_file(paths.mods / "m.jar", "mod");
  ASSERT_TRUE(mods::store_curseforge_key("good-key"));
  EXPECT_EQ(commands.call("server_enrich_plugins", {{"id", "srv"}}).json, "0");
  EXPECT_TRUE(cf_bodies.empty());
  // Modrinth answered without a match, and for a plugin that is the only lookup, so the row counts
  // as tried.
  EXPECT_TRUE(rows(paths.plugins).at(0).enrich_attempted);

  cf_status = 403;
  // The same status as a refused key, but with an HTML page from the network in front of the
  // service instead of a JSON error.
  cf_error_body = "<html>Attention Required! cf-ray: 1234</html>";
  EXPECT_EQ(commands.call("server_enrich_mods", {{"id", "srv"}}).json, "0");
  EXPECT_EQ(*mods::read_curseforge_key(), "good-key") << "a block page says nothing of the key";
  // The CurseForge lookup did not succeed, so the mod must remain open for a later run.
  EXPECT_FALSE(rows(paths.mods).at(0).enrich_attempted);
  {
    auto restoring = servers_runtime::server_claims().claim_maintenance("srv");
    EXPECT_EQ(test::ServerCommandCalls::tag(commands.call("server_enrich_mods", {{"id", "srv"}})),
              "server_maintenance_in_progress");
  }
  EXPECT_FALSE(servers_runtime::server_claims().any_active());
}

}  // namespace
}  // namespace quarnel::servers

namespace quarnel::servers {
namespace {

// The smallest pack the tests treat as loadable: format 15, a description and one function. A
// different description gives different bytes, which the tests use to tell packs apart.
std::string datapack_zip(const std::string& description = "A pack") {
  return mods::test::make_jar({{"pack.mcmeta", json{{"pack", {{"pack_format", 15}, {"description", description}}}}.dump()},
                               {"data/x/functions/f.mcfunction", "say hi"}});
}

// A 1.20.4 server whose world folder is named in server.properties but not created. Tests add
// level.dat and packs as they need them.
class ServerDatapacks : public ::testing::Test {
 protected:
  void SetUp() override {
    paths = data_root::server_paths(dir.path(), *util::SafeName::from("srv"));
    ASSERT_TRUE(records::write_server_file(paths.server_json, {.id = "srv", .name = "srv", .mc_version = "1.20.4"}));
    // level-name appears twice and the second has spaces around it. The world is expected at
    // "survival", so the last value wins and is trimmed.
    write_file(paths.runtime / "server.properties", "level-name=old\nlevel-name= survival \n");
    world = paths.runtime / "survival";
  }
  // Writes a level.dat holding the two pack lists. Passing "level.dat_old" as file sets up a world
  // that has only the backup.
  void level(const std::vector<std::string>& enabled, const std::vector<std::string>& disabled,
             const char* file = "level.dat") {
    write_file(world / file, worlds::test::level_bytes(worlds::PackLists{enabled, disabled}, true));
  }
  // Reads the lists back from level.dat, so toggles are checked by what the game would find and
  // not by the command's answer.
  worlds::PackLists lists() { return worlds::read_pack_lists(worlds::read_level_dat_packs(world)->root); }
  json listing() { return json::parse(commands.call("server_list_datapacks", {{"id", "srv"}}).json); }
  std::map<std::string, json> rows_by_name() {
    std::map<std::string, json> out;
    const json all = listing();
    for (const auto& e : all["entries"]) out[e["record"]["filename"]] = e;
    return out;
  }
  // Joins kind and reason as "datapack_invalid:not_a_zip". The type check is there because a
  // reason may be present without being a string.
  std::string outcome(std::string_view name, json args) {
    auto a = commands.call(name, std::move(args));
    if (a.ok) return "ok";
    const json e = json::parse(a.json);
    return e.contains("reason") && e["reason"].is_string() ? e["kind"].get<std::string>() + ":" + e["reason"].get<std::string>()
                                                           : e.value("kind", a.json);
  }

  testing::TempDir dir;
  ipc::EventHub events;
  core::App app{data_root::DataRoot(dir.path()), events};
  test::ServerCommandCalls commands{app};
  data_root::ServerPaths paths;
  fs::path world;
};

// Lays out one pack for each way that disk, sidecar and level.dat can disagree, then damages
// level.dat step by step.
TEST_F(ServerDatapacks, TheListingJoinsDiskSidecarAndLevelDat) {
  EXPECT_EQ(listing(), json::parse(R"({"level_dat": "absent", "entries": []})"));
  // gone.zip is listed as enabled without a file and becomes orphaned, while left.zip is listed as
  // disabled without a file and is merely not added. B.zip, placed below, is in neither list.
  level({"vanilla", "file/a.zip", "file/gone.zip", "file/Cased.zip"}, {"file/off.zip", "file/left.zip", "file/both.zip"});
  write_file(world / "datapacks" / "a.zip", datapack_zip());
  write_file(world / "datapacks" / "B.zip", datapack_zip("b"));
  write_file(world / "datapacks" / "off.zip", datapack_zip("off"));
  write_file(world / "datapacks" / "cased.zip", datapack_zip("cased"));
  // Valid content, but the upper-case suffix alone makes the listing mark it as ignored.
  write_file(world / "datapacks" / "Old.ZIP", datapack_zip());
  fs::create_directories(world / "datapacks" / "folder");
  fs::create_directories(world / "datapacks" / "fpack");
  write_file(world / "datapacks" / "fpack" / "pack.mcmeta", "{}");
  auto rows = rows_by_name();
  EXPECT_EQ(listing()["level_dat"], "present");
  EXPECT_EQ(rows["a.zip"]["state"], "enabled");
  EXPECT_EQ(rows["B.zip"]["state"], "enabled") << "a pack no list names loads";
  EXPECT_EQ(rows["off.zip"]["state"], "disabled");
  EXPECT_EQ(rows["gone.zip"]["state"], "orphaned");
  EXPECT_EQ(rows["gone.zip"]["present"], false);
  EXPECT_EQ(rows["gone.zip"]["record"]["sha1"], "");
  EXPECT_EQ(rows["left.zip"]["state"], "not_added");
  EXPECT_FALSE(rows.contains("Cased.zip")) << "a list name differing only in case is the file on disk";
  EXPECT_FALSE(rows.contains("vanilla"));
  EXPECT_EQ(rows["Old.ZIP"]["state"], "ignored");
  EXPECT_EQ(rows["folder"]["state"], "ignored");
  EXPECT_EQ(rows["folder"]["is_folder"], true);
  EXPECT_EQ(rows["fpack"]["state"], "ignored") << "a pack.mcmeta without a pack section is skipped by the game";
  EXPECT_EQ(rows["a.zip"]["record"]["sha1"], sha1_of(read_file(world / "datapacks" / "a.zip")))
      << "a hand-placed pack is adopted";
  std::vector<std::string> order;
  const json all = listing();
  for (const auto& e : all["entries"]) order.push_back(e["record"]["filename"]);
  // Compares names without regard to case, so "B.zip" is expected between "a.zip" and "cased.zip",
  // unlike in the byte order of the mods listing.
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end(), [](const auto& a, const auto& b) {
    return util::unicode_lower(a) < util::unicode_lower(b);
  }));

  fs::rename(world / "level.dat", world / "level.dat_old");
  EXPECT_EQ(listing()["level_dat"], "only_old");
  EXPECT_EQ(rows_by_name()["off.zip"]["state"], "disabled") << "states from level.dat_old";
  // An unreadable level.dat now sits beside the good level.dat_old. The file counts as present and
  // the backup is not consulted, so a.zip has no known state, while the folder is still ignored
  // because that verdict does not need level.dat.
  write_file(world / "level.dat", "not nbt");
  EXPECT_EQ(listing()["level_dat"], "present");
  EXPECT_TRUE(rows_by_name()["a.zip"]["state"].is_null());
  EXPECT_EQ(rows_by_name()["folder"]["state"], "ignored");
}

// The game skips packs whose pack.mcmeta it cannot use: the row says so and carries the reason.
TEST_F(ServerDatapacks, PacksTheGameSkipsCarryTheirVerdict) {
  // No pack below is named in a list, so each would count as enabled unless its own metadata rules
  // it out.
  level({"vanilla"}, {});
  const auto meta = [](json pack) { return json{{"pack", std::move(pack)}}.dump(); };
  write_file(world / "datapacks" / "good.zip", datapack_zip());
  write_file(world / "datapacks" / "nodesc.zip", mods::test::make_jar({{"pack.mcmeta", meta({{"pack_format", 15}})}}));
  write_file(world / "datapacks" / "noformat.zip", mods::test::make_jar({{"pack.mcmeta", meta({{"description", "x"}})}}));
  write_file(world / "datapacks" / "nosection.zip", mods::test::make_jar({{"pack.mcmeta", json{{"x", 1}}.dump()}}));
  write_file(world / "datapacks" / "fgood" / "pack.mcmeta", meta({{"pack_format", 15}, {"description", "f"}}));
  write_file(world / "datapacks" / "fnodesc" / "pack.mcmeta", meta({{"pack_format", 15}}));
  // A pack.mcmeta that is not JSON at all gets no verdict: the row stays enabled without a compat
  // entry, unlike valid JSON that lacks its pack section.
  write_file(world / "datapacks" / "broken.zip", mods::test::make_jar({{"pack.mcmeta", "{not json"}}));

  const json no = nullptr;
  const auto wont = [](const char* reason) { return json{{"kind", "wont_load"}, {"reason", reason}}; };
  // What the listing should say of one file; a JSON null in reason or compat means that no problem
  // is reported.
  struct Case {
    const char* file;
    const char* state;
    json reason;
    json compat;
  };
  // Without an installed client of the server's version the format is not known: a missing
  // pack_format cannot be judged, the other gaps can.
  const std::vector<Case> unknown_format = {
      {"good.zip", "enabled", no, no},
      {"nodesc.zip", "ignored", "not_loadable", wont("no_description")},
      {"noformat.zip", "enabled", no, no},
      {"nosection.zip", "ignored", "not_loadable", wont("no_pack_section")},
      {"fgood", "enabled", no, no},
      {"fnodesc", "ignored", "not_loadable", wont("no_description")},
      {"broken.zip", "enabled", no, no},
  };
  auto rows = rows_by_name();
  for (const auto& c : unknown_format) {
    EXPECT_EQ(rows[c.file]["state"], c.state) << c.file;
    EXPECT_EQ(rows[c.file]["ignored_reason"], c.reason) << c.file;
    EXPECT_EQ(rows[c.file]["compat"], c.compat) << c.file;
  }

  // Puts a client jar of the server's version where the listing can read its data format, 26. With
  // that known, noformat.zip can be judged too and turns from enabled to ignored.
  write_file(app.data_root().versions_dir() / "1.20.4" / "1.20.4.jar",
             mods::test::make_jar({{"version.json", json{{"id", "1.20.4"}, {"pack_version", {{"resource", 22}, {"data", 26}}}}.dump()}}));
  rows = rows_by_name();
  EXPECT_EQ(rows["noformat.zip"]["compat"], wont("no_pack_format"));
  EXPECT_EQ(rows["noformat.zip"]["state"], "ignored");
  EXPECT_EQ(rows["good.zip"]["state"], "enabled") << "a pack for an older format still loads";
  EXPECT_EQ(rows["good.zip"]["compat"], no);
  // Being for an older format does not stop a pack from being switched off by hand.
  EXPECT_EQ(outcome("server_set_datapack_enabled", {{"id", "srv"}, {"filename", "good.zip"}, {"enabled", false}}), "ok");
  EXPECT_EQ(rows_by_name()["good.zip"]["state"], "disabled");
}

// Takes a pack through its life on a server: refused files, install before the first start,
// toggling, removal, and the worlds that refuse changes.
TEST_F(ServerDatapacks, InstallToggleAndRemove) {
  fs::create_directories(dir.path() / "in");
  // Installed with an upper-case suffix and expected back as "Tweaks.zip": the suffix is lowered
  // because a pack named ".ZIP" would be ignored.
  write_file(dir.path() / "in" / "Tweaks.ZIP", datapack_zip("Tweaks pack"));
  write_file(dir.path() / "in" / "pack.rar", datapack_zip());
  // It has a pack.mcmeta and assets but no data folder, which makes it a resource pack and gets it
  // a reason of its own.
  write_file(dir.path() / "in" / "res.zip", mods::test::make_jar({{"pack.mcmeta", "{}"}, {"assets/x.png", "x"}}));
  write_file(dir.path() / "in" / "text.zip", "not a zip");
  const auto install = [&](const std::string& file) {
    return outcome("server_install_datapack", {{"id", "srv"}, {"zipPath", (dir.path() / "in" / file).string()}});
  };
  EXPECT_EQ(install("pack.rar"), "datapack_invalid:not_a_zip");
  EXPECT_EQ(install("res.zip"), "datapack_invalid:is_a_resource_pack");
  EXPECT_EQ(install("text.zip"), "datapack_invalid:not_a_pack");
  // A pack over the limit is refused, with the sizes as numbers; the local install asks the size
  // before it reads the file (a sparse file here, so the test stays small on disk).
  {
    std::ofstream big(dir.path() / "in" / "big.zip", std::ios::binary);
    // Seeking to the limit and writing one byte gives a size of limit plus one, 268435456 + 1 =
    // 268435457, the smallest size that must be refused.
    big.seekp(static_cast<std::streamoff>(world_packs::kDatapackLimit));
    big.put('\0');
  }
  auto too_big = commands.call("server_install_datapack", {{"id", "srv"}, {"zipPath", (dir.path() / "in" / "big.zip").string()}});
  ASSERT_FALSE(too_big.ok);
  EXPECT_EQ(json::parse(too_big.json), json::parse(R"({"kind": "datapack_too_large", "filename": "big.zip",
                                                      "size_bytes": 268435457.0, "limit_bytes": 268435456.0})"));

  // Before the first start: the pack is put in place, level.dat is never made up.
  auto answer = commands.call("server_install_datapack", {{"id", "srv"}, {"zipPath", (dir.path() / "in" / "Tweaks.ZIP").string()}});
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(json::parse(answer.json), "Tweaks.zip");
  EXPECT_FALSE(fs::exists(world / "level.dat"));
  EXPECT_EQ(rows_by_name()["Tweaks.zip"]["record"]["name"], "Tweaks pack");
  // The state of a pack lives in level.dat, so without that file a toggle has nowhere to go and is
  // refused.
  EXPECT_EQ(outcome("server_set_datapack_enabled", {{"id", "srv"}, {"filename", "Tweaks.zip"}, {"enabled", false}}),
            "server_world_not_created");

  level({"vanilla"}, {});
  // On a case-sensitive disk no file opens under tweaks.zip: the id is the name as given.
  ASSERT_EQ(outcome("server_set_datapack_enabled", {{"id", "srv"}, {"filename", "tweaks.zip"}, {"enabled", false}}), "ok");
  EXPECT_EQ(lists().disabled, std::vector<std::string>{"file/tweaks.zip"});
  // Resets both lists, so the next check sees only what the next toggle wrote.
  level({"vanilla"}, {});
  ASSERT_EQ(outcome("server_set_datapack_enabled", {{"id", "srv"}, {"filename", "Tweaks.zip"}, {"enabled", false}}), "ok");
  EXPECT_EQ(lists().disabled, std::vector<std::string>{"file/Tweaks.zip"});
  EXPECT_EQ(rows_by_name()["Tweaks.zip"]["state"], "disabled");
  ASSERT_EQ(outcome("server_set_datapack_enabled", {{"id", "srv"}, {"filename", "Tweaks.zip"}, {"enabled", true}}), "ok");
  // Enabling moves the name out of the disabled list and appends it after "vanilla".
  EXPECT_EQ(lists().enabled, (std::vector<std::string>{"vanilla", "file/Tweaks.zip"}));
  write_file(world / "datapacks" / "Old.ZIP", datapack_zip());
  // The content is a valid zip, yet it is refused as not a zip, because the check is on the
  // lower-case suffix of the name.
  EXPECT_EQ(outcome("server_set_datapack_enabled", {{"id", "srv"}, {"filename", "Old.ZIP"}, {"enabled", true}}),
            "datapack_invalid:not_a_zip");
  EXPECT_EQ(outcome("server_set_datapack_enabled", {{"id", "srv"}, {"filename", "../x.zip"}, {"enabled", true}}),
            "mods_unsafe_filename");

  // Removal: entry, level.dat names (other letter cases too) and row; again, harmlessly.
  level({"vanilla", "file/Tweaks.zip", "file/TWEAKS.zip"}, {});
  ASSERT_EQ(outcome("server_remove_datapack", {{"id", "srv"}, {"filename", "Tweaks.zip"}}), "ok");
  EXPECT_FALSE(fs::exists(world / "datapacks" / "Tweaks.zip"));
  EXPECT_EQ(lists().enabled, std::vector<std::string>{"vanilla"});
  EXPECT_FALSE(rows_by_name().contains("Tweaks.zip"));
  // Removing a pack that is already gone succeeds, so a repeated request does no harm.
  EXPECT_EQ(outcome("server_remove_datapack", {{"id", "srv"}, {"filename", "Tweaks.zip"}}), "ok");

  fs::rename(world / "level.dat", world / "level.dat_old");
  // With only level.dat_old left, an install is refused instead of going ahead beside a world
  // whose level.dat is missing.
  EXPECT_EQ(install("Tweaks.ZIP"), "server_world_only_old");
  servers_runtime::servers().add_running("srv", 999999);
  EXPECT_EQ(install("Tweaks.ZIP"), "server_already_running");
  servers_runtime::servers().remove_running("srv");
  EXPECT_FALSE(servers_runtime::server_claims().any_active());

  // Datapacks arrived with 1.13, so 1.12.2 is the last release before them.
  EXPECT_TRUE(json::parse(commands.call("mc_version_supports_datapacks", {{"mcVersion", "1.13"}}).json).get<bool>());
  EXPECT_FALSE(json::parse(commands.call("mc_version_supports_datapacks", {{"mcVersion", "1.12.2"}}).json).get<bool>());
}

}  // namespace
}  // namespace quarnel::servers

namespace quarnel::servers {
namespace {

// Adds a fake Modrinth project, "dp", whose versions grow with each publish call, and serves their
// files from the mapped CDN host.
class ServerDatapackCatalogue : public ServerDatapacks {
 protected:
  // One Modrinth datapack version served with its file; answers the version as the wire carries it.
  json publish(const std::string& version_id, const std::string& file, const std::string& bytes) {
    // The same version is built in two shapes: v is what the app's commands take as an argument,
    // and the object further down is what Modrinth's own API would answer.
    const json v = {{"source", "modrinth"}, {"project_id", "dp"}, {"version_id", version_id}, {"name", "DP"},
                    {"version_number", version_id}, {"mc_versions", {"1.20.4"}}, {"loaders", json::array()},
                    {"primary_file", {{"filename", file}, {"url", "https://cdn.modrinth.com/data/dp/" + file},
                                      {"sha1", sha1_of(bytes)}, {"size", bytes.size()}, {"distribution_allowed", true},
                                      {"sha256", nullptr}}},
                    {"deps", json::array()}, {"published_at", nullptr}};
    http.serve_bytes("/data/dp/" + file, bytes);
    json file_entry = json::object();
    file_entry["url"] = v["primary_file"]["url"];
    file_entry["filename"] = file;
    file_entry["hashes"] = json{{"sha1", sha1_of(bytes)}};
    file_entry["size"] = bytes.size();
    file_entry["primary"] = true;
    json version = json::object();
    version["id"] = version_id;
    version["project_id"] = "dp";
    version["name"] = "DP";
    version["version_number"] = version_id;
    version["game_versions"] = json::array({"1.20.4"});
    version["loaders"] = json::array({"datapack"});
    version["date_published"] = "2026-01-01";
    version["files"] = json::array({file_entry});
    version["dependencies"] = json::array();
    // The new version goes to the front and the route is set again with the longer list. All
    // versions share one date, so the order of the list is what tells newer from older.
    modrinth_versions.insert(modrinth_versions.begin(), version);
    http.serve_json("/v2/project/dp/version", modrinth_versions);
    return v;
  }
  testing::HttpFixture http;
  network::test::ScopedEnv map{network::kTestHostMapVar,
                               "api.modrinth.com=" + http.base_url() + ",cdn.modrinth.com=" + http.base_url()};
  json modrinth_versions = json::array();
};

// Installs v1, disables it, publishes v2 and updates. The new file must come in disabled, as the
// user left the old one.
TEST_F(ServerDatapackCatalogue, InstallCheckAndAnUpdateThatCarriesTheDisabledState) {
  level({"vanilla"}, {});
  const std::string one = datapack_zip("one"), two = datapack_zip("two");
  const json v1 = publish("v1", "dp-1.0.zip", one);
  auto installed = commands.call("server_install_datapack_version", {{"id", "srv"}, {"version", v1}});
  ASSERT_TRUE(installed.ok) << installed.json;
  EXPECT_EQ(json::parse(installed.json)["version_id"], "v1");
  ASSERT_EQ(outcome("server_set_datapack_enabled", {{"id", "srv"}, {"filename", "dp-1.0.zip"}, {"enabled", false}}), "ok");

  const json v2 = publish("v2", "dp-2.0.zip", two);
  const json checks = json::parse(commands.call("server_check_datapack_updates", {{"id", "srv"}}).json);
  ASSERT_EQ(checks.size(), 1u) << checks.dump();
  EXPECT_EQ(checks[0]["state"]["kind"], "update_available") << checks.dump();
  EXPECT_EQ(checks[0]["state"]["latest"]["version_id"], "v2");

  {
    // Marks an update as already under way, so a second one for this server is refused. The mark
    // has to be ended by hand before the real update below.
    ASSERT_TRUE(servers_runtime::servers().begin_datapack_update("srv"));
    EXPECT_EQ(outcome("server_update_datapack_one", {{"id", "srv"}, {"oldFilename", "dp-1.0.zip"}, {"target", v2}}),
              "server_content_stale");
    servers_runtime::servers().end_datapack_update("srv");
  }
  auto updated = commands.call("server_update_datapack_one", {{"id", "srv"}, {"oldFilename", "dp-1.0.zip"}, {"target", v2}});
  ASSERT_TRUE(updated.ok) << updated.json;
  const json outcome_json = json::parse(updated.json);
  EXPECT_EQ(outcome_json["was_enabled"], false);
  EXPECT_EQ(outcome_json["record"]["filename"], "dp-2.0.zip");
  EXPECT_EQ(lists().disabled, std::vector<std::string>{"file/dp-2.0.zip"}) << "the disabled state moves to the new name";
  EXPECT_FALSE(fs::exists(world / "datapacks" / "dp-1.0.zip"));
  const auto rows = rows_by_name();
  // The old name is gone from the listing altogether, so neither its sidecar row nor its level.dat
  // entry was left behind.
  EXPECT_FALSE(rows.contains("dp-1.0.zip"));
  EXPECT_EQ(rows.at("dp-2.0.zip")["state"], "disabled");
  EXPECT_EQ(rows.at("dp-2.0.zip")["record"]["version_id"], "v2");
  // The mark an update sets on the server must be cleared at its end, or every later update would
  // be refused.
  EXPECT_FALSE(servers_runtime::servers().is_datapack_update_active("srv"));
  EXPECT_FALSE(servers_runtime::server_claims().any_active());
}

// Checks that name conflicts, size, suffix, legacy names and a damaged world are refused before
// files change, and most of them before a request is sent.
TEST_F(ServerDatapackCatalogue, RefusalsBeforeAnythingIsWritten) {
  level({"vanilla"}, {});
  const std::string bytes = datapack_zip("x");
  json v = publish("x1", "x.zip", bytes);
  // A file with other content already has the target name. It must be kept, and the refusal names
  // its hash.
  write_file(world / "datapacks" / "x.zip", datapack_zip("someone else's"));
  auto refused = commands.call("server_install_datapack_version", {{"id", "srv"}, {"version", v}});
  ASSERT_FALSE(refused.ok);
  const json e = json::parse(refused.json);
  EXPECT_EQ(e["kind"], "mods_filename_conflict");
  EXPECT_EQ(e["existing_sha"], sha1_of(read_file(world / "datapacks" / "x.zip"))) << "the adopted row's SHA-1";
  write_file(world / "datapacks" / "x.zip", bytes);
  EXPECT_EQ(outcome("server_install_datapack_version", {{"id", "srv"}, {"version", v}}), "ok") << "the same bytes are fine";

  const auto asked = http.requests().size();
  // Only the declared size is changed, to one over the limit; the served file stays small. The
  // refusal therefore rests on the catalogue's figure, before any download.
  v["primary_file"]["size"] = 268435457.0;
  EXPECT_EQ(outcome("server_install_datapack_version", {{"id", "srv"}, {"version", v}}), "datapack_too_large");
  EXPECT_EQ(http.requests().size(), asked) << "an oversized pack is never fetched";
  // The size is still too large, yet the answer is about the suffix, so the name is checked before
  // the size.
  v["primary_file"]["filename"] = "x.rar";
  EXPECT_EQ(outcome("server_install_datapack_version", {{"id", "srv"}, {"version", v}}), "datapack_invalid:not_a_zip");

  // The game ignores a pack named with an upper-case suffix; an update onto its lower-case name
  // is refused rather than leaving two packs of one name.
  const std::string legacy_zip = datapack_zip("old");
  write_file(world / "datapacks" / "Legacy.ZIP", legacy_zip);
  const json legacy = publish("l1", "legacy.zip", datapack_zip("new"));
  EXPECT_EQ(outcome("server_update_datapack_one", {{"id", "srv"}, {"oldFilename", "Legacy.ZIP"}, {"target", legacy}}),
            "datapack_legacy_case_name");
  // The refused update must leave the old pack as it was, besides not creating the new one.
  EXPECT_EQ(read_file(world / "datapacks" / "Legacy.ZIP"), legacy_zip);
  EXPECT_FALSE(fs::exists(world / "datapacks" / "legacy.zip"));

  // A world with only level.dat_old is refused before anything is fetched.
  fs::rename(world / "level.dat", world / "level.dat_old");
  // Publishing only registers routes and sends nothing, so the count changes only if one of the
  // two commands makes a request.
  const auto before = http.requests().size();
  const json fresh = publish("x2", "x2.zip", datapack_zip("x2"));
  EXPECT_EQ(outcome("server_install_datapack_version", {{"id", "srv"}, {"version", fresh}}), "server_world_only_old");
  EXPECT_EQ(outcome("server_update_datapack_one", {{"id", "srv"}, {"oldFilename", "x.zip"}, {"target", fresh}}),
            "server_world_only_old");
  EXPECT_EQ(http.requests().size(), before);
  EXPECT_FALSE(fs::exists(world / "datapacks" / "x2.zip"));
  // A refused update must also leave no update mark behind.
  EXPECT_FALSE(servers_runtime::servers().is_datapack_update_active("srv"));
}

}  // namespace
}  // namespace quarnel::servers

namespace quarnel::servers {
namespace {

// Stands in for the Vanilla Tweaks service: a build request answers a link, and the link serves a
// zip that contains the packs as zips.
class ServerVanillaTweaks : public ServerDatapacks {
 protected:
  // The service builds a bundle of `entries`; each build notes whether the server's content-write
  // claim was held while it was asked.
  void serve_bundle(const std::vector<mods::test::JarEntry>& entries) {
    http.serve_bytes("/x/bundle.zip", mods::test::make_jar(entries));
    http.on("POST", "/assets/server/zipdatapacks.php", [this](const httplib::Request&, httplib::Response& res) {
      // Read inside the handler, because the claim is gone again by the time the command has
      // answered.
      claimed_during_build.push_back(servers_runtime::server_claims().content_writes_active("srv"));
      res.set_content(R"({"status":"success","link":"/x/bundle.zip"})", "application/json");
    });
  }
  ipc::Answer install(const json& selection) {
    return commands.call("vt_install_to_server", {{"id", "srv"}, {"selection", selection}});
  }
  testing::HttpFixture http;
  network::test::ScopedEnv map{network::kTestHostMapVar, "vanillatweaks.net=" + http.base_url()};
  std::vector<bool> claimed_during_build;
};

// Installs a bundle with a good, a broken and an unselected pack, then repeats it with rebuilt
// packs to see which existing files may be replaced.
TEST_F(ServerVanillaTweaks, EveryPackIsPlacedInTheWorldAndOneBadPackCostsNoOther) {
  level({"vanilla"}, {});
  // Built once: two builds differ when they straddle a zip time stamp's two seconds.
  const std::string statues_zip = datapack_zip("Armor statues");
  // Only the first two entries are selected below. "loose v3.zip" comes along unasked and is still
  // placed, but without a Vanilla Tweaks source.
  serve_bundle({{"Armor Statues v2.8.zip", statues_zip},
                {"broken v1.zip", "not a zip"},
                {"loose v3.zip", datapack_zip("Unselected")}});
  // The selection is in lower case while the file is "Armor Statues v2.8.zip", so matching has to
  // ignore case and the version part.
  auto answer = install(json::parse(R"([["survival", ["armor statues", "broken"]]])"));
  ASSERT_TRUE(answer.ok) << answer.json;
  const json outcomes = json::parse(answer.json)["outcomes"];
  ASSERT_EQ(outcomes.size(), 3u) << outcomes.dump();
  EXPECT_EQ(outcomes[0], json::parse(R"({"filename": "Armor Statues v2.8.zip", "name": "Armor statues",
                                         "installed": true, "error": null, "refreshed": []})"));
  EXPECT_EQ(outcomes[1]["filename"], "broken v1.zip");
  // The broken pack cannot supply a name of its own, so its file name is shown instead.
  EXPECT_EQ(outcomes[1]["name"], "broken v1.zip");
  EXPECT_EQ(outcomes[1]["installed"], false);
  // The error goes as the error itself, so the page words it in its own language.
  ASSERT_TRUE(outcomes[1]["error"].is_object()) << outcomes[1].dump();
  EXPECT_TRUE(outcomes[1]["error"]["kind"].is_string());
  EXPECT_EQ(outcomes[2]["installed"], true);

  // The service is asked by release line, so server version 1.20.4 becomes "1.20". Cutting at the
  // first '&' leaves the encoded pack selection out of the comparison.
  EXPECT_EQ(http.requests().front().body.substr(http.requests().front().body.find('&')), "&version=1.20");
  EXPECT_EQ(claimed_during_build, std::vector<bool>{true}) << "the server cannot start while its build is fetched";
  EXPECT_FALSE(servers_runtime::server_claims().any_active());

  const fs::path packs = world / "datapacks";
  EXPECT_EQ(read_file(packs / "Armor Statues v2.8.zip"), statues_zip);
  EXPECT_TRUE(fs::exists(packs / "loose v3.zip"));
  EXPECT_FALSE(fs::exists(packs / "broken v1.zip"));
  auto rows = rows_by_name();
  const json statues = rows["Armor Statues v2.8.zip"];
  EXPECT_EQ(statues["state"], "enabled");
  EXPECT_EQ(statues["record"]["source"], "vanilla_tweaks");
  // The id is made of category and pack name in the file's own case, and the version is taken from
  // the file name: "Armor Statues v2.8.zip" gives "survival/Armor Statues" and "2.8".
  EXPECT_EQ(statues["record"]["project_id"], "survival/Armor Statues");
  EXPECT_EQ(statues["record"]["version_id"], "2.8");
  EXPECT_EQ(statues["record"]["sha1"], sha1_of(statues_zip));
  EXPECT_TRUE(rows["loose v3.zip"]["record"]["source"].is_null()) << "an unselected file is a local pack";
  EXPECT_FALSE(rows.contains("broken v1.zip"));

  // A rebuild of the same pack replaces our own file; a stranger's file of that name stays.
  const std::string rebuilt_zip = datapack_zip("Armor statues, again");
  const std::string hand_placed_zip = datapack_zip("hand placed");
  serve_bundle({{"Armor Statues v2.8.zip", rebuilt_zip}, {"loose v3.zip", datapack_zip("Unselected")}});
  // Overwrites the placed file by hand, so its bytes no longer fit what the install recorded.
  write_file(packs / "loose v3.zip", hand_placed_zip);
  answer = install(json::parse(R"([["survival", ["armor statues", "loose"]]])"));
  ASSERT_TRUE(answer.ok) << answer.json;
  const json again = json::parse(answer.json)["outcomes"];
  EXPECT_EQ(again[0]["installed"], true);
  EXPECT_EQ(read_file(packs / "Armor Statues v2.8.zip"), rebuilt_zip);
  // The name is taken by content that the install did not put there, so this pack alone fails and
  // the hand-placed file keeps its bytes.
  EXPECT_EQ(again[1]["installed"], false) << again.dump();
  EXPECT_EQ(read_file(packs / "loose v3.zip"), hand_placed_zip);
}

// Puts the server into each state that forbids the install and checks that the service is never
// asked, then shows that a world not yet made is no obstacle.
TEST_F(ServerVanillaTweaks, RefusalsComeBeforeTheBuildAndWriteNothing) {
  serve_bundle({{"a v1.zip", datapack_zip("A")}});
  const json selection = json::parse(R"([["items", ["a"]]])");
  auto& registry = servers_runtime::servers();
  auto& claims = servers_runtime::server_claims();
  // A state, a function that brings it about and the expected refusal. What hold returns undoes
  // the state when it is destroyed.
  struct Row {
    const char* state;
    std::function<std::any()> hold;
    const char* refusal;
  };
  // std::any needs copyable content, so the move-only slot and claim are wrapped in shared
  // pointers. The other rows use a shared_ptr with a null pointer and a deleter, which still runs
  // the deleter at the end.
  const Row rows[] = {
      {"running", [&] {
         registry.add_running("srv", 999999);
         return std::any(std::shared_ptr<void>(nullptr, [&](void*) { registry.remove_running("srv"); }));
       }, "server_already_running"},
      {"starting", [&] { return std::any(std::make_shared<servers_runtime::ServerRegistry::StartSlot>(*registry.claim_start_slot("srv"))); },
       "server_already_running"},
      {"under maintenance", [&] { return std::any(std::make_shared<servers_runtime::ServerClaims::Claim>(std::move(*claims.claim_maintenance("srv")))); },
       "server_maintenance_in_progress"},
      {"a world with only level.dat_old", [&] {
         level({"vanilla"}, {}, "level.dat_old");
         return std::any(std::shared_ptr<void>(nullptr, [&](void*) { fs::remove(world / "level.dat_old"); }));
       }, "server_world_only_old"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.state);
    // Must stay a named local: as a temporary it would be destroyed at once and the state undone
    // before the install is tried.
    const auto held = row.hold();
    EXPECT_EQ(test::ServerCommandCalls::tag(install(selection)), row.refusal);
  }
  // A snapshot name belongs to no release line the service builds for, so the refusal has its own
  // kind and carries the version.
  ASSERT_TRUE(records::write_server_file(paths.server_json, {.id = "srv", .name = "srv", .mc_version = "24w14a"}));
  auto unavailable = install(selection);
  ASSERT_FALSE(unavailable.ok);
  EXPECT_EQ(json::parse(unavailable.json), json::parse(R"({"kind": "vanilla_tweaks_unavailable", "mc_version": "24w14a"})"));
  EXPECT_EQ(test::ServerCommandCalls::tag(commands.call("vt_install_to_server", {{"id", "nobody"}, {"selection", selection}})),
            "io");
  // Covers all the refusals above together: not one of them reached the service.
  EXPECT_TRUE(http.requests().empty());
  EXPECT_FALSE(fs::exists(world / "datapacks"));
  EXPECT_FALSE(claims.any_active());

  // A world the server has not made yet takes the packs; level.dat is never made up.
  ASSERT_TRUE(records::write_server_file(paths.server_json, {.id = "srv", .name = "srv", .mc_version = "1.21.4"}));
  auto fresh = install(selection);
  ASSERT_TRUE(fresh.ok) << fresh.json;
  EXPECT_TRUE(fs::exists(world / "datapacks" / "a v1.zip"));
  EXPECT_FALSE(fs::exists(world / "level.dat"));
}

}  // namespace
}  // namespace quarnel::servers
