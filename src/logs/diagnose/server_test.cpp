/*
 * Checks the server rules, the text extractors and the whole diagnose_server path. The first two
 * tests feed strings straight to the pure functions. The others use a fixture that builds one
 * server in a temporary folder and replaces the disk, RAM and running probes, while ports, the
 * leftover process and file times are real. Steps within a fixture test build on each other: files
 * written earlier stay in place, so their order is part of what is tested.
 */
#include "logs/diagnose/server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ipc/error_codec.hpp"
#include "network/digest.hpp"
#include "process/pid_file.hpp"
#include "support/process_tree.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::logs {
namespace {

namespace fs = std::filesystem;

// Turns no match into "-", so the table below can hold expected misses as plain strings.
std::string id_of(std::string_view text) {
  const auto d = diagnose_server_log(text);
  return d ? d->pattern_id : "-";
}

TEST(ServerRules, TheTableOrderDecidesAndTheExcerptFollowsItsKey) {
  // Several rows hold two triggers or a trigger with a counter-sign. The first has both a port and
  // a heap message, and the port wins. A failed world load is dropped once the fallback reaches
  // the Done line, and a client-only crash before Done gives way to the mixin failure after it.
  const std::pair<std::string, const char*> rows[] = {
      {"Address already in use\nOutOfMemoryError: Java heap space", "server-port-in-use"},
      {"You need to agree to the EULA in order to run the server", "server-eula-not-accepted"},
      {"Invalid maximum heap size: -Xmx99g", "server-heap-too-big"},
      {"OutOfMemoryError", "-"},
      {"java.lang.OutOfMemoryError: Java heap space", "server-out-of-memory"},
      {"UnsupportedClassVersionError: a (class file version 65.0), this version of the Java Runtime "
       "only recognizes class file versions up to 61.0",
       "server-java-too-old"},
      {"Failed to check session lock", "server-session-lock"},
      {"Failed to load world\nAttempting to use fallback\nDone! For help, type \"help\"", "-"},
      {"Failed to load world\nAttempting to use fallback\n", "server-world-corrupt"},
      {"Chunk file at [1, 2] is missing", "server-world-corrupt"},
      {"Attempted to load class x for invalid dist DEDICATED_SERVER", "server-client-only-mod-crash"},
      {"for invalid dist DEDICATED_SERVER\nDone! For help, type \"help\"\nMixin apply failed x",
       "server-mixin-crash"},
      {"Missing or unsupported mandatory dependencies:", "server-missing-dep"},
      {"Mod 'x' requires version 0.92 or later of fabric, which is missing!", "server-fabric-api-missing"},
      {"net.fabricmc.loader.impl.discovery.ModResolutionException", "server-mod-conflict"},
      {"Error: Invalid or corrupt jarfile server.jar", "server-corrupt-jar"},
      {"x.jar is not a valid mod file", "server-wrong-loader-mod"},
      {"", "-"},
  };
  for (const auto& [text, id] : rows) EXPECT_EQ(id_of(text), id) << text;

  EXPECT_EQ(diagnose_server_log("Address already in use")->matched_excerpt, "");
  // The excerpt is the first line holding the rule's key, which need not be the line that
  // triggered the rule: here the key is already found in the line above.
  EXPECT_EQ(diagnose_server_log("first OutOfMemoryError\nOutOfMemoryError: Java heap space")->matched_excerpt,
            "first OutOfMemoryError");
  const std::string wide(300, 'w');
  // Leading spaces are trimmed before the cut to 200, so the excerpt is 200 letters and no longer
  // contains the key itself.
  EXPECT_EQ(first_line_containing("  " + wide + "EULA", "EULA"), wide.substr(0, 200));
  std::string cyrillic;
  // 200 two-byte letters make 400 bytes and still come back whole, so the limit counts characters,
  // not bytes. The line ending, carriage return included, is not part of the excerpt.
  for (int i = 0; i < 200; ++i) cyrillic += "\xD0\x96";
  EXPECT_EQ(first_line_containing(cyrillic + "\r\n", "\xD0\x96"), cyrillic);
  EXPECT_EQ(diagnose_server_log("for invalid dist DEDICATED_SERVER")->repair,
            RepairKind::RemoveClientServerMods);
  // The same text is a diagnosis or not depending on the exit code: 0 and -1 silence it, 1 does
  // not.
  EXPECT_EQ(diagnose_server_text("for invalid dist DEDICATED_SERVER", 0), std::nullopt);
  EXPECT_EQ(diagnose_server_text("for invalid dist DEDICATED_SERVER", -1), std::nullopt);
  EXPECT_TRUE(diagnose_server_text("for invalid dist DEDICATED_SERVER", 1));
  EXPECT_EQ(server_repair_tag_for("server-mod-conflict"), ServerRepairTag::DisableMods);
  EXPECT_EQ(server_repair_tag_for("server-world-corrupt"), std::nullopt);
}

TEST(ServerExtractors, ModIdsCountsAndClientOnlyJars) {
  EXPECT_EQ(extract_missing_mods("Mod ID: 'a'\nMod ID: 'a'\nMod ID: 'b'"), (std::vector<std::string>{"a", "b"}));
  // The Fabric phrase takes over: the result is fabric-api alone, without the mod id that follows
  // in the same text.
  EXPECT_EQ(extract_missing_mods("requires 0.92 of fabric, which is missing; Mod ID: 'a'"),
            std::vector<std::string>{"fabric-api"});
  // Three handler names give one token: the one-letter x is left out and the repeated
  // xaero_minimap is merged.
  EXPECT_EQ(dist_crash_tokens("handler$zbc000$x$m handler$abc123$xaero_minimap$m handler$d$xaero_minimap$"),
            std::vector<std::string>{"xaero_minimap"});
  EXPECT_EQ(parse_forge_skip_count("returned 3 files which are client-side-only mods"), 3u);
  // The count does not fit in 32 bits, so it is reported as absent, not cut down to a wrong
  // number.
  EXPECT_EQ(parse_forge_skip_count("returned 99999999999 files which are client-side-only mods"), std::nullopt);
  EXPECT_EQ(parse_forge_skip_count("nothing"), std::nullopt);

  const std::vector<std::pair<std::string, JarSide>> jars = {
      {"sodium-fabric-0.5.8.jar", JarSide::Either},
      {"just-enough-items-1.20.1.jar", JarSide::Unknown},
      {"JustEnoughItems-1.20.1-15.2.0.27.jar", JarSide::Unknown},
      {"XaeroMinimap_24.jar", JarSide::Either},
      {"ClientThing.jar", JarSide::Client},
      {"ServerThing.jar", JarSide::Server},
  };
  // Without crash tokens only a jar that declares itself client-side is reported.
  EXPECT_EQ(classify_client_only_mods(jars, {}),
            (std::vector<ClientModFinding>{{"ClientThing.jar", "manifest_client", Confidence::High}}));
  // The tokens match in different ways: sf and jei are the initials of hyphenated names, and
  // xaero_minimap matches despite case and underscore. JustEnoughItems has no hyphens between its
  // words and is not matched by jei. ServerThing is named by a token but declares the server side,
  // so it stays out. Results follow the order of the jars, not of the tokens.
  const std::vector<std::string> tokens = {"sf", "jei", "xaero_minimap", "ServerThing"};
  EXPECT_EQ(classify_client_only_mods(jars, tokens),
            (std::vector<ClientModFinding>{{"sodium-fabric-0.5.8.jar", "crash", Confidence::Medium},
                                           {"just-enough-items-1.20.1.jar", "crash", Confidence::Medium},
                                           {"XaeroMinimap_24.jar", "crash", Confidence::Medium},
                                           {"ClientThing.jar", "manifest_client", Confidence::High}}));
}

// Holds a port on 0.0.0.0 for the life of the object.
struct HeldPort {
  int fd = -1;
  std::uint16_t port = 0;
  HeldPort() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the kernel picks a free one and tests do not collide on a fixed number.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd, 1);
    // Only the kernel knows the chosen port, so it is read back from the socket.
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  ~HeldPort() { ::close(fd); }
};

// The probes capture this and read free_mb and running at call time, so a test changes the
// simulated system by setting a field between runs. The fixed RAM of 16384 MiB makes the heap
// suggestions predictable.
class ServerDiagnoseTest : public ::testing::Test {
 protected:
  ServerDiagnoseTest() : root(dir.path()), paths(data_root::server_paths(root.app_dir(), *util::SafeName::from("srv"))) {
    probes.free_disk_mb = [this](const fs::path&) { return free_mb; };
    probes.total_ram_mb = []() { return std::optional<std::uint64_t>(16384); };
    probes.is_running = [this](std::string_view) { return running; };
  }
  // An empty sig leaves the handled_log_sig key out altogether, which stands for a log the user
  // has not dealt with.
  void server_json(bool eula, std::uint32_t heap = 4096, const std::string& sig = "") {
    testing::write_file(paths.server_json,
                        R"({"id": "srv", "name": "srv", "mc_version": "1.20.1", "loader": "vanilla",)"
                        R"( "max_heap_mb": )" + std::to_string(heap) +
                            R"(, "extra_jvm_args": "", "created_unix_ms": 1, "eula_accepted": )" +
                            (eula ? "true" : "false") +
                            (sig.empty() ? "" : R"(, "handled_log_sig": ")" + sig + "\"") + "}");
  }
  void file(const fs::path& path, const std::string& body, std::int64_t mtime = 0) {
    testing::write_file(path, body);
    // An mtime of 0 keeps the real write time; other values are seconds since the epoch.
    if (mtime) {
      const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
      ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
  }
  ServerDiagnosis run(std::string_view id = "srv") {
    auto r = diagnose_server(root, id, probes);
    EXPECT_TRUE(r) << r.error().message();
    return r ? *r : ServerDiagnosis{};
  }
  std::string id(const ServerDiagnosis& d) { return d.diagnosis ? d.diagnosis->pattern_id : "-"; }

  // Declaration order matters: root is built from dir and paths from root, and members are
  // initialised in this order.
  testing::TempDir dir;
  data_root::DataRoot root;
  data_root::ServerPaths paths;
  ServerProbes probes;
  std::optional<std::uint64_t> free_mb = 100'000;
  bool running = false;
};

TEST_F(ServerDiagnoseTest, StateChecksDecideWhenThereIsNoLog) {
  EXPECT_EQ(ipc::to_wire(run()).dump(),
            R"({"status":"none","diagnosis":null,"client_mods":[],"forge_skip_count":null,)"
            R"("log_signature":null,"server_repair":null,"port_in_use":null,"orphan_pid":null,)"
            R"("corrupt_jar":null,"suggested_heap_mb":null,"conflict_mods":[],"suggested_port":null,)"
            R"("exit_code":null})")
      << "a server that does not exist is clean";
  // The EULA stays unaccepted through the next block too, which shows that a busy port is reported
  // before it.
  server_json(false);
  ServerDiagnosis d = run();
  EXPECT_EQ(id(d), "server-eula-not-accepted");
  EXPECT_EQ(d.status, DiagnosisStatus::Actionable);
  EXPECT_EQ(d.server_repair, ServerRepairTag::AcceptEula);
  EXPECT_EQ(d.log_signature, std::nullopt);

  {
    // Scoped so that the port is released before the later runs. The properties file keeps naming
    // it, but it no longer counts as busy.
    HeldPort held;
    file(paths.runtime / "server.properties", "server-port=" + std::to_string(held.port) + "\n");
    d = run();
    EXPECT_EQ(id(d), "server-port-in-use");
    EXPECT_EQ(d.port_in_use, held.port);
    ASSERT_TRUE(d.suggested_port);
    EXPECT_NE(*d.suggested_port, held.port);
  }
  server_json(true);
  // One below the limit of 500, with the EULA now accepted so that the disk check is reached.
  free_mb = 499;
  d = run();
  EXPECT_EQ(id(d), "server-disk-low");
  EXPECT_EQ(d.status, DiagnosisStatus::Advisory);
  free_mb = std::nullopt;
  EXPECT_EQ(run(), ServerDiagnosis{}) << "a failed disk query is no answer";

  // The exit code is consulted only because no state check holds any more.
  file(paths.runtime / "last-exit", "1");
  d = run();
  EXPECT_EQ(id(d), "server-crash-unknown");
  EXPECT_EQ(d.exit_code, 1);
  file(paths.runtime / "last-exit", "-1");
  EXPECT_EQ(run(), ServerDiagnosis{});

  // A copy of the shell under the name java gives the leftover process a java program path,
  // without needing a real JDK.
  const fs::path java = dir.path() / "jdk" / "bin" / "java";
  fs::create_directories(java.parent_path());
  fs::copy_file("/bin/sh", java);
  fs::permissions(java, fs::perms::owner_all);
  const auto leftover = testing::spawn_sleeping_tree(true, java.string());
  ASSERT_TRUE(process::write_pid_file(paths.pid_file, leftover.members[0]));
  d = run();
  EXPECT_EQ(id(d), "server-orphan-running");
  EXPECT_EQ(d.orphan_pid, leftover.members[0]);
  running = true;
  EXPECT_EQ(run(), ServerDiagnosis{}) << "a running server skips the state checks";
  running = false;
  // With a log present the rule decides, not the state check, yet the pid still comes from the
  // same pid file.
  file(paths.logs / "server-latest.log", "[Server thread/ERROR]: Failed to check session lock\n");
  d = run();
  EXPECT_EQ(id(d), "server-session-lock");
  EXPECT_EQ(d.server_repair, ServerRepairTag::StopOrphanAndRetry);
  EXPECT_EQ(d.orphan_pid, leftover.members[0]);
  ::kill(-leftover.root, SIGKILL);
  // Reaped so that the killed child does not linger as a zombie. The pid file remains, so the next
  // run tests a stale record.
  testing::reap_child(leftover.root);
  d = run();
  EXPECT_EQ(d.server_repair, std::nullopt) << "no live java behind the pid file";
  EXPECT_EQ(d.status, DiagnosisStatus::Advisory);
}

TEST_F(ServerDiagnoseTest, TheLogIsJudgedWithItsTagValuesAndSignature) {
  server_json(true, 4096);
  const std::string log = "Exception: java.lang.OutOfMemoryError: Java heap space\n";
  file(paths.logs / "server-latest.log", log);
  ServerDiagnosis d = run();
  EXPECT_EQ(id(d), "server-out-of-memory");
  EXPECT_EQ(d.status, DiagnosisStatus::Actionable) << "the tag raises advisory";
  // Half of the simulated 16384 MiB, and above the configured 4096, so it is suggested.
  EXPECT_EQ(d.suggested_heap_mb, 8192u);
  EXPECT_EQ(d.log_signature, network::hex_digest(network::DigestKind::Sha1, log));
  // The heap now equals the suggestion and the signature is marked handled. The number disappears,
  // but the diagnosis and its tag remain.
  server_json(true, 8192, *d.log_signature);
  d = run();
  EXPECT_EQ(d.status, DiagnosisStatus::Handled);
  EXPECT_EQ(d.suggested_heap_mb, std::nullopt);
  EXPECT_EQ(d.server_repair, ServerRepairTag::RaiseHeap);

  // The text names no mod id, so the install tag is withdrawn. The changed log also has a new
  // signature, so the old handled mark no longer applies.
  file(paths.logs / "server-latest.log", "Missing or unsupported mandatory dependencies:\n");
  d = run();
  EXPECT_EQ(d.server_repair, std::nullopt);
  EXPECT_EQ(d.status, DiagnosisStatus::Advisory);
  // No server.properties exists yet, so the default port is reported.
  file(paths.logs / "server-latest.log", "**** FAILED TO BIND TO PORT!\n");
  d = run();
  EXPECT_EQ(d.port_in_use, 25565);
  // At the top of the range the search starts at 65535, skips it as the current port and ends at
  // 65536 with no suggestion.
  file(paths.runtime / "server.properties", "server-port=65535\n");
  d = run();
  EXPECT_EQ(d.port_in_use, 65535);
  EXPECT_EQ(d.suggested_port, std::nullopt);
}

TEST_F(ServerDiagnoseTest, ACrashReportCountsOnlyWhenWrittenSinceTheLogAndWhenARuleFindsSomething) {
  file(paths.logs / "server-latest.log", "");
  // No rule matches this report, so the console log is the text judged and signed.
  file(paths.runtime / "crash-reports" / "crash-1.txt", "nothing known");
  ServerDiagnosis d = run();
  EXPECT_EQ(d.status, DiagnosisStatus::None);
  EXPECT_EQ(d.log_signature, network::hex_digest(network::DigestKind::Sha1, ""));
  file(paths.runtime / "crash-reports" / "crash-2.txt",
       "Attempted to load class for invalid dist DEDICATED_SERVER\nhandler$a1$sodium$x");
  // Not being a zip, the jar can declare no side. It is found only through the sodium token in the
  // crash report, hence the medium confidence.
  file(paths.runtime / "mods" / "sodium-fabric-0.5.8.jar", "not a zip");
  d = run();
  EXPECT_EQ(id(d), "server-client-only-mod-crash");
  EXPECT_EQ(d.client_mods,
            (std::vector<ClientModFinding>{{"sodium-fabric-0.5.8.jar", "crash", Confidence::Medium}}));
  // Exit code 0 silences the client-only crash, and the unknown-crash fallback ignores 0 as well.
  file(paths.runtime / "last-exit", "0");
  EXPECT_EQ(run().status, DiagnosisStatus::None) << "a clean stop after such a crash";
  fs::remove(paths.runtime / "last-exit");

  // Written long before the current log was created (where the file system records that).
  file(paths.runtime / "crash-reports" / "crash-2.txt",
       "Attempted to load class for invalid dist DEDICATED_SERVER", 1000);
  // The other report is dated back too, or it would still count as written since the log.
  file(paths.runtime / "crash-reports" / "crash-1.txt", "x", 1000);
  struct statx stx {};
  // Asks the file system the same question as the code under test, because the expected result
  // depends on whether creation times are kept.
  const bool has_birth = ::statx(AT_FDCWD, (paths.logs / "server-latest.log").c_str(), 0, STATX_BTIME, &stx) == 0 &&
                         (stx.stx_mask & STATX_BTIME);
  EXPECT_EQ(id(run()), has_birth ? "-" : "server-client-only-mod-crash");
}

// Ids that could climb out of the servers folder, or name no folder, fail while the paths are
// resolved, before a log is read. The error carries the id back as its path.
TEST_F(ServerDiagnoseTest, AnIdThatIsNotOneFolderNameReadsNothing) {
  for (const char* bad : {"..", "a/b", "", "../../etc"}) {
    auto r = diagnose_server(root, bad, probes);
    ASSERT_FALSE(r);
    EXPECT_EQ(ipc::to_wire(r.error()).dump(),
              std::string(R"({"kind":"io","path":")") + bad + R"(","details":"not a server id"})");
  }
}

}  // namespace
}  // namespace quarnel::logs
