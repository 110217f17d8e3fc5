/*
 * Runs the server commands for whitelist, operators, port and plugins by name with JSON arguments,
 * then checks the answers and the files left under the server's runtime folder. The fixture builds
 * a fresh data folder with one server, "srv", and the tests plant or damage files there before
 * calling. Besides that folder they share process-wide state: maintenance claims, the registry of
 * running servers and the installed firewall. Whatever a test puts there it takes out again,
 * because the next one uses the same id.
 */
#include "servers/admin/whitelist.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "diag/log_capture.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/invoke.hpp"
#include "mods/mods_test_support.hpp"
#include "network/test_support.hpp"
#include "platform/firewall.hpp"
#include "servers/admin/firewall.hpp"
#include "servers/content/plugins.hpp"
#include "servers/commands.hpp"
#include "servers/records/properties.hpp"
#include "servers/records/server_file.hpp"
#include "servers/server_test_support.hpp"
#include "servers_runtime/server_registry.hpp"
#include "support/http_fixture.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::servers {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;
using testing::write_file;

// Members are built in declaration order and torn down in reverse: app takes the folder and the
// event hub, and commands takes app, so moving a field up can hand out something not yet built.
class ServerPlayers : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.path() / "instances");
    const auto paths = data_root::server_paths(dir.path(), *util::SafeName::from("srv"));
    ASSERT_TRUE(records::write_server_file(paths.server_json, {.id = "srv", .name = "srv", .mc_version = "1.20.4"}));
    runtime = paths.runtime;
  }
  ipc::Answer call(std::string_view name, json args) { return commands.call(name, std::move(args)); }
  // A helper that returns a value cannot use ASSERT, so a refusal is recorded with EXPECT and
  // comes back as null JSON, which the caller's own comparison then sees.
  json ok(std::string_view name, json args) {
    auto answer = call(name, std::move(args));
    EXPECT_TRUE(answer.ok) << name << ": " << answer.json;
    return answer.ok ? json::parse(answer.json) : json();
  }
  static std::string tag(const ipc::Answer& a) { return test::ServerCommandCalls::tag(a); }

  testing::TempDir dir;
  ipc::EventHub events;
  core::App app{data_root::DataRoot(dir.path()), events};
  test::ServerCommandCalls commands{app};
  fs::path runtime;
};

// Java's own name-based UUIDs, the ones the game gives offline players.
std::string java_offline_uuids(const std::vector<std::string>& names, const fs::path& folder) {
  // The program prints one UUID per line in argument order, the same shape the test builds from
  // the stored entries, so the two texts compare directly.
  write_file(folder / "Offline.java",
             "public class Offline { public static void main(String[] a) throws Exception {\n"
             "  for (String n : a) System.out.println(java.util.UUID.nameUUIDFromBytes(\n"
             "      (\"OfflinePlayer:\" + n).getBytes(java.nio.charset.StandardCharsets.UTF_8))); } }\n");
  std::string command = std::string(test::kStandInJava) + " '" + (folder / "Offline.java").string() + "'";
  for (const auto& n : names) command += " '" + n + "'";
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  char buf[1024];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

TEST_F(ServerPlayers, OfflineServersStoreJavasNameBasedUuids) {
  // The key stands twice and the last value counts: if the first one did, the server would be
  // online and the names would be looked up instead of hashed.
  write_file(runtime / "server.properties", "online-mode=true\nonline-mode=false\n");
  // One and 16 characters are the two ends of the accepted length. "steve" and "Steve" get
  // different UUIDs because the hashed bytes differ.
  const std::vector<std::string> names = {"Notch", "steve", "Steve", "a", "ABCDEFGHIJKLMNOP", "under_score9"};
  std::string ours;
  for (const auto& n : names) {
    const json list = ok("server_whitelist_add", {{"id", "srv"}, {"name", "  " + n + "\t"}});
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.back()["name"], n);
    ours += list.back()["uuid"].get<std::string>() + "\n";
  }
  EXPECT_EQ(ours, java_offline_uuids(names, dir.path()));
  EXPECT_EQ(read_whitelist(runtime)->size(), names.size()) << "names differing in case are two players";

  // In turn: empty, empty after trimming, a character outside letters, digits and underscore, 17
  // characters, and a blank inside the name.
  for (const char* bad : {"", "   ", "has-hyphen", "ABCDEFGHIJKLMNOPQ", "spa ce"}) {
    auto refused = call("server_whitelist_add", {{"id", "srv"}, {"name", bad}});
    ASSERT_FALSE(refused.ok) << bad;
    EXPECT_EQ(json::parse(refused.json)["details"], "invalid Minecraft username") << bad;
  }
}

TEST_F(ServerPlayers, OnlineServersAskTheProfileServiceAndKeepItsSpelling) {
  // No server.properties is written in this test, so it also shows that a server without one
  // counts as online.
  testing::HttpFixture profiles;
  profiles.serve_json("/users/profiles/minecraft/notch", {{"id", "069a79f444e94726a5befca90e38aaf5"}, {"name", "Notch"}, {"x", 1}});
  profiles.serve_text("/users/profiles/minecraft/empty", "", "application/json", 204);
  // Four hex digits where a UUID needs 32, so this profile must be refused rather than stored.
  profiles.serve_json("/users/profiles/minecraft/short", {{"id", "069a"}, {"name", "Short"}});
  network::test::ScopedEnv map{"QUARNEL_TEST_HOST_MAP", "api.mojang.com=" + profiles.base_url()};
  diag::LogCapture quiet;

  // The name is trimmed to "notch" for the request. The 32 digits come back dashed as 8-4-4-4-12,
  // the extra field "x" is dropped, and the spelling is the profile's.
  const json list = ok("server_whitelist_add", {{"id", "srv"}, {"name", " notch "}});
  EXPECT_EQ(list, json::parse(R"([{"uuid": "069a79f4-44e9-4726-a5be-fca90e38aaf5", "name": "Notch"}])"));
  EXPECT_EQ(profiles.request_count("/users/profiles/minecraft/notch"), 1u);
  for (const char* name : {"nobody", "empty"}) {
    auto failed = call("server_whitelist_add", {{"id", "srv"}, {"name", name}});
    ASSERT_FALSE(failed.ok) << name;
    const auto e = json::parse(failed.json);
    EXPECT_EQ(e["path"], "<whitelist>");
    EXPECT_TRUE(e["details"].get<std::string>().starts_with(std::string("could not look up '") + name + "': "))
        << failed.json;
  }
  EXPECT_FALSE(call("server_whitelist_add", {{"id", "srv"}, {"name", "short"}}).ok);

  // Operators come from the same lookup, always as full operators replacing an older entry.
  write_file(runtime / "ops.json",
             R"([{"uuid": "069A79F4-44E9-4726-A5BE-FCA90E38AAF5", "name": "Notch", "level": 2, "bypassesPlayerLimit": true},)"
             R"( {"uuid": "u-2", "name": "Other"}])");
  // The old Notch entry matches although its UUID is in upper case. It goes and the new one is
  // appended, so Other moves to the front. Other had no level or bypass flag and is written back
  // with 4 and false.
  const json ops = ok("server_ops_add", {{"id", "srv"}, {"name", "notch"}});
  EXPECT_EQ(ops, json::parse(R"([{"uuid": "u-2", "name": "Other", "level": 4, "bypassesPlayerLimit": false},
    {"uuid": "069a79f4-44e9-4726-a5be-fca90e38aaf5", "name": "Notch", "level": 4, "bypassesPlayerLimit": false}])"));
  EXPECT_EQ(read_file(runtime / "ops.json"),
            "[\n  {\n    \"uuid\": \"u-2\",\n    \"name\": \"Other\",\n    \"level\": 4,\n"
            "    \"bypassesPlayerLimit\": false\n  },\n  {\n    \"uuid\": \"069a79f4-44e9-4726-a5be-fca90e38aaf5\",\n"
            "    \"name\": \"Notch\",\n    \"level\": 4,\n    \"bypassesPlayerLimit\": false\n  }\n]");
}

TEST_F(ServerPlayers, ListsRemovalsAndDamagedFiles) {
  EXPECT_EQ(ok("server_whitelist_list", {{"id", "srv"}}), json::array());
  write_file(runtime / "whitelist.json", " \n\t");
  EXPECT_EQ(ok("server_whitelist_list", {{"id", "srv"}}), json::array());
  fs::remove(runtime / "whitelist.json");
  // Removing an unknown key is no error. The file was deleted just above, so the "[]" on disk can
  // only come from this call.
  EXPECT_EQ(ok("server_whitelist_remove", {{"id", "srv"}, {"key", "nobody"}}), json::array());
  EXPECT_EQ(read_file(runtime / "whitelist.json"), "[]") << "a removal always writes the list";

  write_file(runtime / "whitelist.json", R"([{"uuid": "aaaa-bb", "name": "Alex"}, {"uuid": "cccc", "name": "Sam"},
    {"uuid": "dddd", "name": "Kim"}])");
  // The key is compared with both UUID and name, ignoring case: "AAAA-BB" takes out Alex and
  // leaves two, then "sAM" takes out Sam and leaves Kim.
  EXPECT_EQ(ok("server_whitelist_remove", {{"id", "srv"}, {"key", "AAAA-BB"}}).size(), 2u);
  EXPECT_EQ(ok("server_whitelist_remove", {{"id", "srv"}, {"key", "sAM"}}),
            json::parse(R"([{"uuid": "dddd", "name": "Kim"}])"));

  const std::string damaged = R"([{"uuid": "x"}])";
  write_file(runtime / "whitelist.json", damaged);
  for (const auto& [name, args] : std::vector<std::pair<std::string, json>>{
           {"server_whitelist_list", {{"id", "srv"}}},
           {"server_whitelist_remove", {{"id", "srv"}, {"key", "x"}}}}) {
    auto failed = call(name, args);
    ASSERT_FALSE(failed.ok) << name;
    EXPECT_TRUE(json::parse(failed.json)["details"].get<std::string>().starts_with("parse: ")) << failed.json;
  }
  // A removal that cannot read the list must not write one, or the entries in it would be lost.
  EXPECT_EQ(read_file(runtime / "whitelist.json"), damaged);
}

TEST_F(ServerPlayers, GatesAndTheReloadOfARunningServersWhitelist) {
  write_file(runtime / "server.properties", "online-mode=false\n");
  {
    // The claim lasts until the end of this block. The four writing commands are refused
    // meanwhile, while the two list commands still answer.
    auto restoring = servers_runtime::server_claims().claim_maintenance("srv");
    for (const auto& [name, args] : std::vector<std::pair<std::string, json>>{
             {"server_whitelist_add", {{"id", "srv"}, {"name", "Alex"}}},
             {"server_whitelist_remove", {{"id", "srv"}, {"key", "Alex"}}},
             {"server_ops_add", {{"id", "srv"}, {"name", "Alex"}}},
             {"server_ops_remove", {{"id", "srv"}, {"key", "Alex"}}}}) {
      EXPECT_EQ(tag(call(name, args)), "server_maintenance_in_progress") << name;
    }
    EXPECT_TRUE(call("server_whitelist_list", {{"id", "srv"}}).ok);
    EXPECT_TRUE(call("server_ops_list", {{"id", "srv"}}).ok);
  }
  // A running server's console is a pipe here: what it is sent can be read back.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  servers_runtime::servers().add_running("srv", 999999, std::make_shared<servers_runtime::ServerStdin>(fds[1]));
  // Unlike the whitelist, operators cannot be changed while the server runs, and the refusal comes
  // before ops.json is created.
  EXPECT_EQ(tag(call("server_ops_add", {{"id", "srv"}, {"name", "Alex"}})), "server_already_running");
  EXPECT_EQ(tag(call("server_ops_remove", {{"id", "srv"}, {"key", "Alex"}})), "server_already_running");
  EXPECT_FALSE(fs::exists(runtime / "ops.json"));
  ok("server_whitelist_add", {{"id", "srv"}, {"name", "Alex"}});
  ok("server_whitelist_remove", {{"id", "srv"}, {"key", "Alex"}});
  servers_runtime::servers().remove_running("srv");
  // One reload line is 17 bytes, so the two make 34 and fit in a single read of 64. The read has
  // to follow both commands, as it takes what is in the pipe by then.
  std::string sent(64, '\0');
  sent.resize(static_cast<std::size_t>(::read(fds[0], sent.data(), sent.size())));
  ::close(fds[0]);
  EXPECT_EQ(sent, "whitelist reload\nwhitelist reload\n");
}

using ServerSettings = ServerPlayers;

TEST_F(ServerSettings, APortChangeDropsOnlyTheRuleOfAPortNoLongerInEffect) {
  // The fake keeps a list of requests that the test can read. The previous firewall is held so
  // that the last line can put it back.
  auto fake = std::make_shared<platform::FakeFirewall>();
  auto previous = platform::set_firewall(fake);
  const fs::path file = runtime / "server.properties";
  ok("server_change_port", {{"id", "srv"}, {"port", 25570}});
  EXPECT_EQ(read_file(file), "server-port=25570\n");
  EXPECT_TRUE(fake->requests().empty()) << "no old port, no rule to drop";

  // Of the two ports the last one, 2, is in effect, and it gets a rule. The change rewrites both
  // lines to 3, and the last request drops the rule for 2, not one for 1.
  write_file(file, "server-port=1\nmotd=x\nserver-port=2\n");
  ASSERT_TRUE(fake->request_add(firewall_rule_name(2), 2));
  ok("server_change_port", {{"id", "srv"}, {"port", 3}});
  EXPECT_EQ(read_file(file), "server-port=3\nmotd=x\nserver-port=3\n") << "the port read back is the new one";
  EXPECT_EQ(records::read_server_port(runtime), std::uint16_t{3});
  EXPECT_EQ(fake->requests().back(), "delete Quarnel Minecraft Server (TCP 2)");

  ASSERT_TRUE(fake->request_add(firewall_rule_name(3), 3));
  // Counted after the rule is added, so a deletion asked for by the next call would show as a
  // larger number.
  const auto asked = fake->requests().size();
  ok("server_change_port", {{"id", "srv"}, {"port", 3}});
  EXPECT_EQ(fake->requests().size(), asked) << "the port in effect keeps its rule";

  EXPECT_EQ(tag(call("server_change_port", {{"id", "srv"}, {"port", 0}})), "server_invalid_property");
  {
    auto restoring = servers_runtime::server_claims().claim_maintenance("srv");
    EXPECT_EQ(tag(call("server_change_port", {{"id", "srv"}, {"port", 4}})), "server_maintenance_in_progress");
  }
  EXPECT_EQ(read_file(file), "server-port=3\nmotd=x\nserver-port=3\n");
  platform::set_firewall(previous);
}

using ServerPlugins = ServerPlayers;

TEST_F(ServerPlugins, ListingEnableDisableAndDeleteByName) {
  const fs::path plugins = runtime / "plugins";
  EXPECT_EQ(ok("server_list_plugins", {{"id", "srv"}}), json::array());
  // Each file holds its own name as content, so later reads can tell which file sits under a name
  // after the renames.
  for (const char* name : {"a.jar", "B.jar", "c.jar.DISABLED", "notes.txt"}) write_file(plugins / name, name);
  fs::create_directories(plugins / "folder.jar");
  fs::create_directories(plugins / "old.zip");
  // Names sort by bytes, so "B" comes before "a". The disabled suffix is recognised in upper case
  // too, a folder ending in .jar is listed, and notes.txt and old.zip are not.
  EXPECT_EQ(ok("server_list_plugins", {{"id", "srv"}}), json::parse(R"([{"filename": "B.jar", "disabled": false},
    {"filename": "a.jar", "disabled": false}, {"filename": "c.jar.DISABLED", "disabled": true},
    {"filename": "folder.jar", "disabled": false}])"));

  ok("server_disable_plugin", {{"id", "srv"}, {"filename", "a.jar"}});
  EXPECT_TRUE(fs::exists(plugins / "a.jar.disabled"));
  // A second a.jar now holds the name that enabling needs, so the call must fail and leave both
  // files as they are.
  write_file(plugins / "a.jar", "a newer a");
  EXPECT_EQ(tag(call("server_enable_plugin", {{"id", "srv"}, {"filename", "a.jar.disabled"}})), "mods_filename_conflict");
  EXPECT_EQ(read_file(plugins / "a.jar"), "a newer a") << "a taken name is never replaced";
  EXPECT_EQ(read_file(plugins / "a.jar.disabled"), "a.jar");
  const auto reason = [&](std::string_view command, std::string_view name) {
    auto refused = call(command, {{"id", "srv"}, {"filename", name}});
    return refused.ok ? std::string("ok") : json::parse(refused.json).value("reason", refused.json);
  };
  EXPECT_EQ(reason("server_enable_plugin", "c.jar.DISABLED"), "not a disabled plugin");
  // A file that is already gone counts as done, for enabling here and for deleting below.
  EXPECT_EQ(reason("server_enable_plugin", "gone.jar.disabled"), "ok");
  EXPECT_EQ(reason("server_delete_plugin", "../a.jar"), "invalid filename");
  EXPECT_EQ(reason("server_delete_plugin", "gone.jar"), "ok");
  ok("server_delete_plugin", {{"id", "srv"}, {"filename", "B.jar"}});
  EXPECT_FALSE(fs::exists(plugins / "B.jar"));
  // The name itself is plain, so the filename check passes. The refusal comes from where the link
  // leads, which is outside plugins/.
  fs::create_symlink(dir.path(), plugins / "out.jar");
  EXPECT_EQ(reason("server_delete_plugin", "out.jar"), "path escapes plugins dir");

  {
    auto restoring = servers_runtime::server_claims().claim_maintenance("srv");
    EXPECT_EQ(tag(call("server_delete_plugin", {{"id", "srv"}, {"filename", "a.jar"}})), "server_maintenance_in_progress");
  }
  servers_runtime::servers().add_running("srv", 999999);
  EXPECT_EQ(tag(call("server_disable_plugin", {{"id", "srv"}, {"filename", "a.jar"}})), "server_already_running");
  servers_runtime::servers().remove_running("srv");
}

TEST_F(ServerPlugins, ALocalJarNeedsAPluginCoreAndADescriptorAtItsRoot) {
  const auto jar_at = [&](const std::string& file, const std::vector<mods::test::JarEntry>& entries) {
    write_file(dir.path() / "in" / file, mods::test::make_jar(entries));
    return (dir.path() / "in" / file).string();
  };
  const std::string good = jar_at("Good.JAR", {{"paper-plugin.yml", "name: Good"}});
  const auto install = [&](const std::string& path) {
    auto answer = call("server_install_plugin_local", {{"id", "srv"}, {"jarPath", path}});
    return answer.ok ? json::parse(answer.json).get<std::string>() : json::parse(answer.json).value("reason", answer.json);
  };
  EXPECT_EQ(install(good), "this server core does not load plugins");
  ASSERT_TRUE(records::update_server_record_at(runtime.parent_path() / "server.json", [](records::ServerFile& r) -> Result<void> {
    r.loader = servers_runtime::ServerCore::Paper;
    return {};
  }));
  // The descriptor has to be at the root with exactly this spelling. A nested one, one with a
  // capital P and a file that is no zip get the same answer.
  EXPECT_EQ(install(jar_at("nested.jar", {{"x/plugin.yml", "name: X"}})),
            "not a plugin jar (no plugin.yml / paper-plugin.yml at the jar root)");
  EXPECT_EQ(install(jar_at("cased.jar", {{"Plugin.yml", "name: X"}})),
            "not a plugin jar (no plugin.yml / paper-plugin.yml at the jar root)");
  write_file(dir.path() / "in" / "text.jar", "not a zip");
  EXPECT_EQ(install((dir.path() / "in" / "text.jar").string()),
            "not a plugin jar (no plugin.yml / paper-plugin.yml at the jar root)");
  // No such file was written: the extension is judged before the file is looked for.
  EXPECT_EQ(install((dir.path() / "in" / "notes.txt").string()), "plugin must be a .jar");
  EXPECT_EQ(install("/"), "source path has no filename");
  EXPECT_FALSE(fs::exists(runtime / "plugins")) << "every refusal comes before the folder is made";

  EXPECT_EQ(install(good), "Good.JAR");
  EXPECT_EQ(read_file(runtime / "plugins" / "Good.JAR"), read_file(good));
  EXPECT_EQ(install(jar_at("plain.jar", {{"plugin.yml", "name: Plain"}})), "plain.jar");
  ok("server_disable_plugin", {{"id", "srv"}, {"filename", "plain.jar"}});
  const json rows = ok("server_list_plugins_enriched", {{"id", "srv"}});
  ASSERT_EQ(rows.size(), 2u);
  std::map<std::string, json> by_name;
  for (const auto& r : rows) by_name[r["filename"]] = r;
  // The row's filename stays the enabled name, and the suffix shows only in the name on disk.
  EXPECT_EQ(by_name["plain.jar"]["on_disk_filename"], "plain.jar.disabled");
  EXPECT_EQ(by_name["plain.jar"]["disabled"], true);
  EXPECT_EQ(by_name["Good.JAR"]["sha1"].get<std::string>().size(), 40u);
  EXPECT_TRUE(by_name["Good.JAR"]["source"].is_null());
}

}  // namespace
}  // namespace quarnel::servers
