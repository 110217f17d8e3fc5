/*
 * Checks snapshots, pruning, restore, start-up clean-up, command gates and the policy loops
 * against real files in a temporary data root. Some steps call the backup functions directly,
 * others go through the command registry to see the JSON answers and error tags. The server
 * registry, the claims, the loops and the timing belong to the whole process, so each test must
 * leave them empty or as they were, and the fixture's teardown waits for that. Archives are built
 * or examined with the zip, unzip and zipinfo tools, independently of the code under test.
 */
#include "servers/backups/backup.hpp"

#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "diag/log_capture.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/events.hpp"
#include "ipc/invoke.hpp"
#include "platform/background_removal.hpp"
#include "servers/backups/backup_schedule.hpp"
#include "servers/commands.hpp"
#include "servers/records/server_file.hpp"
#include "servers/records/server_names.hpp"
#include "servers/running/runtime.hpp"
#include "servers/server_test_support.hpp"
#include "servers_runtime/server_exited.hpp"
#include "servers_runtime/server_log_line.hpp"
#include "servers_runtime/server_registry.hpp"
#include "servers_runtime/server_spawned.hpp"
#include "support/game_mirror.hpp"
#include "support/temp_dir.hpp"
#include "worlds/world_zip.hpp"

namespace quarnel::servers {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;
using testing::write_file;
using namespace std::chrono_literals;

// Every file and link under `root` with its bytes or its target: what "byte-identical" compares.
std::map<std::string, std::string> tree_of(const fs::path& root) {
  // A missing root gives an empty map. Folders get no entry, so the comparison covers files and
  // links only.
  std::map<std::string, std::string> out;
  if (!fs::exists(root)) return out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), root).string();
    // Asked first because `is_regular_file` follows links: a link to a file would otherwise be
    // recorded as that file's bytes. The iterator does not descend into linked folders by default.
    if (it->is_symlink()) {
      out[rel] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      out[rel] = read_file(it->path());
    }
  }
  return out;
}

// Returns what the command printed on standard output. The exit status and standard error are not
// part of it, so a caller judges by the text alone.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

std::set<std::string> zip_names(const fs::path& zip) {
  std::set<std::string> out;
  // `zipinfo -1` prints one entry per line, so "a\nb/c\n" becomes the set {"a", "b/c"}. Folder
  // entries would show with a trailing slash, so an exact comparison also proves that there are
  // none.
  const std::string text = run("zipinfo -1 '" + zip.string() + "'");
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    out.insert(text.substr(start, nl - start));
  return out;
}

// Looks one level deep and throws when the folder does not exist.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

// Gives each test its own data root, event hub and command registry. The members are declared in
// the order they depend on each other: the app needs the folder and the hub, the commands need the
// app, and destruction runs the other way round.
class ServerBackups : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.path() / "instances");  // marks the data root
    ipc::install_events<servers_runtime::ServerLogLine, servers_runtime::ServerSpawned,
                        servers_runtime::ServerExited>();
    // The timing outlives the test, so a shortened minute has to be put back in TearDown.
    saved_timing = backup_timing();
    listener = events.subscribe([this](std::string_view name, const std::string&) {
      if (name == "server-exited") ++exited;
    });
  }
  // Ends what a test left running before the members go away. Servers are killed first, then the
  // wait lets the console readers and backup loops finish, as these threads may still use the
  // folder or the hub.
  void TearDown() override {
    for (const auto& [server, pid] : servers_runtime::servers().running_servers()) force_kill_server(app, server);
    // A bound on the wait, so a thread that never ends cannot hang the whole test run.
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while ((!servers_runtime::servers().running_servers().empty() || live_console_readers() > 0 ||
            live_backup_loops() > 0) &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::yield();
    }
    commands.drain();
    // Only after the readers and commands are done: the listener captures `this` and counts exits
    // until then.
    events.unsubscribe(listener);
    backup_timing() = saved_timing;
  }

  // Writes only the server's record, enough for the commands to find it, and returns the path of
  // runtime/; the test fills that folder itself.
  fs::path make_server(const std::string& server) {
    EXPECT_TRUE(records::write_server_file(paths(server).server_json, test::stand_in_record(server)));
    return paths(server).runtime;
  }
  data_root::ServerPaths paths(const std::string& server) const {
    return data_root::server_paths(dir.path(), *util::SafeName::from(server));
  }
  ipc::Answer call(std::string_view name, json args) { return commands.call(name, std::move(args)); }
  static std::string tag(const ipc::Answer& a) { return test::ServerCommandCalls::tag(a); }
  // Polls until the condition holds, for what other threads bring about. After 60 seconds it
  // answers false, so the expectation fails instead of hanging.
  template <class Pred>
  static bool eventually(Pred pred) {
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::yield();
    }
    return true;
  }

  testing::TempDir dir;
  ipc::EventHub events;
  core::App app{data_root::DataRoot(dir.path()), events};
  const util::SafeName srv = *util::SafeName::from("srv");
  test::ServerCommandCalls commands{app};
  BackupTiming saved_timing;
  std::uint64_t listener = 0;
  std::atomic<int> exited{0};
};

// Fills runtime/ with one example of each thing left out, next to files that look similar but
// belong in the archive, and compares the entry names exactly.
TEST_F(ServerBackups, ASnapshotHoldsTheServerAndLeavesOutLogsLocksLinksAndProcessFiles) {
  const fs::path runtime = make_server("srv");
  write_file(runtime / "server.properties", "motd=x\n");
  write_file(runtime / "world" / "level.dat", "level");
  write_file(runtime / "world" / "session.lock", "lock");
  write_file(runtime / "world" / "region" / ".lock", "lock");
  write_file(runtime / "logs" / "latest.log", "log");
  // "logs" folders at different depths, to show that the rule is not tied to the top level.
  write_file(runtime / "plugins" / "x" / "logs" / "a.log", "log");
  write_file(runtime / "plugins" / "x" / "config.yml", "a: 1");
  write_file(runtime / "config" / "mod" / "logs" / "b.log", "log");
  write_file(runtime / "installer.jar", "jar");
  write_file(runtime / "server.pid", "123 456");
  write_file(runtime / "last-exit", "0");
  // Only the top-level "server.pid" is a process file; the same name deeper down must be archived.
  write_file(runtime / "world" / "server.pid", "a world file of that name stays");
  // Adds no entry, since only regular files are stored.
  fs::create_directories(runtime / "empty");
  write_file(dir.path() / "outside" / "secret.txt", "outside");
  // Links to a file and to a folder outside the server; following either would bring "secret.txt"
  // into the archive.
  fs::create_symlink(dir.path() / "outside" / "secret.txt", runtime / "linked.txt");
  fs::create_directory_symlink(dir.path() / "outside", runtime / "linked-dir");

  auto made = create_server_snapshot(dir.path(), srv, "20260101-000000", std::nullopt);
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(made->file_name, "backup-20260101-000000.zip");
  const fs::path zip = paths("srv").dir / "backups" / made->file_name;
  EXPECT_EQ(made->size_bytes, static_cast<double>(fs::file_size(zip)));
  // 1.7e12 milliseconds falls in November 2023. A time given in seconds would be about a thousand
  // times smaller and fail here.
  EXPECT_GT(made->created_unix_ms, 1.7e12);
  // An exact set, so an extra entry fails the test just as a missing one does.
  EXPECT_EQ(zip_names(zip), (std::set<std::string>{"server.properties", "world/level.dat", "world/server.pid",
                                                    "plugins/x/config.yml"}));
  // `unzip -t` unpacks every entry in memory and checks its CRC, so this reads the data and not
  // just the list of names.
  EXPECT_NE(run("unzip -t '" + zip.string() + "'").find("No errors detected"), std::string::npos);
  EXPECT_EQ(names_in(paths("srv").dir / "backups"), std::set<std::string>{made->file_name})
      << "no .part file stays behind";

  // The same label in the same second: both stay, the second under the next free name.
  auto again = create_server_snapshot(dir.path(), srv, "20260101-000000", std::nullopt);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->file_name, "backup-20260101-000000.2.zip");
}

// Walks the folder across the limit of ten: nine old backups, a tenth, an eleventh that pushes out
// the oldest, then a restore whose source is by then the oldest.
TEST_F(ServerBackups, ElevenSnapshotsKeepTenAndARestoredOldOneIsNeverPruned) {
  make_server("srv");
  write_file(paths("srv").runtime / "server.properties", "motd=x\n");
  const fs::path backups = paths("srv").dir / "backups";
  // Nine older backups, the oldest written in capitals, and a file that is no backup.
  const auto base = fs::file_time_type::clock::now() - 100h;
  // Each snapshot is renamed at once, so "backup-tmp.zip" is free for the next round. The write
  // time sets the age: i = 0 is 100 hours old, i = 8 is 92 hours old.
  for (int i = 0; i < 9; ++i) {
    const std::string name = i == 0 ? "OLD.ZIP" : "backup-old-" + std::to_string(i) + ".zip";
    ASSERT_TRUE(create_server_snapshot(dir.path(), srv, "tmp", std::nullopt));
    fs::rename(backups / "backup-tmp.zip", backups / name);
    fs::last_write_time(backups / name, base + std::chrono::hours(i));
  }
  // An hour older than every backup, so it would be the first to go if pruning counted files that
  // are not ZIPs.
  write_file(backups / "notes.txt", "kept");
  fs::last_write_time(backups / "notes.txt", base - 1h);

  // Nine and one make ten, which is still within the limit, so nothing is pruned.
  ASSERT_TRUE(create_server_snapshot(dir.path(), srv, "tenth", std::nullopt));
  EXPECT_EQ(names_in(backups).size(), 11u) << "ten backups and the notes";
  // Now eleven backups: one must go, and "OLD.ZIP" at i = 0 is the oldest. Its capitals show that
  // the extension counts in either case.
  ASSERT_TRUE(create_server_snapshot(dir.path(), srv, "eleventh", std::nullopt));
  auto listed = names_in(backups);
  EXPECT_EQ(listed.size(), 11u);
  EXPECT_FALSE(listed.contains("OLD.ZIP")) << "the oldest counted file goes";
  EXPECT_TRUE(listed.contains("notes.txt"));

  // The restore of the oldest: its own safety snapshot never prunes it.
  auto restored = restore_server_snapshot(dir.path(), srv, "backup-old-1.zip", std::chrono::system_clock::now());
  ASSERT_TRUE(restored) << restored.error().message();
  listed = names_in(backups);
  EXPECT_TRUE(listed.contains("backup-old-1.zip"));
  // The safety snapshot is the eleventh backup. The one over the limit is the restore's own
  // source, which is kept, and no younger backup is removed in its place.
  EXPECT_EQ(listed.size(), 12u) << "eleven backups and the notes";

  auto rows = call("server_backup_list", {{"id", "srv"}});
  ASSERT_TRUE(rows.ok) << rows.json;
  const auto list = json::parse(rows.json);
  // The listing leaves out "notes.txt", so 11 rows stand against 12 names in the folder.
  ASSERT_EQ(list.size(), 11u);
  // Newest first: the safety snapshot was just made, and "backup-old-1.zip", 99 hours old, comes
  // last.
  EXPECT_TRUE(list[0]["file_name"].get<std::string>().starts_with("backup-prerestore-"));
  EXPECT_EQ(list[10]["file_name"], "backup-old-1.zip");
  EXPECT_EQ(list[0].size(), 3u);
}

// Tries a row of restores that must be refused, comparing runtime/ and the backup names after
// each, and then one that succeeds. The bad archives are made with the zip tool, so each fails for
// one known reason.
TEST_F(ServerBackups, RestoreBringsTheArchiveBackAndRefusalsLeaveTheRuntimeByteIdentical) {
  const fs::path runtime = make_server("srv");
  write_file(runtime / "world" / "level.dat", "PAYLOAD-PAYLOAD-PAYLOAD");
  write_file(runtime / "server.properties", "motd=then\n");
  auto good = create_server_snapshot(dir.path(), srv, "good", std::nullopt);
  ASSERT_TRUE(good);
  const fs::path backups = paths("srv").dir / "backups";

  // A stored archive with one byte of its data changed: only its CRC tells.
  ASSERT_EQ(run("cd '" + runtime.string() + "' && zip -q -0 -r '" + (backups / "crc.zip").string() + "' world"), "");
  // `zip -0` stores the data uncompressed, so the text can be found in the raw bytes. Swapping one
  // letter for another keeps every length and offset valid, and only the checksum no longer fits.
  std::string bytes = read_file(backups / "crc.zip");
  const auto at = bytes.find("PAYLOAD-PAYLOAD");
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 'Q';
  write_file(backups / "crc.zip", bytes);
  write_file(backups / "garbage.zip", "not a zip");
  // An entry that would land outside the runtime folder.
  ASSERT_EQ(run("cd '" + dir.path().string() + "' && mkdir -p a/b && echo x > a/evil && cd a/b && zip -q '" +
                (backups / "unsafe.zip").string() + "' ../evil"),
            "");
  fs::create_symlink(backups / "good.zip", backups / "link.zip");

  // Makes runtime/ differ from the good backup, so a refused restore that still swapped the tree
  // would be noticed.
  write_file(runtime / "server.properties", "motd=now\n");
  write_file(runtime / "logs" / "latest.log", "log");
  // Lies beside runtime/, not in it; a restore has to leave it alone.
  write_file(paths("srv").dir / "backup-policy.json", "{}");
  const auto before = tree_of(runtime);
  const auto backups_before = names_in(backups);
  struct Case {
    const char* name;
    const char* details_start;
  };
  // Covers three kinds of refusal: no such backup, a name that is not plain, and an archive that
  // cannot be unpacked. The second column is how the error's details must begin.
  const Case cases[] = {
      {"missing.zip", "backup not found"}, {"link.zip", "backup not found"},
      {"../srv/backups/good.zip", "invalid filename"}, {"a\\b.zip", "invalid filename"},
      {"crc.zip", "corrupt: "}, {"garbage.zip", "corrupt: open: "},
      {"unsafe.zip", "corrupt: unsafe path: "},
  };
  // `before` is taken once for all cases, so a change left by one refusal also shows in those
  // after it.
  for (const auto& c : cases) {
    auto answer = call("server_backup_restore", {{"id", "srv"}, {"fileName", c.name}});
    ASSERT_FALSE(answer.ok) << c.name;
    const auto error = json::parse(answer.json);
    EXPECT_EQ(error["kind"], "io") << c.name;
    EXPECT_TRUE(error["details"].get<std::string>().starts_with(c.details_start)) << c.name << ": " << answer.json;
    EXPECT_EQ(tree_of(runtime), before) << c.name;
    EXPECT_EQ(names_in(backups), backups_before) << c.name << ": a refused restore takes no safety snapshot";
  }

  auto restored = call("server_backup_restore", {{"id", "srv"}, {"fileName", "backup-good.zip"}});
  ASSERT_TRUE(restored.ok) << restored.json;
  EXPECT_EQ(restored.json, "null");
  // The whole tree is replaced, not merged: "logs/latest.log" was written after the backup and
  // must be gone, and the motd reads "then" again.
  EXPECT_EQ(tree_of(runtime), (std::map<std::string, std::string>{{"world/level.dat", "PAYLOAD-PAYLOAD-PAYLOAD"},
                                                                   {"server.properties", "motd=then\n"}}));
  EXPECT_EQ(read_file(paths("srv").dir / "backup-policy.json"), "{}");
  EXPECT_TRUE(fs::exists(paths("srv").server_json));
  std::vector<std::string> safety;
  for (const auto& name : names_in(backups))
    if (name.starts_with("backup-prerestore-")) safety.push_back(name);
  // Exactly one: the refused cases took none, and the successful restore took its own.
  ASSERT_EQ(safety.size(), 1u);
  // Holds what runtime/ had just before the restore, without its logs folder.
  EXPECT_EQ(zip_names(backups / safety[0]), (std::set<std::string>{"world/level.dat", "server.properties"}));
  // The old runtime goes on a background thread.
  platform::wait_for_background_removals();
  // Names beginning with a dot are the restore's working folders beside runtime/.
  std::set<std::string> beside;
  for (const auto& name : names_in(paths("srv").dir))
    if (name.starts_with(".")) beside.insert(name);
  EXPECT_TRUE(beside.empty()) << "no staging folder stays";

  // Deleting a name that is not there succeeds, whereas a name with a path in it is refused.
  EXPECT_TRUE(call("server_backup_delete", {{"id", "srv"}, {"fileName", "missing.zip"}}).ok);
  EXPECT_EQ(tag(call("server_backup_delete", {{"id", "srv"}, {"fileName", "../x.zip"}})), "io");
  ASSERT_TRUE(call("server_backup_delete", {{"id", "srv"}, {"fileName", "link.zip"}}).ok);
  EXPECT_TRUE(fs::exists(backups / "backup-good.zip")) << "a link is deleted, never what it points at";
  // `symlink_status` looks at the link itself; plain `exists` on the path would follow it and
  // answer for the target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(backups / "link.zip")));
}

// Puts the same kind of leftover in three servers, one idle, one under maintenance and one reached
// through a link; only the idle one's may be deleted.
TEST_F(ServerBackups, StartUpCleansRestoreLeftoversOfServersNotUnderMaintenance) {
  for (const char* id : {"idle", "busy"}) {
    make_server(id);
    write_file(paths(id).dir / ".runtime-old-x" / "old.txt", "old");
  }
  // A server kept on another disk: the clean-up deletes nothing through the link.
  const fs::path disk = dir.path() / "disk" / "linked";
  write_file(disk / ".runtime-old-x" / "old.txt", "old");
  fs::create_directory_symlink(disk, paths("linked").dir);
  {
    // The claim has to outlast the wait for the background removals, or "busy" would no longer be
    // under maintenance while they run.
    auto claim = servers_runtime::server_claims().claim_maintenance("busy");
    ASSERT_TRUE(claim);
    clean_restore_leftovers(dir.path());
    platform::wait_for_background_removals();
  }
  EXPECT_FALSE(fs::exists(paths("idle").dir / ".runtime-old-x"));
  EXPECT_TRUE(fs::exists(paths("busy").dir / ".runtime-old-x" / "old.txt")) << "a restore under way owns its folders";
  EXPECT_TRUE(fs::exists(disk / ".runtime-old-x" / "old.txt"));
  // The block above has ended and given "busy" back, so no claim may be left.
  EXPECT_FALSE(servers_runtime::server_claims().any_active());
}

// Holds a server in each of five states and runs create, restore and delete against it. A row
// gives the expected tag of each answer.
TEST_F(ServerBackups, GatesOfTheBackupCommands) {
  make_server("srv");
  using Hold = std::function<std::any()>;
  struct Row {
    const char* state;
    Hold hold;
    const char* create;
    const char* restore;
    const char* remove;
  };
  auto& claims = servers_runtime::server_claims();
  const Row rows[] = {
      {"running",
       [] {
         servers_runtime::servers().add_running("srv", 999999);
         // A `shared_ptr` made from a null pointer and a deleter still calls that deleter, so
         // dropping the owner takes "srv" off the running list.
         return std::any(std::shared_ptr<void>(nullptr, [](void*) { servers_runtime::servers().remove_running("srv"); }));
       },
       "ok", "server_already_running", "ok"},
      {"starting", [] { return std::any(std::make_shared<servers_runtime::ServerRegistry::StartSlot>(
                            *servers_runtime::servers().claim_start_slot("srv"))); },
       "ok", "server_already_running", "ok"},
      {"maintenance",
       [&] { return std::any(std::make_shared<servers_runtime::ServerClaims::Claim>(*claims.claim_maintenance("srv"))); },
       "server_maintenance_in_progress", "server_maintenance_in_progress", "server_maintenance_in_progress"},
      {"content write",
       [&] { return std::any(std::make_shared<servers_runtime::ServerClaims::Claim>(*claims.claim_content_write("srv"))); },
       "ok", "server_content_busy", "ok"},
      {"tree read",
       [&] { return std::any(std::make_shared<servers_runtime::ServerClaims::Claim>(*claims.claim_tree_read("srv"))); },
       "ok", "server_tree_busy", "ok"},
  };
  // Takes the lines `backup_running_server` logs in the "running" row, which has a registry entry
  // but no server started by the test.
  diag::LogCapture quiet;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.state);
    // Lives until the end of the iteration, so each state is over before the next row sets up its
    // own.
    const std::any held = row.hold();
    const auto created = call("server_backup_create", {{"id", "srv"}});
    EXPECT_EQ(tag(created), row.create) << created.json;
    // There is no "none.zip", so a restore that got past the gate would answer "io". The expected
    // tags thus show that the gate comes before the file is looked up.
    EXPECT_EQ(tag(call("server_backup_restore", {{"id", "srv"}, {"fileName", "none.zip"}})), row.restore);
    EXPECT_EQ(tag(call("server_backup_delete", {{"id", "srv"}, {"fileName", "none.zip"}})), row.remove);
  }
  EXPECT_FALSE(claims.any_active()) << "every command gives its claim back";
  EXPECT_EQ(tag(call("server_backup_create", {{"id", "ghost"}})), "io");
  EXPECT_EQ(tag(call("server_backup_list", {{"id", "../srv"}})), "io");
  // Running, starting, content write and tree read each allowed a create; only maintenance refused
  // it. Creates within one second still count separately, as a taken name gets a number.
  EXPECT_EQ(json::parse(call("server_backup_list", {{"id", "srv"}}).json).size(), 4u)
      << "the four snapshots the table allowed";
}

// Follows the policy from its file to its loop: how damaged and partial files read, which fields a
// set may change, how many loops are alive after each call, and when a snapshot is due.
TEST_F(ServerBackups, PolicyFileReadingWritingAndOneLoopPerServer) {
  make_server("srv");
  const fs::path file = paths("srv").dir / "backup-policy.json";
  const json none = {{"enabled", false}, {"interval_minutes", 0}, {"last_run_unix_ms", 0.0}};
  EXPECT_EQ(json::parse(call("server_backup_policy_get", {{"id", "srv"}}).json), none);
  {
    diag::LogCapture log;
    // A repeated key, a value of the wrong type, text after the object, and no JSON at all: each
    // must read as the default.
    for (const char* text : {"{\"enabled\": true, \"enabled\": true}", "{\"enabled\": 1}", "{} x", "nonsense"}) {
      write_file(file, text);
      EXPECT_EQ(json::parse(call("server_backup_policy_get", {{"id", "srv"}}).json), none) << text;
    }
    std::size_t logged = 0;
    for (const auto& line : log.lines()) logged += line.find("automatic backups are off") != std::string::npos;
    EXPECT_EQ(logged, 4u) << "a damaged policy is never silently off";
  }
  // Not damaged: the unknown key is ignored and the missing interval reads as 0, which makes the
  // policy inactive although enabled.
  write_file(file, "{\"enabled\": true, \"unknown\": [1]}");
  EXPECT_FALSE(load_backup_policy(dir.path(), srv).active()) << "enabled with no interval";

  write_file(file, "{\"last_run_unix_ms\": 1234.5}");
  // The caller sends 9.0 as the last run, but the file must keep the 1234.5 written just before.
  // The comparison of the whole text also fixes the layout of the file.
  ASSERT_TRUE(call("server_backup_policy_set",
                   {{"id", "srv"}, {"policy", {{"enabled", true}, {"interval_minutes", 5}, {"last_run_unix_ms", 9.0}}}})
                  .ok);
  EXPECT_EQ(read_file(file), "{\n  \"enabled\": true,\n  \"interval_minutes\": 5,\n  \"last_run_unix_ms\": 1234.5\n}");
  ASSERT_TRUE(eventually([] { return live_backup_loops() == 1; }));
  ASSERT_TRUE(call("server_backup_policy_set", {{"id", "srv"}, {"policy", {{"enabled", true}, {"interval_minutes", 5}}}}).ok);
  // For a moment there may be two, until the superseded loop has woken and ended, hence the
  // polling.
  EXPECT_TRUE(eventually([] { return live_backup_loops() == 1; })) << "the same policy set twice: one loop";
  ASSERT_TRUE(call("server_backup_policy_set", {{"id", "srv"}, {"policy", {{"enabled", false}, {"interval_minutes", 5}}}}).ok);
  EXPECT_TRUE(eventually([] { return live_backup_loops() == 0; }));

  // Start-up arms the active policies only.
  make_server("other");
  // Written straight to the file, which arms nothing. The policy of "srv" is disabled by now, so
  // the start-up pass brings the count to one.
  ASSERT_TRUE(save_backup_policy(dir.path(), *util::SafeName::from("other"), {.enabled = true, .interval_minutes = 1}));
  rearm_backup_schedulers(dir.path());
  EXPECT_TRUE(eventually([] { return live_backup_loops() == 1; }));
  // Every field of a policy has a default, so an empty object means disabled and ends the loop.
  ASSERT_TRUE(call("server_backup_policy_set", {{"id", "other"}, {"policy", json::object()}}).ok);
  EXPECT_TRUE(eventually([] { return live_backup_loops() == 0; }));

  // Due only when active and an interval has passed since the last run.
  write_file(paths("srv").runtime / "server.properties", "motd=x\n");
  // Two minutes are 120000 ms, so with a last run at 1000 the next is due from 121000 on. The
  // first call comes at 120999, one millisecond early, and succeeds with no snapshot.
  ASSERT_TRUE(save_backup_policy(dir.path(), srv, {.enabled = true, .interval_minutes = 2, .last_run_unix_ms = 1000}));
  auto early = snapshot_if_due(dir.path(), srv, "auto-a", 1000 + 119999);
  ASSERT_TRUE(early);
  EXPECT_FALSE(early->has_value());
  auto due = snapshot_if_due(dir.path(), srv, "auto-b", 1000 + 120000);
  ASSERT_TRUE(due && due->has_value());
  EXPECT_EQ((*due)->file_name, "backup-auto-b.zip");
  // The time passed in is stored as the last run, so the next would be due at 241000.
  EXPECT_EQ(load_backup_policy(dir.path(), srv).last_run_unix_ms, 121000);
}

// Starts a real server process and reads its console log to prove the order of the handshake, then
// lets a shortened schedule take one automatic snapshot.
TEST_F(ServerBackups, ARunningServerSavesAroundItsSnapshotAndItsScheduleTakesOne) {
  const fs::path runtime = make_server("srv");
  write_file(runtime / "server.jar", testing::tiny_server_jar());
  write_file(runtime / "server.properties", "server-port=0\n");
  ASSERT_TRUE(records::eula_file_text(runtime / "eula.txt", true));
  auto started = call("server_start", {{"id", "srv"}});
  ASSERT_TRUE(started.ok) << started.json;
  const fs::path console = runtime / "logs" / "server-latest.log";
  const auto console_has = [&](std::string_view text) {
    // Looks for the text at the end of a line, so a line still being written does not match too
    // early.
    return eventually([&] { return read_file(console).find(std::string(text) + "\n") != std::string::npos; });
  };
  // Printed once the server is up; only from then on are its answers to console commands expected.
  ASSERT_TRUE(console_has("For help, type \"help\""));

  auto made = call("server_backup_create", {{"id", "srv"}});
  ASSERT_TRUE(made.ok) << made.json;
  // The create call returns once "save-on" is sent, while its echo arrives later. Once it is in
  // the log, the earlier lines are there too, and one reading is enough.
  ASSERT_TRUE(console_has("echo: save-on"));
  const std::string text = read_file(console);
  const auto off = text.find("echo: save-off");
  const auto saved = text.find("Saved the game");
  const auto on = text.find("echo: save-on");
  ASSERT_NE(off, std::string::npos);
  ASSERT_NE(saved, std::string::npos);
  EXPECT_LT(off, saved) << "saving is off before the flush, so no autosave begins during the archive";
  EXPECT_LT(saved, on);
  const auto names = zip_names(paths("srv").dir / "backups" / json::parse(made.json)["file_name"].get<std::string>());
  EXPECT_TRUE(names.contains("server.jar"));
  EXPECT_FALSE(names.contains("server.pid"));
  EXPECT_FALSE(names.contains("logs/server-latest.log"));

  // A one-minute policy whose minute is short: its first pass finds the server running and a
  // snapshot due (never run), later passes find none due.
  backup_timing().minute = 20ms;
  ASSERT_TRUE(call("server_backup_policy_set", {{"id", "srv"}, {"policy", {{"enabled", true}, {"interval_minutes", 1}}}}).ok);
  // The last run is written only by a pass that took its snapshot, so a value above zero means
  // that the first one is done.
  ASSERT_TRUE(eventually([&] { return load_backup_policy(dir.path(), srv).last_run_unix_ms > 0; }));
  ASSERT_TRUE(call("server_backup_policy_set", {{"id", "srv"}, {"policy", json::object()}}).ok);
  // With the loop gone no further snapshot can appear, so the count below is final.
  ASSERT_TRUE(eventually([] { return live_backup_loops() == 0; }));
  std::size_t automatic = 0;
  for (const auto& name : names_in(paths("srv").dir / "backups")) automatic += name.starts_with("backup-auto-");
  EXPECT_EQ(automatic, 1u);
  EXPECT_FALSE(servers_runtime::server_claims().any_active());

  // The exit is in once its event is: nothing of the run still reaches this fixture's hub.
  ASSERT_TRUE(call("server_send_command", {{"id", "srv"}, {"line", "stop"}}).ok);
  EXPECT_TRUE(eventually([&] { return exited > 0; }));
}

}  // namespace
}  // namespace quarnel::servers
