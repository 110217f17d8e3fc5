/*
 * Runs server creation, core switching, the choice of Java and the version catalogue end to end
 * through the command dispatcher, with the remote services answered by a local HTTP fixture. The
 * fixture class registers canned replies before each test and points the program at them through
 * environment variables; a test then replaces single replies to provoke one refusal. Console
 * output of started servers arrives as events, is collected under a mutex and is awaited by the
 * test thread. The table tests further down call the picking and parsing functions directly,
 * without that fixture. The suite needs QUARNEL_SOURCE_DIR, javac and jar, and a Java 17 at the
 * path used here.
 */
#include "servers/creation/create.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>

#include "diag/log_capture.hpp"
#include "forge/build_list.hpp"
#include "forge/installer.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/events.hpp"
#include "ipc/invoke.hpp"
#include "jre/catalogue.hpp"
#include "network/allowlist.hpp"
#include "network/client.hpp"
#include "network/digest.hpp"
#include "network/download_progress.hpp"
#include "network/test_support.hpp"
#include "mods/mods_test_support.hpp"
#include "platform/credential_store.hpp"
#include "servers/commands.hpp"
#include "servers/creation/core_api.hpp"
#include "servers/running/launch_files.hpp"
#include "servers/creation/quilt.hpp"
#include "servers/running/runtime.hpp"
#include "servers_runtime/server_exited.hpp"
#include "servers_runtime/server_log_line.hpp"
#include "servers_runtime/server_registry.hpp"
#include "servers_runtime/server_spawned.hpp"
#include "support/build_cache.hpp"
#include "support/game_mirror.hpp"
#include "support/http_fixture.hpp"
#include "support/process_tree.hpp"
#include "support/temp_dir.hpp"
#include "util/memory_zip.hpp"
#include "versions/loaders.hpp"
#include "versions/manifest.hpp"

namespace quarnel::servers {
namespace {

namespace fs = std::filesystem;
using network::test::ScopedEnv;
using nlohmann::json;
using testing::read_file;
using testing::tiny_server_jar;
using testing::write_file;
using namespace std::chrono_literals;

std::string digest(network::DigestKind kind, const std::string& bytes) {
  return network::hex_digest(kind, bytes);
}

// QUARNEL_SOURCE_DIR has to be set before the tests run, since its value becomes the path as it
// is.
fs::path source_dir() { return fs::path(std::getenv("QUARNEL_SOURCE_DIR")); }

// The Forge-like installers of tests/support/forge_installer, one jar per line of modes.txt.
std::string forge_installer_jar(const std::string& name) {
  // The compile step runs once per process; later calls, whatever the name, read their jar from
  // the same folder.
  static std::once_flag once;
  static fs::path dir;
  std::call_once(once, [] {
    auto files = testing::files_under(source_dir() / "tests/support/forge_installer");
    // The tiny server's source is added to the installer's own files so that one javac call
    // compiles both into the same classes folder and each installer jar carries the server.
    files["tiny/Server.java"] = read_file(source_dir() / "tests/support/tiny_server/tiny/Server.java");
    // Each line of modes.txt splits into four words: the first names the jar, the other three go
    // into mode.txt at the root of that jar. The line whose first word is ok thus gives
    // installer-ok.jar. All jars share the same classes and differ in mode.txt, and the first
    // failing jar command ends the script.
    dir = testing::built_folder(
        files,
        "javac -d classes Installer.java tiny/Server.java && while read n m l v; do "
        "mkdir -p m_$n && echo \"$m $l $v\" > m_$n/mode.txt && "
        "jar cfe installer-$n.jar Installer -C classes . -C m_$n mode.txt || exit 1; "
        "done < modes.txt");
  });
  return read_file(dir / ("installer-" + name + ".jar"));
}

// The stand-in Quilt loader: its launcher class runs the jar quilt-server-launcher.properties names.
const std::string& quilt_loader_jar() {
  // Built on first use and kept for the process, so the reference returned stays valid for every
  // caller.
  static std::once_flag once;
  static std::string jar;
  std::call_once(once, [] {
    // The jar is packed without a main class of its own: the server starts from
    // quilt-server-launch.jar, whose manifest names the launcher class and reaches this jar
    // through Class-Path.
    const fs::path d = testing::built_folder(
        testing::files_under(source_dir() / "tests/support/quilt_loader"),
        "javac -d classes org/quiltmc/loader/impl/launch/server/QuiltServerLauncher.java && "
        "jar cf loader.jar -C classes .");
    jar = read_file(d / "loader.jar");
  });
  return jar;
}

// This is the Maven layout of org.quiltmc:quilt-loader:0.23.1. The profile gives just that name
// and a repository, so the code under test has to arrive at this path by itself.
constexpr const char* kLoaderPath = "org/quiltmc/quilt-loader/0.23.1/quilt-loader-0.23.1.jar";
// At 92 characters the path cannot fit in one 72-byte manifest line, which forces a fold. It also
// differs from the path its library name would give, so finding the file here shows that the
// artifact's explicit path was used.
constexpr const char* kLongPath =
    "org/quiltmc/some-rather-long-group-name/intermediary-mappings/1.20.4/intermediary-1.20.4.jar";

// The services of every core on one fixture (Paper, Purpur, Fabric, Quilt, Forge, NeoForge, the
// Java runtime catalogue), the game's own version list from the shared mirror.
class ServerCreate : public ::testing::Test {
 protected:
  // The environment overrides are already in force here, because they are member initialisers.
  // What remains is process-wide state to reset or swap, then the canned replies.
  void SetUp() override {
    ipc::install_events<servers_runtime::ServerLogLine, servers_runtime::ServerSpawned,
                        servers_runtime::ServerExited, network::DownloadProgress>();
    // wait_line blocks the test thread, so the lines must come in from another one; hence the lock
    // around the append and the notification after it.
    listener = hub.subscribe([this](std::string_view name, const std::string& payload) {
      if (name != "server-log-line") return;
      std::lock_guard lock(mutex);
      lines.push_back(json::parse(payload)["line"]);
      cv.notify_all();
    });
    // Both caches outlive a fixture object. Left filled, they could answer with lists whose links
    // lead to the previous test's HTTP fixture.
    forge::build_list_cache().clear();
    jre::clear_toplevel_cache();
    register_server_commands(registry);
    ipc::CallContext ctx;
    ctx.app = &app;
    dispatcher = std::make_unique<ipc::Dispatcher>(registry, ctx);
    // The setter hands back the store it replaces, which TearDown puts back.
    previous_store = platform::set_credential_store(memory);
    // installer_timing() gives a reference to shared settings, and one test shortens the limit
    // through it, so the value is kept here for TearDown to restore.
    saved_timing = installer_timing();
    serve_paper();
    serve_purpur();
    serve_fabric();
    serve_quilt();
    serve_forge();
    serve_java_runtime();
  }
  // The order matters: kill the servers, wait until their console readers have ended, then
  // unsubscribe. The listener uses this object's mutex and vector, so no reader may still be
  // publishing when they are destroyed.
  void TearDown() override {
    for (const auto& [id, pid] : servers_runtime::servers().running_servers()) {
      force_kill_server(app, id);
    }
    while (live_console_readers() > 0) std::this_thread::yield();
    hub.unsubscribe(listener);
    dispatcher.reset();
    platform::set_credential_store(previous_store);
    installer_timing() = saved_timing;
  }

  // The build list is made so that one build fits. 499 is ALPHA, 498 is STABLE but has no
  // download, and 497 is the first STABLE one with a URL and a checksum, so 497 is expected ahead
  // of 496.
  void serve_paper() {
    const std::string sha = digest(network::DigestKind::Sha256, jar);
    const std::string url = "https://fill-data.papermc.io/v1/objects/" + sha + "/paper-1.20.4-497.jar";
    cores.serve_bytes("/v1/objects/" + sha + "/paper-1.20.4-497.jar", jar);
    const json good_download = {{"server:default", {{"url", url}, {"checksums", {{"sha256", sha}}}}}};
    cores.serve_json("/v3/projects/paper/versions/1.20.4/builds",
                     json::array({{{"id", 499}, {"channel", "ALPHA"}, {"downloads", good_download}},
                                  {{"id", 498}, {"channel", "STABLE"}},
                                  {{"id", 497}, {"channel", "STABLE"}, {"downloads", good_download}},
                                  {{"id", 496}, {"channel", "STABLE"}, {"downloads", good_download}}}));
    // Neither build counts as stable: one is BETA, and the other spells its channel in lower case,
    // which the picker does not accept.
    cores.serve_json("/v3/projects/paper/versions/1.5.2/builds",
                     json::array({{{"id", 1}, {"channel", "BETA"}, {"downloads", good_download}},
                                  {{"id", 2}, {"channel", "stable"}, {"downloads", good_download}}}));
    // nlohmann::json keeps object keys sorted, so the 1.20 group is sent before 1.21 although it
    // is written second here. The order expected in the catalogue test follows from that.
    cores.serve_json("/v3/projects/paper",
                     {{"versions", {{"1.21", {"1.21.1", "1.21"}}, {"1.20", {"1.20.4", "1.20.1"}}}}});
  }
  // The latest build, 2176, is a FAILURE, so the search has to go on to the full list and settle
  // on 2175, which has both SUCCESS and an md5. No reply is registered for build 2176 itself, as
  // the latest answer already described it.
  void serve_purpur() {
    cores.serve_json("/v2/purpur/1.20.4/latest", {{"build", "2176"}, {"result", "FAILURE"}});
    cores.serve_json("/v2/purpur/1.20.4",
                     {{"builds", {{"all", {"2174", "2175", "2176"}}, {"latest", "2176"}}}});
    cores.serve_json("/v2/purpur/1.20.4/2175", {{"build", "2175"},
                                                {"result", "SUCCESS"},
                                                {"md5", digest(network::DigestKind::Md5, jar)}});
    cores.serve_bytes("/v2/purpur/1.20.4/2175/download", jar);
    cores.serve_json("/v2/purpur", {{"versions", {"1.20.4", "1.20.1"}}});
  }
  // The jar is served under installer 1.0.0 alone. Creation therefore succeeds only if the entry
  // marked stable is preferred to the unmarked 1.0.1 listed before it.
  void serve_fabric() {
    cores.serve_json("/fabric/v2/versions/installer",
                     json::array({{{"version", "1.0.1"}}, {{"version", "1.0.0"}, {"stable", true}}}));
    cores.serve_bytes("/fabric/v2/versions/loader/1.20.4/0.15.7/1.0.0/server/jar", jar);
  }
  // The four entries cover the ways a library can appear: a name plus repository, a full artifact
  // with path and digest, a repeat of the first, and one whose rule allows Windows alone. Tests
  // edit entry 1 by index, so the order has to stay. The size 8 is the length of "mappings".
  json quilt_profile() {
    const std::string loader_url =
        "https://maven.quiltmc.org/repository/release/" + std::string(kLoaderPath);
    return {{"launcherMainClass", "org.quiltmc.loader.impl.launch.server.QuiltServerLauncher"},
            {"libraries",
             json::array(
                 {{{"name", "org.quiltmc:quilt-loader:0.23.1"},
                   {"url", "https://maven.quiltmc.org/repository/release/"}},
                  {{"name", "org.quiltmc:intermediary:1.20.4"},
                   {"downloads",
                    {{"artifact",
                      {{"path", kLongPath},
                       {"url", cores.url("/long/intermediary.jar")},
                       {"sha1", digest(network::DigestKind::Sha1, "mappings")},
                       {"size", 8}}}}}},
                  {{"name", "org.quiltmc:quilt-loader:0.23.1"},
                   {"url", "https://maven.quiltmc.org/repository/release/"}},
                  {{"name", "com.example:windows-only:1"},
                   {"url", "https://maven.quiltmc.org/repository/release/"},
                   {"rules", json::array({{{"action", "allow"}, {"os", {{"name", "windows"}}}}})}}})}};
  }
  void serve_quilt() {
    const std::string path = "/repository/release/" + std::string(kLoaderPath);
    cores.serve_bytes(path, quilt_loader_jar());
    // The loader's library entry carries no digest, so its jar is checked against this .sha1 file
    // beside it in the repository.
    cores.serve_text(path + ".sha1", digest(network::DigestKind::Sha1, quilt_loader_jar()));
    cores.serve_bytes("/long/intermediary.jar", "mappings");
    cores.serve_json("/quilt/v3/versions/loader/1.20.4/0.23.1/server/json", quilt_profile());
  }
  void serve_forge() {
    // The list joins game and loader version, while a caller asks for the loader part alone:
    // 47.2.0 stands for the entry 1.20.4-47.2.0.
    cores.serve_text("/forge/maven-metadata.xml",
                     "<metadata><versioning><versions><version>1.20.4-47.2.0</version>"
                     "<version>1.20.4-47.2.1</version><version>1.20.4-47.2.2</version>"
                     "<version>1.20.4-47.2.3</version><version>1.20.4-47.2.4</version>"
                     "</versions></versioning></metadata>",
                     "application/xml");
    // Each loader version selects one installer outcome: a good install, exit code 1, a run that
    // does not end, no launch file left behind, and two rival launch folders. Tests pick the
    // outcome by asking for the version.
    const std::pair<const char*, const char*> installers[] = {
        {"ok", "47.2.0"}, {"exit1", "47.2.1"}, {"hang", "47.2.2"}, {"none", "47.2.3"}, {"two", "47.2.4"}};
    for (const auto& [mode, version] : installers) {
      const std::string bytes = forge_installer_jar(mode);
      const std::string path = std::string("/installers/forge-1.20.4-") + version + "-installer.jar";
      cores.serve_bytes(path, bytes);
      cores.serve_text(path + ".sha1", digest(network::DigestKind::Sha1, bytes));
    }
    // NeoForge has its own base address, yet the file name here still begins with forge-, followed
    // by the game version and then the loader version.
    const std::string neo = forge_installer_jar("neo");
    cores.serve_bytes("/neo-installers/forge-1.20.4-20.4.80-installer.jar", neo);
    cores.serve_text("/neo-installers/forge-1.20.4-20.4.80-installer.jar.sha1",
                     digest(network::DigestKind::Sha1, neo));
  }
  // Quarnel's runtime for 1.20.4 (java-runtime-gamma): a wrapper that runs the real Java 17.
  void serve_java_runtime() {
    // The exec matters: it replaces the shell, so the process id the program holds is Java's own.
    // Without it argv[1] of that process would be the script's path rather than -Xmx64m.
    const std::string wrapper =
        "#!/bin/sh\nexec /usr/lib/jvm/java-17-openjdk-amd64/bin/java \"$@\"\n";
    cores.serve_bytes("/jre/files/bin/java", wrapper);
    // The manifest is turned into text once. Its digest and size go into the index below, so the
    // bytes served must be this very string and not a second serialisation.
    const std::string manifest =
        json{{"files",
              {{"bin", {{"type", "directory"}}},
               {"bin/java",
                {{"type", "file"},
                 {"executable", true},
                 {"downloads",
                  {{"raw",
                    {{"sha1", digest(network::DigestKind::Sha1, wrapper)},
                     {"size", wrapper.size()},
                     {"url", cores.url("/jre/files/bin/java")}}}}}}}}}}
            .dump();
    cores.serve_text("/jre/manifest.json", manifest, "application/json");
    // The index vouches for the manifest and the manifest for bin/java, each by SHA-1 and size.
    // That is why the three are built from the inside out: wrapper, manifest, index.
    cores.serve_json(
        "/jre/all.json",
        {{"linux",
          {{"java-runtime-gamma",
            json::array({{{"manifest",
                           {{"sha1", digest(network::DigestKind::Sha1, manifest)},
                            {"size", manifest.size()},
                            {"url", cores.url("/jre/manifest.json")}}},
                          {"version", {{"name", "17.0.8"}, {"released", "2023-07-18"}}}}})}}}});
  }

  // An absent loader version is sent as JSON null, not left out. The heap of 64 comes back as
  // -Xmx64m in the check of the started process.
  json create_args(const std::string& name, const std::string& loader,
                   std::optional<std::string> loader_version, bool eula = true,
                   const std::string& mc = "1.20.4") {
    return {{"name", name},
            {"mcVersion", mc},
            {"loader", loader},
            {"loaderVersion", loader_version ? json(*loader_version) : json(nullptr)},
            {"maxHeapMb", 64},
            {"eulaAccepted", eula},
            {"createdFromInstance", nullptr}};
  }
  // The answer's json member holds the command's result when ok is true and its error object
  // otherwise, so callers look at ok first.
  ipc::Answer call(std::string_view name, json args) {
    return ipc::invoke_and_wait(*dispatcher, name, std::move(args));
  }
  // A servers/ folder that does not exist yet, as before the first creation, gives an empty set
  // and not an exception, because the iterator takes an error code.
  std::set<fs::path> server_folders() {
    std::set<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir.path() / "servers", ec), end; !ec && it != end; ++it) {
      out.insert(it->path());
    }
    return out;
  }
  // The command's error, and no new folder under servers/.
  json refused(const json& args) {
    // The folders are compared before and after rather than expected to be absent, so the check
    // also works in tests that have already created a server.
    const auto before = server_folders();
    const auto answer = call("server_create", args);
    EXPECT_FALSE(answer.ok) << answer.json;
    EXPECT_EQ(server_folders(), before) << "a refused creation left a folder";
    // On an unexpected success an empty object is returned, so the caller does not read the new
    // server's fields as if they were an error's.
    return answer.ok ? json::object() : json::parse(answer.json);
  }
  // Looks for text inside any line collected so far, so a line that arrived before the call counts
  // too. It gives up with false after 60 seconds. The caller must not hold the mutex, as it is
  // taken here.
  bool wait_line(std::string_view text) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, 60s, [&] {
      for (const auto& line : lines) {
        if (line.find(text) != std::string::npos) return true;
      }
      return false;
    });
  }

  const std::string& jar = tiny_server_jar();
  testing::GameMirror& m = testing::GameMirror::shared();
  // Must stay above the environment members: they are initialised in declaration order and ask
  // this fixture for its addresses. Destruction runs in reverse, so the variables are restored
  // while the fixture still exists.
  testing::HttpFixture cores;
  // Some canned documents link straight to the fixture, for example the long library and the Java
  // files, so the local address has to be an allowed host.
  ScopedEnv allow{network::kExtraAllowedHostsVar, std::string("127.0.0.1")};
  // Comma-separated pairs of host and base address. They let the canned replies keep real-looking
  // links: a URL on fill-data.papermc.io is fetched from the fixture under the same path.
  ScopedEnv map{network::kTestHostMapVar,
                "api.papermc.io=" + cores.base_url() + ",fill-data.papermc.io=" + cores.base_url() +
                    ",api.purpurmc.org=" + cores.base_url() +
                    ",maven.quiltmc.org=" + cores.base_url()};
  ScopedEnv manifest{versions::kManifestUrlVar, m.manifest_url()};
  ScopedEnv fabric{versions::kFabricMetaVar, cores.url("/fabric")};
  ScopedEnv quilt{versions::kQuiltMetaVar, cores.url("/quilt")};
  ScopedEnv forge_meta{forge::kForgeMetaVar, cores.url("/forge")};
  ScopedEnv forge_installers{forge::kForgeInstallerVar, cores.url("/installers")};
  ScopedEnv neo_installers{forge::kNeoForgeInstallerVar, cores.url("/neo-installers")};
  ScopedEnv jre_index{jre::kTopLevelUrlOverrideVar, cores.url("/jre/all.json")};
  testing::TempDir dir;
  ipc::EventHub hub;
  // Takes the data folder's path and the hub, so both are declared before it and outlive it.
  core::App app{data_root::DataRoot(dir.path()), hub};
  ipc::CommandRegistry registry;
  std::unique_ptr<ipc::Dispatcher> dispatcher;
  std::shared_ptr<platform::MemoryCredentialStore> memory =
      std::make_shared<platform::MemoryCredentialStore>();
  std::shared_ptr<platform::CredentialStore> previous_store;
  InstallerTiming saved_timing;
  std::uint64_t listener = 0;
  std::mutex mutex;
  std::condition_variable cv;
  // Guarded by mutex, with cv notified after each append.
  std::vector<std::string> lines;
};

// Each core created through the command, then started on the stand-in server with real Java.
TEST_F(ServerCreate, EveryCoreIsCreatedAndStartsOnTheStandIn) {
  struct Case {
    const char* loader;
    std::optional<std::string> loader_version;
    // What the record should hold, which need not be what was asked for: Paper and Purpur record
    // the build number they picked, and vanilla records nothing.
    std::optional<std::string> recorded_version;
    std::vector<std::string> argv_tail;
  };
  const std::string forge_args = "@libraries/net/minecraftforge/forge/1.20.4-47.2.0/unix_args.txt";
  const std::string neo_args = "@libraries/net/neoforged/neoforge/20.4.80/unix_args.txt";
  // Paper is handed the text "ignored" and still records 497, which shows that its build comes
  // from the service and not from the caller.
  const Case cases[] = {
      {"vanilla", std::nullopt, std::nullopt, {"-jar", "server.jar", "nogui"}},
      {"paper", "ignored", "497", {"-jar", "server.jar", "nogui"}},
      {"purpur", std::nullopt, "2175", {"-jar", "server.jar", "nogui"}},
      {"fabric", "0.15.7", "0.15.7", {"-jar", "server.jar", "nogui"}},
      {"quilt", "0.23.1", "0.23.1", {"-jar", "quilt-server-launch.jar", "nogui"}},
      {"forge", "47.2.0", "47.2.0", {"@user_jvm_args.txt", forge_args, "nogui"}},
      {"neoforge", "20.4.80", "20.4.80", {"@user_jvm_args.txt", neo_args, "nogui"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.loader);
    // The equals sign and the spaces exercise name handling. "My quilt =server" gets the folder id
    // My-quilt-server, while the message of the day in server.properties reads "My quilt server".
    const auto answer = call("server_create", create_args(std::string("My ") + c.loader + " =server",
                                                          c.loader, c.loader_version));
    ASSERT_TRUE(answer.ok) << answer.json;
    const json created = json::parse(answer.json);
    const json server = created["server"];
    EXPECT_EQ(server["loader_version"], c.recorded_version ? json(*c.recorded_version) : json(nullptr));
    EXPECT_EQ(server["running"], false);
    EXPECT_EQ(server["java_major"], 17);
    EXPECT_EQ(created["quarantined"], json::array());
    const std::string id = server["id"];
    const auto paths = data_root::server_paths(dir.path(), *util::SafeName::from(id));
    const auto stored = records::read_server_file(paths.server_json);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->loader_version, c.recorded_version);
    EXPECT_EQ(stored->java_component, "java-runtime-gamma");
    // The first line of eula.txt is cut off before comparing, so its wording is left open while
    // the rest must be exactly the acceptance.
    EXPECT_EQ(read_file(paths.runtime / "eula.txt").substr(read_file(paths.runtime / "eula.txt").find('\n') + 1),
              "eula=true\n");
    EXPECT_EQ(read_file(paths.runtime / "server.properties"),
              std::string("server-port=25565\nmotd=My ") + c.loader + " server\n");
    // The stand-in listens on the port it is given; any free one will do.
    write_file(paths.runtime / "server.properties", "server-port=0\n");
    auto pid = start_server(app, id);
    ASSERT_TRUE(pid) << pid.error().message();
    ASSERT_TRUE(wait_line("Done (")) << c.loader;
    if (std::string_view(c.loader) == "quilt") EXPECT_TRUE(wait_line("Quilt stand-in loading server.jar"));
    const auto argv = testing::process_argv(*pid);
    // Makes the index and the end() - 3 below valid: argv holds the Java binary, the heap option
    // and at least the three arguments compared next.
    ASSERT_GE(argv.size(), 4u);
    EXPECT_EQ(argv[1], "-Xmx64m");
    EXPECT_EQ(std::vector<std::string>(argv.end() - 3, argv.end()), c.argv_tail);
    // The launch arguments are relative, such as server.jar and @libraries/..., so the server
    // works only with its runtime folder as the working directory.
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(*pid) + "/cwd"), paths.runtime);
    force_kill_server(app, id);
    std::lock_guard lock(mutex);
    // Without this the next core's wait for "Done (" would be met at once by this core's line.
    lines.clear();
  }
  // The Quilt launcher reached the stand-in loader through its folded Class-Path only.
  const auto paths = data_root::server_paths(dir.path(), *util::SafeName::from("My-quilt-server"));
  EXPECT_TRUE(fs::exists(paths.runtime / "libraries" / kLongPath));
  // The library whose rule allows Windows alone must be neither fetched nor laid out on Linux.
  EXPECT_FALSE(fs::exists(paths.runtime / "libraries/com/example"));
  auto launcher = util::MemoryZip::open_file(paths.runtime / "quilt-server-launch.jar");
  ASSERT_TRUE(launcher);
  // There are two layers to unwrap: value() for the read itself and value_or for an entry the
  // archive does not contain.
  const std::string manifest = launcher->read("META-INF/MANIFEST.MF").value().value_or("");
  // In a jar manifest a line break followed by one space continues the header from the line above.
  EXPECT_NE(manifest.find("\r\n "), std::string::npos) << "the Class-Path is folded: " << manifest;
  EXPECT_EQ(read_file(paths.runtime / "quilt-server-launcher.properties"),
            std::string(kQuiltLauncherProperties));
  // The installer jar is expected to remain in the runtime folder after a successful install.
  EXPECT_TRUE(fs::exists(data_root::server_paths(dir.path(), *util::SafeName::from("My-forge-server"))
                             .runtime /
                         "installer.jar"));
}

// Covers a blank version, an unlisted one, a name made of whitespace, and a clash with an existing
// server. Each is refused with its own kind or reason.
TEST_F(ServerCreate, TheGameVersionAndTheNameAreCheckedFirst) {
  EXPECT_EQ(refused(create_args("A", "vanilla", std::nullopt, true, "  "))["kind"], "mc_version_required");
  EXPECT_EQ(refused(create_args("A", "vanilla", std::nullopt, true, "9.9.9"))["kind"],
            "mc_version_unlisted");
  const json empty = refused(create_args(" \t", "vanilla", std::nullopt));
  EXPECT_EQ(empty["kind"], "server_name_invalid");
  // The outer spaces are trimmed before the name is stored, and the next call shows that names are
  // compared without regard to case: "same" collides with "Same".
  const auto same = call("server_create", create_args("  Same  ", "vanilla", std::nullopt));
  ASSERT_TRUE(same.ok) << same.json;
  EXPECT_EQ(json::parse(same.json)["server"]["name"], "Same");
  EXPECT_EQ(refused(create_args("same", "vanilla", std::nullopt))["reason"], "duplicate");
}

// Creates a server from an instance's mods folder. Jars at the top level are taken in either
// state, enabled or .disabled, and whatever the case of the extension; other files and subfolders
// are left behind.
TEST_F(ServerCreate, AnInstancesModJarsAreCopied) {
  const fs::path mods = app.data_root().instance_mods_dir(*util::SafeName::from("pack"));
  write_file(mods / "a.jar", "a");
  write_file(mods / "B.JAR.disabled", "b");
  write_file(mods / "notes.txt", "n");
  write_file(mods / "sub/c.jar", "c");
  // A mod that declares itself client-only is set aside on the new server.
  write_file(mods / "zoom.jar",
             mods::test::make_jar({{"fabric.mod.json", R"({"schemaVersion": 1, "id": "zoom", "environment": "client"})"}}));
  json args = create_args("Modded", "vanilla", std::nullopt);
  args["createdFromInstance"] = "pack";
  const auto created = call("server_create", args);
  ASSERT_TRUE(created.ok) << created.json;
  // A mod set aside is renamed with .disabled and reported under its new name, so the caller can
  // tell the user which ones were held back.
  EXPECT_EQ(json::parse(created.json)["quarantined"], json::parse(R"(["zoom.jar.disabled"])"));
  std::set<std::string> copied;
  for (const auto& e : fs::directory_iterator(dir.path() / "servers/Modded/runtime/mods")) {
    copied.insert(e.path().filename().string());
  }
  // Besides the jars the folder holds the quarantine record. notes.txt and sub/c.jar must be
  // missing.
  EXPECT_EQ(copied, (std::set<std::string>{"a.jar", "B.JAR.disabled", "zoom.jar.disabled", ".quarnel-quarantine.json"}));
  // An id that names no instance folder copies nothing and still creates the server.
  args["name"] = "Other";
  args["createdFromInstance"] = "../pack";
  ASSERT_TRUE(call("server_create", args).ok);
  EXPECT_FALSE(fs::exists(dir.path() / "servers/Other/runtime/mods"));
}

// Provokes one refusal after another from Paper and Purpur, relying on refused() to check that no
// server folder remains after each.
TEST_F(ServerCreate, RefusalsOfThePluginCoresLeaveNothing) {
  // Paper: only unstable builds, or a jar whose bytes do not match.
  EXPECT_EQ(refused(create_args("P", "paper", std::nullopt, true, "1.5.2"))["reason"],
            "no stable Paper build yet for this version");
  // Registering the path again replaces its reply. The build list still gives the SHA-256 of the
  // genuine jar, so the download arrives whole but fails the digest check.
  cores.serve_bytes("/v1/objects/" + digest(network::DigestKind::Sha256, jar) + "/paper-1.20.4-497.jar",
                    "tampered");
  EXPECT_EQ(refused(create_args("P", "paper", std::nullopt))["kind"], "hash_mismatch");
  // Purpur: a version it does not publish answers 404 on its latest build, with no list asked.
  EXPECT_EQ(refused(create_args("P", "purpur", std::nullopt, true, "1.5.2"))["reason"],
            "version not available");
  EXPECT_EQ(cores.request_count("/v2/purpur/1.5.2"), 0u);
}

// Limits the search for a usable Purpur build. Eleven builds are listed and the latest answer
// already covers build 11, which leaves ten candidates, of which five may be asked about before
// the search gives up.
TEST_F(ServerCreate, PurpurSpendsAtMostFiveBuildRequests) {
  json all = json::array();
  for (int i = 1; i <= 11; ++i) {
    all.push_back(std::to_string(i));
    cores.serve_json("/v2/purpur/1.20.4/" + std::to_string(i),
                     {{"build", std::to_string(i)}, {"result", i == 1 ? "SUCCESS" : "FAILURE"}});
  }
  cores.serve_json("/v2/purpur/1.20.4/latest", {{"build", "11"}, {"result", "SUCCESS"}});  // no md5
  // This list has no latest field, so the search must make do with the array of builds.
  cores.serve_json("/v2/purpur/1.20.4", {{"builds", {{"all", all}}}});
  EXPECT_EQ(refused(create_args("P", "purpur", std::nullopt))["reason"],
            "no successful Purpur build found");
  // The request for /latest is not part of this sum, which counts the numbered builds. The check
  // after it shows that none of the five was spent on build 11.
  std::size_t build_requests = 0;
  for (int i = 1; i <= 11; ++i) build_requests += cores.request_count("/v2/purpur/1.20.4/" + std::to_string(i));
  EXPECT_EQ(build_requests, 5u);
  EXPECT_EQ(cores.request_count("/v2/purpur/1.20.4/11"), 0u) << "the latest is not asked again";
}

// Goes through the refusals of Fabric, Quilt and vanilla, putting the good Quilt profile back
// between cases so that each failure has a single cause.
TEST_F(ServerCreate, LoaderRefusalsLeaveNothing) {
  EXPECT_EQ(refused(create_args("F", "fabric", std::nullopt))["reason"], "loader_version required");
  EXPECT_EQ(cores.request_count("/fabric/v2/versions/installer"), 1u) << "asked before the check";
  EXPECT_EQ(refused(create_args("Q", "quilt", std::nullopt))["reason"], "loader_version required");
  // No profile is registered for 0.1.0, so the service's failure to answer for it must come back
  // as a message naming the loader version.
  EXPECT_EQ(refused(create_args("Q", "quilt", "0.1.0"))["reason"],
            "Quilt publishes no server profile for loader 0.1.0");
  json profile = quilt_profile();
  // Entry 1 is the library with an explicit path. Joined to the libraries folder, this value would
  // climb out of it, so the whole profile has to be refused.
  profile["libraries"][1]["downloads"]["artifact"]["path"] = "org/../../escape.jar";
  cores.serve_json("/quilt/v3/versions/loader/1.20.4/0.23.1/server/json", profile);
  EXPECT_EQ(refused(create_args("Q", "quilt", "0.23.1"))["reason"],
            "server profile has an unusable library path: org/../../escape.jar");
  // A library without a digest of its own is held to the repository's published one.
  cores.serve_json("/quilt/v3/versions/loader/1.20.4/0.23.1/server/json", quilt_profile());
  // Forty hex digits have the shape of a SHA-1, so the refusal comes from the comparison with the
  // jar and not from a malformed digest.
  cores.serve_text("/repository/release/" + std::string(kLoaderPath) + ".sha1",
                   std::string(40, 'a'));
  EXPECT_EQ(refused(create_args("Q", "quilt", "0.23.1"))["kind"], "hash_mismatch");
  EXPECT_EQ(refused(create_args("V", "vanilla", std::nullopt, false))["kind"],
            "server_eula_not_accepted");
}

// Runs installers that fail in different ways and checks the error each one gives, then that the
// one stopped for taking too long leaves no process behind.
TEST_F(ServerCreate, InstallerFailuresLeaveNothing) {
  const json failed = refused(create_args("F", "forge", "47.2.1"));
  EXPECT_EQ(failed["kind"], "server_installer_failed");
  EXPECT_EQ(failed["loader"], "forge");
  EXPECT_EQ(failed["details"], "installer exit exit code: 1: Processor failed: bad mappings");
  EXPECT_EQ(refused(create_args("F", "forge", "47.2.3"))["details"],
            "the installer finished but left no launch file Quarnel recognises");
  const json two = refused(create_args("F", "forge", "47.2.4"));
  // With two folders that could each launch the server, creation does not guess: it refuses and
  // returns both candidates.
  EXPECT_EQ(two["kind"], "server_loader_ambiguous");
  EXPECT_EQ(two["candidates"], json::array({"libraries/net/minecraftforge/forge/1.20.4-47.2.4",
                                            "libraries/net/minecraftforge/forge/1.20.4-47.2.4-b"}));
  // The write goes to the shared settings and applies to the next install; TearDown puts the old
  // limit back. The 3 reappears in the message checked below.
  installer_timing().limit = 3s;
  const auto started = std::chrono::steady_clock::now();
  const json hung = refused(create_args("F", "forge", "47.2.2"));
  EXPECT_EQ(hung["details"], "the installer did not finish within 3 seconds and was stopped");
  // The bound is far above the 3-second limit, which leaves room for downloading and stopping on a
  // slow machine while still catching a wait that ignores the limit.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  // The installer went with its group: no process of ours still names the data folder.
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    // Entries of /proc whose names are not all digits are not processes.
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may end between the listing and this read. The stream then fails to open, the text
    // stays empty and the check below passes, as it should.
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    // The parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string cmdline((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(cmdline.find(dir.path().string()), std::string::npos) << "still running: " << pid;
  }
}

// Asks the catalogue for game versions: the good answers first, then an unsupported core, an HTTP
// error and a body of the wrong shape.
TEST_F(ServerCreate, CatalogueVersions) {
  auto paper = call("server_core_versions", {{"core", "paper"}});
  ASSERT_TRUE(paper.ok) << paper.json;
  // Groups come in the order of the served object's sorted keys, 1.20 before 1.21, and the
  // versions inside a group keep the order the service gave them.
  EXPECT_EQ(json::parse(paper.json), json::array({"1.20.4", "1.20.1", "1.21.1", "1.21"}));
  auto purpur = call("server_core_versions", {{"core", "purpur"}});
  EXPECT_EQ(json::parse(purpur.json), json::array({"1.20.4", "1.20.1"}));
  // The count is taken so that the refusal of Fabric can be shown to cost no request.
  const std::size_t before = cores.requests().size();
  const json fabric = json::parse(call("server_core_versions", {{"core", "fabric"}}).json);
  EXPECT_EQ(fabric["kind"], "server_core_unsupported");
  EXPECT_EQ(cores.requests().size(), before);
  cores.override_status("/v3/projects/paper", 500);
  EXPECT_EQ(json::parse(call("server_core_versions", {{"core", "paper"}}).json)["reason"], "HTTP 500");
  // Valid JSON without the versions field must be reported as a decoding error and not as an empty
  // list.
  cores.serve_json("/v2/purpur", {{"other", 1}});
  const std::string reason = json::parse(call("server_core_versions", {{"core", "purpur"}}).json)["reason"];
  EXPECT_TRUE(reason.starts_with("decode: ")) << reason;
  EXPECT_NE(cores.requests().back().header("user-agent").find("quarnel-mc/Rorodozu"), std::string::npos);
}

// Feeds version strings full of URL syntax to both resolvers. Their results are discarded, as what
// matters is which targets reached the fixture.
TEST_F(ServerCreate, VersionsAndBuildsTravelAsPathSegments) {
  (void)resolve_paper_artifact("1.20?x/../y");
  (void)resolve_purpur_artifact("..");
  for (const auto& r : cores.requests()) {
    EXPECT_EQ(r.target.find("/../"), std::string::npos) << r.target;
    EXPECT_EQ(r.target.find('?'), std::string::npos) << r.target;
  }
  // The slashes and the question mark are escaped, so the two dots stay inside one segment and
  // cannot act as a parent step. This being the last request also shows that the Purpur call with
  // ".." sent none to the fixture.
  EXPECT_EQ(cores.requests().back().target, "/v3/projects/paper/versions/1.20%3Fx%2F..%2Fy/builds");
}

// Checks the choice of a Paper build on small lists, then the reading of the build list from text.
TEST(PaperPick, Table) {
  // A null url leaves the downloads empty, while an empty string gives an entry with an empty
  // field; the table needs both cases.
  const auto build = [](std::int64_t id, const char* channel, const char* url, const char* sha) {
    FillBuild b{.id = id, .channel = channel, .downloads = {}};
    if (url) b.downloads["server:default"] = {url, {sha}};
    return b;
  };
  const auto pick = [](std::vector<FillBuild> builds) {
    const auto chosen = pick_stable_paper_build(builds);
    return chosen ? chosen->build : std::string("none");
  };
  EXPECT_EQ(pick({build(3, "STABLE", nullptr, ""), build(2, "STABLE", "u", "s")}), "2");
  // The channel is compared exactly, so "stable" in lower case does not qualify.
  EXPECT_EQ(pick({build(3, "stable", "u", "s"), build(2, "ALPHA", "u", "s")}), "none");
  // An empty URL or an empty checksum rules a build out just as a missing download does. Build -7
  // shows that the id is carried through as a signed number.
  EXPECT_EQ(pick({build(3, "STABLE", "", "s"), build(2, "STABLE", "u", ""), build(-7, "STABLE", "u", "s")}), "-7");
  EXPECT_EQ(pick({}), "none");
  // A build may come as an object or as an array giving id, channel and downloads in that order.
  // An object without downloads reads as one with none.
  const auto read = read_fill_builds(R"([{"id": 5, "channel": "STABLE"}, [6, "ALPHA", {}]])");
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE((*read)[0].downloads.empty());
  EXPECT_EQ((*read)[1].id, 6);
  // A repeated key makes the whole list unreadable; neither of the two values is chosen.
  EXPECT_FALSE(read_fill_builds(R"([{"id": 5, "id": 6, "channel": "STABLE"}])"));
}

// A stable installer wins over an earlier entry, and with none stable the first is taken. An empty
// list, a body that is not a list and an entry without a version all give no pick.
TEST(FabricInstallerPick, Table) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {R"([{"version": "1.1"}, {"version": "1.0", "stable": true}])", "1.0"},
      {R"([{"version": "1.1"}, {"version": "1.0", "stable": false}])", "1.1"},
      {"[]", std::nullopt},
      {R"({"version": "1.0"})", std::nullopt},
      {R"([{"stable": true}])", std::nullopt},
  };
  for (const auto& [body, picked] : cases) EXPECT_EQ(pick_fabric_installer(body), picked) << body;
}

// Feeds profiles with one defect each to the reader and compares the reason it gives, with an
// accepted profile among them.
TEST(QuiltProfile, Refusals) {
  const json lib = {{"name", "a:b:1"}, {"url", "https://maven.example/"}};
  const auto reason = [&](json profile) {
    // As the network layer hands it over: parsed from text.
    auto read = read_server_profile(util::Json::parse(profile.dump()), "1.20.4");
    if (read) return std::string("ok");
    util::Json j;
    error::to_json(j, read.error());
    return j["reason"].get<std::string>();
  };
  const std::string cls = "org.quiltmc.loader.impl.launch.server.QuiltServerLauncher";
  // The message ends with the class name as received, which is empty here because the field is
  // missing.
  EXPECT_EQ(reason({{"libraries", {lib}}}), "server profile names no valid launcher class: ");
  // Each name breaks one rule for a dotted Java class name: an empty segment, a segment starting
  // with a digit, and a hyphen.
  for (const char* bad : {"a..b", "a.1b", "a.b-c"}) {
    EXPECT_EQ(reason({{"launcherMainClass", bad}, {"libraries", {lib}}}),
              std::string("server profile names no valid launcher class: ") + bad);
  }
  // Dollar signs and underscores may start a segment, and digits may follow the first character.
  EXPECT_EQ(reason({{"launcherMainClass", "$a._b9.C$1"}, {"libraries", {lib}}}), "ok");
  EXPECT_EQ(reason({{"launcherMainClass", cls}}), "server profile lists no libraries");
  // None of these three libraries applies: an empty rule list allows nothing, the feature asked
  // for is not enabled, and x86 is not the architecture here. With all of them dropped, the
  // profile is refused just like one that has no list.
  json empty_rules = lib;
  empty_rules["rules"] = json::array();
  json features = lib;
  features["rules"] = json::array({{{"action", "allow"}, {"features", {{"x", true}}}}});
  json x86 = lib;
  x86["rules"] = json::array({{{"action", "allow"}, {"os", {{"name", "linux"}, {"arch", "x86"}}}}});
  EXPECT_EQ(reason({{"launcherMainClass", cls}, {"libraries", {empty_rules, features, x86}}}),
            "server profile lists no libraries");
  EXPECT_EQ(reason({{"launcherMainClass", cls}, {"libraries", {{{"name", "a:b:1"}}}}}),
            "server profile library a:b:1 has no download");
  // The paths cover a parent step, an absolute path, an empty segment, a backslash, a drive-like
  // colon and a space. The refusal quotes the path as it was given.
  for (const char* path : {"a/../b.jar", "/a.jar", "a//b.jar", "a\\b.jar", "c:/a.jar", "a b.jar"}) {
    json odd = {{"name", "a:b:1"},
                {"downloads", {{"artifact", {{"path", path}, {"url", "u"}, {"sha1", "s"}, {"size", 1}}}}}};
    EXPECT_EQ(reason({{"launcherMainClass", cls}, {"libraries", {odd}}}),
              std::string("server profile has an unusable library path: ") + path);
  }
  // A number where the library name should be text is a type error; just the fixed start of the
  // message is compared, as the rest is the parser's detail.
  const std::string invalid = reason({{"launcherMainClass", cls}, {"libraries", {{{"name", 5}}}}});
  EXPECT_TRUE(invalid.starts_with("server profile is not valid: ")) << invalid;
}

// Checks the folding of manifest headers byte by byte, then the launcher jar that is built from
// them.
TEST(QuiltProfile, ManifestFoldsAt72Bytes) {
  std::string out;
  // "Main-Class: " takes 12 bytes and the value 60, so the line is exactly full and must not fold.
  write_manifest_header(out, "Main-Class", std::string(60, 'a'));  // exactly 72 bytes
  EXPECT_EQ(out, "Main-Class: " + std::string(60, 'a') + "\r\n");
  // The writer appends to the string, so the earlier header has to be cleared away first.
  out.clear();
  // A two-byte character that would straddle byte 72 moves whole to the next line.
  write_manifest_header(out, "Class-Path", std::string(59, 'b') + "\xC3\xA9" + std::string(80, 'c'));
  // The first line stops at 12 + 59 = 71 bytes, as the accented letter would need bytes 72 and 73.
  // The second holds the leading space, that letter and 69 c's, 72 bytes in all, which leaves 80 -
  // 69 = 11 c's for the third.
  EXPECT_EQ(out, "Class-Path: " + std::string(59, 'b') + "\r\n \xC3\xA9" + std::string(69, 'c') +
                     "\r\n " + std::string(11, 'c') + "\r\n");
  ServerProfile profile{.launcher_class = "a.B", .libraries = {{"x/one.jar", "u", ""}, {"y/two.jar", "u", ""}}};
  const std::string manifest = quilt_launcher_manifest(profile);
  // Each library path gets the prefix libraries/, since Class-Path entries resolve relative to the
  // launcher jar. The header comes to 51 bytes and stays on one line, and an empty line closes the
  // section.
  EXPECT_EQ(manifest,
            "Manifest-Version: 1.0\r\nMain-Class: a.B\r\nClass-Path: libraries/x/one.jar "
            "libraries/y/two.jar\r\n\r\n");
  testing::TempDir dir;
  ASSERT_TRUE(write_quilt_launch_jar(profile, dir.path() / "launch.jar"));
  auto zip = util::MemoryZip::open_file(dir.path() / "launch.jar");
  ASSERT_TRUE(zip);
  ASSERT_EQ(zip->count(), 1u);
  EXPECT_EQ(zip->read("META-INF/MANIFEST.MF").value(), manifest);
  // Finding the manifest's plain text in the raw file shows that the entry was stored without
  // compression.
  EXPECT_NE(read_file(dir.path() / "launch.jar").find(manifest), std::string::npos) << "stored";
  // The jar is written under a .part name first, and nothing may remain there after success.
  EXPECT_FALSE(fs::exists(dir.path() / "launch.jar.part"));
}

// The server's own Java: none, Quarnel's runtime, or a custom one probed against its major.
TEST_F(ServerCreate, SetJava) {
  const auto created = call("server_create", create_args("J", "vanilla", std::nullopt));
  ASSERT_TRUE(created.ok) << created.json;
  // A name too short for a folder name gets the fallback.
  ASSERT_EQ(json::parse(created.json)["server"]["id"], "server");
  const auto paths = data_root::server_paths(dir.path(), *util::SafeName::from("server"));
  // Raising the required major to 21 makes the installed Java 17 too old for this server.
  ASSERT_TRUE(records::update_server_record_at(paths.server_json, [](records::ServerFile& r) -> Result<void> {
    r.java_major = 21;
    return {};
  }));
  const std::string before = read_file(paths.server_json);
  const json refused_java = json::parse(
      call("server_set_java",
           {{"id", "server"}, {"choice", {{"kind", "custom"}, {"path", " /usr/lib/jvm/java-17-openjdk-amd64/bin/java "}}}})
          .json);
  EXPECT_EQ(refused_java["kind"], "java_unusable");
  EXPECT_EQ(refused_java["reason"]["kind"], "too_old") << refused_java;
  // The record is compared as raw text, so a refused choice may not even rewrite the file.
  EXPECT_EQ(read_file(paths.server_json), before);
  auto bundled = call("server_set_java", {{"id", "server"}, {"choice", {{"kind", "bundled"}}}});
  ASSERT_TRUE(bundled.ok) << bundled.json;
  // Choosing the bundled runtime involves no probe, hence the null report; the custom choice below
  // does return one.
  EXPECT_EQ(json::parse(bundled.json)["report"], nullptr);
  EXPECT_EQ(json::parse(bundled.json)["server"]["java"], json({{"kind", "bundled"}}));
  // With no required major on record, the same Java 17 is accepted and its own major becomes the
  // recorded one.
  ASSERT_TRUE(records::update_server_record_at(paths.server_json, [](records::ServerFile& r) -> Result<void> {
    r.java_major.reset();
    return {};
  }));
  // The path is stored as normalised, with the major learned from the version.
  auto custom = call("server_set_java",
                     {{"id", "server"}, {"choice", {{"kind", "custom"}, {"path", " /usr/lib/jvm/java-17-openjdk-amd64/bin/java "}}}});
  ASSERT_TRUE(custom.ok) << custom.json;
  const json saved = json::parse(custom.json);
  EXPECT_EQ(saved["server"]["java"]["path"], "/usr/lib/jvm/java-17-openjdk-amd64/bin/java");
  EXPECT_EQ(saved["server"]["java_major"], 17);
  EXPECT_NE(saved["report"], nullptr);
  // A null choice removes the java key from the file altogether, rather than storing null.
  auto cleared = call("server_set_java", {{"id", "server"}, {"choice", nullptr}});
  ASSERT_TRUE(cleared.ok) << cleared.json;
  EXPECT_FALSE(json::parse(read_file(paths.server_json)).contains("java"));
  // No folder exists for this id, so reading its record fails and the error comes back as an io
  // kind.
  EXPECT_EQ(json::parse(call("server_set_java", {{"id", "ghost"}, {"choice", nullptr}}).json)["kind"], "io");
}

// Moves one server from vanilla to Paper to Purpur, then makes a move back fail halfway. After
// each step it checks the record, the jar, the world or the number of snapshots, as the step calls
// for.
TEST_F(ServerCreate, CoreSwitchesKeepTheWorldAndARefusalOrFailedDownloadChangesNothing) {
  auto created = call("server_create", create_args("V", "vanilla", std::nullopt));
  ASSERT_TRUE(created.ok) << created.json;
  const std::string id = json::parse(created.json)["server"]["id"];
  const auto paths = data_root::server_paths(dir.path(), *util::SafeName::from(id));
  testing::write_file(paths.runtime / "world" / "level.dat", "the world");
  // Reads the record from disk on each call, so it reports what was saved and not a value held in
  // memory.
  const auto loader = [&] { return records::read_server_file(paths.server_json)->loader; };
  // A missing backups folder counts as zero snapshots, because the error code ends the loop.
  const auto snapshots = [&] {
    std::size_t n = 0;
    std::error_code ec;
    for (fs::directory_iterator it(paths.dir / "backups", ec), end; !ec && it != end; ++it) ++n;
    return n;
  };
  const auto tag_of = [](const ipc::Answer& a) { return a.ok ? std::string("ok") : json::parse(a.json)["kind"].get<std::string>(); };

  // A move to the core the server already has is refused, and so is one from vanilla to Fabric.
  EXPECT_EQ(tag_of(call("server_switch_core", {{"id", id}, {"target", "vanilla"}})), "server_core_unsupported");
  EXPECT_EQ(tag_of(call("server_switch_core", {{"id", id}, {"target", "fabric"}})), "server_core_unsupported");
  EXPECT_EQ(snapshots(), 0u) << "a refused move takes no snapshot";
  {
    // Holding the start slot makes the server count as running, so both commands must refuse to
    // touch its jar. The slot is released at the end of this block, which the switch after it
    // depends on.
    auto slot = servers_runtime::servers().claim_start_slot(id);
    EXPECT_EQ(tag_of(call("server_switch_core", {{"id", id}, {"target", "paper"}})), "server_already_running");
    EXPECT_EQ(tag_of(call("server_redownload_jar", {{"id", id}})), "server_already_running");
  }

  auto to_paper = call("server_switch_core", {{"id", id}, {"target", "paper"}});
  ASSERT_TRUE(to_paper.ok) << to_paper.json;
  auto record = records::read_server_file(paths.server_json);
  EXPECT_EQ(record->loader, servers_runtime::ServerCore::Paper);
  EXPECT_EQ(record->loader_version, "497");
  EXPECT_EQ(testing::read_file(paths.runtime / "world" / "level.dat"), "the world");
  EXPECT_EQ(testing::read_file(paths.runtime / "server.jar"), jar);
  EXPECT_EQ(snapshots(), 1u);
  EXPECT_EQ(tag_of(call("server_switch_core", {{"id", id}, {"target", "paper"}})), "server_core_unsupported");
  ASSERT_TRUE(call("server_switch_core", {{"id", id}, {"target", "purpur"}}).ok);
  EXPECT_EQ(records::read_server_file(paths.server_json)->loader_version, "2175");

  // The new jar cannot be had: the old jar and record stay, the snapshot too.
  const std::string before = testing::read_file(paths.server_json);
  // The build list still answers while the jar itself gives 500, so the switch fails after a build
  // has been chosen and before a new jar is in place.
  cores.override_status("/v1/objects/" + digest(network::DigestKind::Sha256, jar) + "/paper-1.20.4-497.jar", 500);
  diag::LogCapture quiet;
  EXPECT_FALSE(call("server_switch_core", {{"id", id}, {"target", "paper"}}).ok);
  EXPECT_EQ(loader(), servers_runtime::ServerCore::Purpur);
  EXPECT_EQ(testing::read_file(paths.server_json), before);
  EXPECT_EQ(testing::read_file(paths.runtime / "server.jar"), jar);
  // Paper, Purpur and the failed move took one snapshot each: the snapshot is made before the
  // download, and a failed download does not remove it.
  EXPECT_EQ(snapshots(), 3u);
  // The new jar is held under this temporary name during a switch, and a failure must not leave it
  // in the runtime folder.
  EXPECT_FALSE(fs::exists(paths.runtime / ".server.jar.switch"));

  // With the jar gone, a new download must bring it back for the core on record, which is still
  // Purpur.
  fs::remove(paths.runtime / "server.jar");
  ASSERT_TRUE(call("server_redownload_jar", {{"id", id}}).ok);
  EXPECT_EQ(testing::read_file(paths.runtime / "server.jar"), jar);
  // Each command must release its claim on the server however it ends, or later starts and
  // switches would be refused.
  EXPECT_FALSE(servers_runtime::server_claims().any_active());
}

}  // namespace
}  // namespace quarnel::servers
