// Kills the real program in the middle of deleting, importing and moving worlds and instances,
// starts it again on the same data root, and checks that the listings show only whole data and
// that what the kill left is gone or offered for recovery.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "data_root/data_root.hpp"
#include "data_root/location/pointer.hpp"
#include "support/headless_app.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"
#include "worlds/level_dat_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using quarnel::testing::write_file;

// write_world adds one level.dat to these, so a whole world counts 301 files. The tests check for
// kRegionFiles + 1u, and a world cut short or holding a stray file gives another number.
constexpr int kRegionFiles = 300;

// The id doubles as the name. "inst" gets the creation time 1700000000000 and any other id a time
// one second later, so the two instances of the fixture never share one.
json instance_record(const std::string& id) {
  return {{"id", id},           {"name", id},        {"mc_version", "1.20.1"},
          {"loader", "vanilla"}, {"loader_version", nullptr}, {"max_heap_mb", 2048},
          {"extra_jvm_args", ""}, {"created_unix_ms", id == "inst" ? 1700000000000.0 : 1700000001000.0}};
}

// A world of a few hundred small files, enough that each operation has a middle to stop in.
void write_world(const fs::path& world) {
  write_file(world / "level.dat", quarnel::worlds::test::level_bytes(std::nullopt));
  // File i holds 512 + i bytes of one letter: file 0 is 512 times 'a', file 27 is 539 times 'b'.
  // No two region files have the same size.
  for (int i = 0; i < kRegionFiles; ++i)
    write_file(world / "region" / ("r." + std::to_string(i) + ".0.mca"), std::string(512 + i, static_cast<char>('a' + i % 26)));
}

// Counts regular files at any depth and leaves folders out. A missing folder makes the iterator
// throw, which fails the test instead of giving 0.
std::size_t file_count(const fs::path& folder) {
  std::size_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) ++n;
  return n;
}

// Names in `folder` that begin with `prefix`.
std::vector<std::string> names_with(const fs::path& folder, std::string_view prefix) {
  std::vector<std::string> out;
  // The error code keeps a missing folder, or an entry that vanishes while the program is
  // sweeping, from throwing. The list then ends early, so an absent folder gives an empty list
  // too.
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    if (it->path().filename().string().starts_with(prefix)) out.push_back(it->path().filename().string());
  return out;
}

// Sets a leftover's time to a day ago, as one from an earlier run would be.
void age(const fs::path& path) {
  // Call this after the last write into a folder: creating an entry directly in it sets the
  // folder's time to now again.
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24));
}

// One program runs at a time and `app_` holds it. Both start() and kill_at() overwrite `app_`, so
// a test that has one running must stop it first. `binary_` is a member so that a test can run the
// program from another place.
class HeadlessCrashWorlds : public ::testing::Test {
 protected:
  // The program is not started here, so a test can first plant what an earlier run would have left
  // on disk.
  void SetUp() override {
    fs::create_directories(root());
    ASSERT_TRUE(quarnel::data_root::write_pointer(*quarnel::data_root::data_location_pointer_path(), root()));
    for (const char* id : {"inst", "other"}) write_file(root() / "instances" / id / "instance.json", instance_record(id).dump(2));
    write_world(saves("inst") / "World");
    // Only the first two letters of a zip. It is enough for a backup to be listed by name, but a
    // test that restores has to make a real one.
    write_file(root() / "instances" / "inst" / "backups" / "World" / "World_2026-01-01_00-00-00.zip", "PK");
  }
  // GoogleTest runs this after a failed assertion as well, so `app_` may hold a program that was
  // already stopped or never came up.
  void TearDown() override { quarnel::testing::stop_headless(app_); }

  // With no `env` the program runs without a stopping step. A failed ASSERT in here returns from
  // this helper only, and the calling test goes on.
  void start(const std::vector<std::pair<std::string, std::string>>& env = {}) {
    app_ = quarnel::testing::start_headless(binary_, env);
    ASSERT_GT(app_.port, 0) << app_.first_line;
    // Its start-up sweep holds each instance a moment: a command meanwhile would answer "busy".
    const fs::path data = call("get_data_location", json::object()).value("effective", "");
    // The log is looked for under the folder the program itself reports, not under root(), because
    // the portable test runs with its data beside the program.
    ASSERT_TRUE(quarnel::testing::wait_for_startup_sweep(data / "logs" / "quarnel.log")) << data;
  }

  // Runs `command` in a program that stops at `step`, kills it there and starts a new one.
  void kill_at(const std::string& step, const std::string& command, const json& args) {
    // Only this first program gets the stopping step. The start() at the end passes no
    // environment, so the new program runs through.
    start({{"QUARNEL_TEST_TXN_STOP_AT", step}});
    // A program just started may still hold claims for its start-up work, and a command that
    // needs the data folder to itself answers "busy" meanwhile: it is asked again, as a player
    // would press once more. Any other answer means it never reached the step.
    std::string answer;
    // The command runs on its own thread because its request can stay unanswered while the program
    // stands at the step. This thread meanwhile waits for the line that says so.
    std::thread call([&] {
      // 200 tries with 100 ms between them give the start-up work at least 20 seconds to let go.
      for (int tries = 0; tries < 200; ++tries) {
        auto [status, body] = quarnel::testing::call_command(app_, command, args, std::chrono::seconds(60));
        answer = std::to_string(status) + " " + body.dump();
        // The checks go from outer to inner, so get<std::string>() runs only on a string. An
        // exception thrown here would leave the thread and end the whole test binary.
        const bool busy = status != 200 && body.is_object() && body.contains("kind") && body["kind"].is_string() &&
                          body["kind"].get<std::string>().ends_with("busy");
        if (!busy) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
    // Waiting on the descriptor first means a silent program costs 30 seconds and not a hang. If
    // the program exits instead, poll also returns, fgets reads nothing and `line` stays empty.
    pollfd pfd{.fd = fileno(app_.out), .events = POLLIN, .revents = 0};
    std::string line;
    if (::poll(&pfd, 1, 30000) == 1) {
      char buf[64] = {};
      if (std::fgets(buf, sizeof buf, app_.out)) line = buf;
    }
    // The kill comes before the join: it cuts the pending request, so the thread can end without
    // sitting out its 60 second timeout. `answer` is read only after the join, when no other
    // thread writes it.
    quarnel::testing::stop_headless(app_);
    call.join();
    // fgets keeps the line end, hence the "\n". The check has to follow the join, since an early
    // return past a joinable std::thread would end the test binary.
    ASSERT_EQ(line, "stopped\n") << command << " never reached " << step << "; it answered " << answer;
    start();
  }

  // EXPECT is used because ASSERT cannot return a value. After a failure the caller still gets the
  // body, which is then the error answer.
  json call(const std::string& command, const json& args) {
    auto [status, body] = quarnel::testing::call_command(app_, command, args);
    EXPECT_EQ(status, 200) << command << ": " << body;
    return body;
  }
  // The names keep the order of the listing. Tests that compare the whole vector therefore also
  // fail on an extra entry, such as a half-deleted or temporary folder.
  std::vector<std::string> worlds(const std::string& id) {
    std::vector<std::string> out;
    for (const auto& w : call("list_worlds", {{"instanceId", id}})) out.push_back(w["folder_name"]);
    return out;
  }

  fs::path root() const { return data_.path() / "root"; }
  fs::path saves(const std::string& id) const { return root() / "instances" / id / ".minecraft" / "saves"; }

  quarnel::testing::TempDataRoot data_;
  quarnel::testing::HeadlessApp app_;
  std::string binary_ = QUARNEL_BINARY;
};

TEST_F(HeadlessCrashWorlds, AWorldDeleteKilledAfterItsFolderWentAsideIsGoneAfterTheRestart) {
  kill_at("world-delete-parked", "delete_world", {{"instanceId", "inst"}, {"worldFolderName", "World"}});
  EXPECT_EQ(worlds("inst"), std::vector<std::string>{});
  // The parked folder must not be offered for recovery either, or a world the player deleted could
  // come back in part.
  EXPECT_EQ(call("list_stranded_worlds", {{"instanceId", "inst"}}), json::array());
  // Polled and not checked once, so a removal still going on when the commands above are answered
  // does not fail the test.
  EXPECT_TRUE(quarnel::testing::wait_until([&] { return names_with(saves("inst"), ".tmp-").empty(); })) << "the parked folder is swept";
  // The kill came before the backups went: they stay, offered as backups without a world.
  const json orphaned = call("list_orphaned_backup_worlds", {{"instanceId", "inst"}});
  // Must be an ASSERT: indexing a const array past its end is undefined in nlohmann::json.
  ASSERT_EQ(orphaned.size(), 1u) << orphaned;
  EXPECT_EQ(orphaned[0]["world_folder"], "World");
}

TEST_F(HeadlessCrashWorlds, AWorldWithAFullLengthNameKilledWhileItIsDeletedIsWholeOrGone) {
  // 81 CJK characters: 243 bytes, with no room left for the parked name's prefix.
  std::string name;
  // Each character takes three bytes. Linux file systems commonly allow 255 bytes in a name, and a
  // prefix like ".tmp-deleting-" has 14, so 243 + 14 = 257 would not fit.
  for (int i = 0; i < 81; ++i) name += "\xe4\xb8\x96";
  const fs::path world = saves("inst") / name;
  write_world(world);
  // 3000 more files stretch the deletion, so the kill lands well before its end. A whole world
  // here has 301 + 3000 = 3301 files.
  for (int i = 0; i < 3000; ++i) write_file(world / "data" / ("d" + std::to_string(i) + ".dat"), "x");
  const std::size_t whole = file_count(world);
  start();
  const auto before = worlds("inst");
  // Without this the branch for a world that is gone could pass for a name the program never
  // listed at all.
  ASSERT_EQ(std::count(before.begin(), before.end(), name), 1) << "the world is listed before";

  // The program is killed the moment the first file of the world goes.
  const int watch = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // The watch is set before the command so that no deletion is missed. It belongs to the folder
  // itself and not to its path, so it still reports after a rename, and it covers only entries
  // directly in `data`.
  ASSERT_GE(::inotify_add_watch(watch, (world / "data").c_str(), IN_DELETE), 0);
  // The answer is ignored, as the kill may cut the connection before one comes.
  std::thread call([&] {
    quarnel::testing::call_command(app_, "delete_world", {{"instanceId", "inst"}, {"worldFolderName", name}});
  });
  pollfd pfd{.fd = watch, .events = POLLIN, .revents = 0};
  // The result is kept and asserted only after the join. Failing here would leave the function
  // with the thread still joinable.
  const bool deleting = ::poll(&pfd, 1, 60000) == 1;
  ::kill(app_.pid, SIGKILL);
  ::close(watch);
  call.join();
  ASSERT_TRUE(deleting) << "the world was never deleted";
  quarnel::testing::stop_headless(app_);

  start();
  const auto listed = worlds("inst");
  // Both outcomes are allowed, as it depends on the moment of the kill. What may not happen is a
  // world that is listed with fewer than its 3301 files.
  if (std::count(listed.begin(), listed.end(), name) == 1) {
    EXPECT_EQ(file_count(world), whole) << "a world listed after the kill is whole";
  } else {
    EXPECT_EQ(listed, std::vector<std::string>{"World"});
    EXPECT_TRUE(quarnel::testing::wait_until([&] { return names_with(saves("inst"), ".tmp-").empty(); })) << "the parked folder is swept";
  }
}

TEST_F(HeadlessCrashWorlds, AnInstanceDeleteKilledAfterItsFolderWentAsideIsGoneAfterTheRestart) {
  // Gives the instance 301 files besides its record, so a half-finished deletion would leave
  // something to see.
  write_world(saves("other") / "Theirs");
  kill_at("instance-delete-parked", "delete_instance", {{"id", "other"}});
  std::vector<std::string> ids;
  for (const auto& inst : call("list_instances", json::object())) ids.push_back(inst["id"]);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "other"), 0) << "the instance is not listed half deleted";
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "inst"), 1);
  // The prefix is a lone dot, so any hidden leftover among the instances counts, whatever follows
  // the dot.
  EXPECT_TRUE(quarnel::testing::wait_until([&] { return names_with(root() / "instances", ".").empty(); })) << "the parked folder is swept";
  EXPECT_EQ(worlds("inst"), std::vector<std::string>{"World"});
}

TEST_F(HeadlessCrashWorlds, AFolderImportKilledBeforeItsFinalNameListsNothingAndLeavesNothing) {
  // Lies outside the data root, as a folder picked by the player would.
  const fs::path picked = data_.path() / "picked" / "Imported";
  write_world(picked);
  kill_at("world-import-copied", "world_import", {{"instanceId", "inst"}, {"sourcePath", picked.string()}});
  EXPECT_EQ(worlds("inst"), std::vector<std::string>{"World"}) << "no partial world under the import's name";
  EXPECT_TRUE(quarnel::testing::wait_until([&] { return names_with(saves("inst"), ".tmp-import-").empty(); }));
  EXPECT_EQ(file_count(picked), kRegionFiles + 1u) << "the source is untouched";

  // The same import run to its end gives the whole world under its name.
  const json imported = call("world_import", {{"instanceId", "inst"}, {"sourcePath", picked.string()}});
  // The plain name, with nothing added, shows that the killed attempt did not leave the name
  // taken.
  EXPECT_EQ(imported.value("folder_name", ""), "Imported") << imported;
  EXPECT_EQ(file_count(saves("inst") / "Imported"), kRegionFiles + 1u);
}

TEST_F(HeadlessCrashWorlds, AMoveKilledBetweenItsRenamesIsOfferedInTheTargetAndPutBackWhole) {
  kill_at("world-migrate-linked", "world_migrate",
          {{"fromInstance", "inst"}, {"worldFolder", "World"}, {"toInstance", "other"}, {"mode", "move"},
           {"onProgress", "__CHANNEL__:m-1"}});
  // Between the renames the world has left its source and does not yet have its final name in the
  // target, so neither listing may show it.
  EXPECT_EQ(worlds("inst"), std::vector<std::string>{});
  EXPECT_EQ(worlds("other"), std::vector<std::string>{});
  const json stranded = call("list_stranded_worlds", {{"instanceId", "other"}});
  ASSERT_EQ(stranded.size(), 1u) << stranded;
  EXPECT_EQ(stranded[0]["world_folder"], "World");
  EXPECT_EQ(stranded[0]["kind"], "migration");
  EXPECT_EQ(stranded[0]["target_occupied"], false);

  // The sweep has run (a stage planted beside it is gone) and kept the only copy, with the copy a
  // relink cut off was writing beside a pack.
  const std::string dir = stranded[0]["dir_name"];
  // Lies inside the stranded folder itself, so the sweep has to clear this one file without
  // touching the world around it.
  const fs::path half_copy = saves("other") / dir / "datapacks" / "pack.zip.quarnel-tmp.4242.1";
  write_file(half_copy, "PK half");
  age(half_copy);
  // This planted folder is the signal: once it is gone the sweep has been through this saves
  // folder, so finding the stranded copy still there means it was kept and not just not reached
  // yet.
  fs::create_directories(saves("other") / ".tmp-migrate-copy-Else-0");
  age(saves("other") / ".tmp-migrate-copy-Else-0");
  // The leftovers were planted while a program was running. A restart is needed because the sweep
  // belongs to start-up.
  quarnel::testing::stop_headless(app_);
  start();
  EXPECT_TRUE(quarnel::testing::wait_until([&] { return !fs::exists(saves("other") / ".tmp-migrate-copy-Else-0"); }));
  ASSERT_TRUE(fs::exists(saves("other") / dir));

  EXPECT_EQ(call("recover_stranded_world", {{"instanceId", "other"}, {"dirName", dir}}), "World");
  EXPECT_EQ(worlds("other"), std::vector<std::string>{"World"});
  // 301 files: had the half copy come along, there would be 302.
  EXPECT_EQ(file_count(saves("other") / "World"), kRegionFiles + 1u) << "the world recovered holds no half copy";
}

TEST_F(HeadlessCrashWorlds, StartUpSweepsUnfinishedWritesAndKeepsWhatMayBeTheOnlyCopy) {
  const fs::path inst = root() / "instances" / "inst";
  const fs::path backups = inst / "backups" / "World";
  const fs::path server_backups = root() / "servers" / "srv" / "backups";
  // "Clone" has an ordinary name. What sets it apart from "NotOurs" in `kept`, which has no
  // instance.json either, is the marker file written into it below.
  const std::vector<fs::path> swept = {
      saves("inst") / ".tmp-restore-stage-World-0",
      saves("inst") / ".tmp-as-copy-World_(restored)",
      saves("inst") / ".tmp-import-20260101000000000000001",
      saves("inst") / ".tmp-migrate-copy-World-0",
      saves("inst") / ".tmp-deleting-Old-0",
      root() / "instances" / "Clone",
      root() / "instances" / ".tmp-deleting-gone-0",
  };
  // These lie beside or in place of finished files, and `kept` holds some of the finished ones.
  // The sweep has to tell them apart by name within one folder.
  const std::vector<fs::path> swept_files = {
      backups / "pre-restore-World_2026-01-01_00-00-00.zip.part",
      server_backups / ".backup-prerestore-20260101T000000Z.0b1c.part",
      inst / "instance.json.quarnel-tmp.4242.1",
      inst / "quarnel" / "installed-mods.json.quarnel-tmp.4242.3",
      root() / "app.json.quarnel-tmp.4242.2",
  };
  const std::vector<fs::path> kept = {
      saves("inst") / ".tmp-restoring-Kept-0",
      root() / "instances" / "NotOurs",
      backups / "World_2026-01-01_00-00-00.zip",
      server_backups / "backup-20260101T000000Z.zip",
      inst / "quarnel" / "installed-mods.json",
  };
  for (const auto& folder : swept) write_file(folder / "region" / "r.0.0.mca", "partial");
  write_file(root() / "instances" / "Clone" / ".quarnel-clone-unfinished", "");
  // A whole world, not a stub, so that the count of 301 after the sweep shows that nothing inside
  // it was touched.
  write_world(saves("inst") / ".tmp-restoring-Kept-0");
  write_file(root() / "instances" / "NotOurs" / "notes.txt", "a player's own folder");
  for (const auto& file : swept_files) write_file(file, "half");
  write_file(server_backups / "backup-20260101T000000Z.zip", "PK");
  write_file(inst / "quarnel" / "installed-mods.json", R"({"mods":[]})");
  write_file(root() / "servers" / "srv" / "server.json", "{}");
  // Ageing comes last, after the marker has been written into "Clone", because that write sets the
  // folder's time to now.
  for (const auto& p : swept) age(p);
  for (const auto& p : swept_files) age(p);

  start();
  for (const auto& p : swept) EXPECT_TRUE(quarnel::testing::wait_until([&] { return !fs::exists(p); })) << p;
  for (const auto& p : swept_files) EXPECT_TRUE(quarnel::testing::wait_until([&] { return !fs::exists(p); })) << p;
  // Checked only after all the leftovers are gone, so these files have outlived the sweep and not
  // merely come before it.
  for (const auto& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
  EXPECT_EQ(file_count(saves("inst") / ".tmp-restoring-Kept-0"), kRegionFiles + 1u);
  const json stranded = call("list_stranded_worlds", {{"instanceId", "inst"}});
  ASSERT_EQ(stranded.size(), 1u) << stranded;
  // The world's name is read back out of the folder's: ".tmp-restoring-Kept-0" without its prefix
  // and its "-0" is "Kept".
  EXPECT_EQ(stranded[0]["world_folder"], "Kept");
  EXPECT_EQ(worlds("inst"), std::vector<std::string>{"World"});
}

TEST_F(HeadlessCrashWorlds, ADataFolderMoveKilledMidCopyLeavesTheOldFolderInUseAndTheTargetEmptied) {
  const fs::path target = data_.path() / "elsewhere";
  kill_at("data-move-copying", "set_data_location", {{"newPath", target.string()}});
  EXPECT_EQ(worlds("inst"), std::vector<std::string>{"World"}) << "the old folder is still the data folder";
  // The partial copy goes; the folder the player chose stays, empty, for a new attempt.
  const fs::path note = quarnel::data_root::data_location_pointer_path()->parent_path() / "data-move.json";
  // is_empty throws for a folder that does not exist, so this also fails if the sweep removes the
  // chosen folder itself. The note beside the location pointer has to go as well.
  EXPECT_TRUE(quarnel::testing::wait_until([&] { return fs::is_empty(target) && !fs::exists(note); })) << "partial copy swept";
  EXPECT_TRUE(quarnel::testing::wait_until([&] { return call("get_data_location", json::object())["relocation"]["kind"] == "idle"; }));
  EXPECT_EQ(file_count(saves("inst") / "World"), kRegionFiles + 1u);
}

TEST_F(HeadlessCrashWorlds, ADataFolderMoveFromAPortableFolderKilledMidCopyLeavesTheTargetEmptied) {
  // A portable copy: its data beside the program, and no default folder at all.
  const fs::path note_folder = quarnel::data_root::data_location_pointer_path()->parent_path();
  // This also removes the pointer that SetUp wrote, so nothing leads the program to root() any
  // more.
  fs::remove_all(note_folder);
  const fs::path beside = data_.path() / "portable";
  fs::create_directories(beside / "QuarnelData");
  std::error_code linked;
  fs::create_hard_link(QUARNEL_BINARY, beside / "quarnel", linked);
  // `linked` is set when the link failed, for instance because the temporary folder is on another
  // file system. A copy does the same job there.
  if (linked) fs::copy_file(QUARNEL_BINARY, beside / "quarnel");
  // Both programs that kill_at() starts must run from here too, or the restart would not find the
  // portable data.
  binary_ = (beside / "quarnel").string();
  start();
  // Confirms that the program really uses the folder beside it. Otherwise the rest would only
  // repeat the test before.
  ASSERT_EQ(call("get_data_location", json::object())["effective"], (beside / "QuarnelData").string());
  quarnel::testing::stop_headless(app_);

  const fs::path target = data_.path() / "elsewhere";
  kill_at("data-move-copying", "set_data_location", {{"newPath", target.string()}});
  EXPECT_EQ(call("get_data_location", json::object())["effective"], (beside / "QuarnelData").string());
  EXPECT_TRUE(quarnel::testing::wait_until([&] { return fs::is_empty(target) && !fs::exists(note_folder / "data-move.json"); }))
      << "partial copy swept";
  EXPECT_TRUE(fs::exists(beside / "QuarnelData" / "app.json"));
}

TEST_F(HeadlessCrashWorlds, ARestoreKilledWhileItDeletesTheOldCopyOffersNoHalfDeletedWorld) {
  // This run makes a real backup, because the one SetUp plants is only two letters and cannot be
  // unpacked.
  start();
  const json backup = call("backup_world", {{"instanceId", "inst"}, {"worldFolderName", "World"}});
  ASSERT_TRUE(backup.contains("filename")) << backup;
  // Tells the two copies apart: the old world now has 302 files, the restored one 301 and no such
  // file.
  write_file(saves("inst") / "World" / "after-backup.txt", "changed since");
  quarnel::testing::stop_headless(app_);

  kill_at("world-restore-old-aside", "restore_backup",
          {{"instanceId", "inst"}, {"worldFolderName", "World"}, {"backupFilename", backup["filename"]}, {"mode", "replace"}});
  EXPECT_EQ(worlds("inst"), std::vector<std::string>{"World"});
  EXPECT_FALSE(fs::exists(saves("inst") / "World" / "after-backup.txt")) << "the restored world is in place";
  EXPECT_EQ(file_count(saves("inst") / "World"), kRegionFiles + 1u);
  EXPECT_EQ(call("list_stranded_worlds", {{"instanceId", "inst"}}), json::array())
      << "the old copy being deleted is not offered as the world as it was";
  EXPECT_TRUE(quarnel::testing::wait_until([&] { return names_with(saves("inst"), ".tmp-").empty(); }));
  // The world as it was before the restore is in the safety backup.
  const json backups = call("list_backups", {{"instanceId", "inst"}, {"worldFolderName", "World"}});
  // Searches the list, since the backup made above and the stub from SetUp may be in it too.
  EXPECT_TRUE(std::any_of(backups.begin(), backups.end(),
                          [](const json& b) { return b["filename"].get<std::string>().starts_with("pre-restore-"); }))
      << backups;
}

}  // namespace
