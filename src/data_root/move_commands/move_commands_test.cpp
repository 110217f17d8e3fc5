/*
 * Runs the data-location commands through a dispatcher against real files in a temporary home,
 * with a restarter that only counts and a fake file manager. A typical test lays out a sample
 * root, calls start, sends commands by name, then compares the JSON answers, the pointer file and
 * the shared move state. That state, the restarter and the shell belong to the whole process, so
 * the fixture sets them up before each test and puts them back after it. A few tests use the move
 * state or ProgressReporter directly, without a dispatcher.
 */
#include "data_root/move_commands/move_commands.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>

#include "data_root/location_commands.hpp"
#include "data_root/move_commands/migration_progress.hpp"
#include "data_root/location/pointer.hpp"
#include "data_root/move_commands/targets.hpp"
#include "data_root/test_util.hpp"
#include "data_root/folders/write_guard.hpp"
#include "ipc/events.hpp"
#include "platform/fake_shell.hpp"
#include "platform/restart.hpp"
#include "process/game_registry.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::data_root {
namespace {

namespace fs = std::filesystem;
namespace dr = data_root;
using testing::read_file;
using testing::write_file;
using util::Json;

// The data-location commands over the dispatcher, with HOME in a temporary folder, a recorded
// restart and a fake file manager.
class DataMove : public ::testing::Test {
 protected:
  DataMove() {
    // A claim or a finished move outlives the commands that made it, so the state is reset here
    // and again in the destructor; otherwise begin_move would fail in the next test.
    dr::reset_move_state_for_tests();
    ipc::install_events<DataMigrationProgress>();
    // The empty string is what restart_now reads as success. The command therefore comes back with
    // an answer, which a real restart would not allow.
    previous_restarter = platform::set_restarter([this] {
      ++restarts;
      return std::string();
    });
    previous_shell = platform::set_shell(shell);
    // The pointer lives in the default folder, which therefore exists before any test writes one.
    fs::create_directories(default_dir);
    // Keeps the parsed payloads in the order they were sent, so tests can look at the first, the
    // last and those between.
    events.subscribe([this](std::string_view name, const std::string& payload) {
      if (name == "data-migration-progress") progress.push_back(Json::parse(payload));
    });
  }
  ~DataMove() override {
    // Goes before the real restarter and shell are put back, so that no command can be sent
    // through it once they are.
    dispatcher.reset();
    platform::set_restarter(previous_restarter);
    platform::set_shell(previous_shell);
    dr::reset_move_state_for_tests();
  }

  // Adds to the registry each time, so a test that starts twice must first drop the dispatcher and
  // empty the registry.
  void start(dr::DataRoot root) {
    app = std::make_unique<core::App>(std::move(root), events);
    register_data_location_commands(registry);
    register_restart_commands(registry);
    ipc::CallContext ctx;
    ctx.app = app.get();
    dispatcher = std::make_unique<ipc::Dispatcher>(registry, ctx);
  }
  // A recovery session whose configured folder is gone.
  void start_in_recovery() {
    const fs::path session = home.path() / "recovery" / "4242";
    fs::create_directories(session);
    // The configured path is never created, which matches the RootMissing cause, while the session
    // folder does exist.
    start(dr::DataRoot(dr::DataRootState{.fallback = dr::Fallback{dr::Fallback::RootMissing{}},
                                         .root = default_dir,
                                         .configured = home.path() / "unplugged",
                                         .home = default_dir,
                                         .session_dir = session,
                                         .owned_session_dir = session}));
  }

  // Waits for the answer, so that commands registered as Async can be tested like plain calls.
  ipc::Answer call(const std::string& name, Json args = Json::object()) {
    return ipc::invoke_and_wait(*dispatcher, name, std::move(args));
  }
  // EXPECT is used because ASSERT needs a function that returns void. A wrong outcome is recorded
  // with the command's name and its answer, and the test goes on.
  Json ok(const std::string& name, Json args = Json::object()) {
    auto a = call(name, std::move(args));
    EXPECT_TRUE(a.ok) << name << ": " << a.json;
    return Json::parse(a.json);
  }
  Json err(const std::string& name, Json args = Json::object()) {
    auto a = call(name, std::move(args));
    EXPECT_FALSE(a.ok) << name << ": " << a.json;
    return Json::parse(a.json);
  }
  // The whole error object is compared, so an extra or missing field fails a test as surely as a
  // wrong reason.
  static Json invalid(const char* reason) {
    return {{"kind", "data_location_invalid"}, {"reason", reason}};
  }

  // Has to come first among the members, since the paths below are initialised from it.
  testing::TempDataRoot home;
  fs::path default_dir = home.default_data_root();
  // Stays in the default folder wherever the data root itself is, so a move away from that folder
  // must leave it there.
  fs::path pointer = default_dir / "data-location.json";
  // Only a path at this point; tests that need the folder fill it with make_sample_root.
  fs::path old_root = home.path() / "old";
  // Declared before app, so it is destroyed after the app that was built with it.
  ipc::EventHub events;
  std::vector<Json> progress;
  std::unique_ptr<core::App> app;
  ipc::CommandRegistry registry;
  std::unique_ptr<ipc::Dispatcher> dispatcher;
  int restarts = 0;
  platform::Restarter previous_restarter;
  std::shared_ptr<platform::FakeShell> shell = std::make_shared<platform::FakeShell>();
  std::shared_ptr<platform::Shell> previous_shell;
  dr::test::LogCapture log;
};

TEST_F(DataMove, StatusReadsTheRootAndTheMoveState) {
  dr::test::make_sample_root(old_root);
  start(dr::DataRoot(old_root));
  EXPECT_EQ(ok("get_data_location"), Json({{"effective", old_root.string()},
                                           {"configured", nullptr},
                                           {"fell_back", false},
                                           {"fallback", nullptr},
                                           {"default_dir", default_dir.string()},
                                           {"relocation", {{"kind", "idle"}}}}));
  // The claim alone makes the status read as running; no file is touched. The request below is
  // refused at begin_move, before its path is looked at.
  auto guard = dr::begin_move();
  dr::set_move_phase(dr::MovePhase::Verifying);
  EXPECT_EQ(ok("get_data_location")["relocation"],
            Json({{"kind", "running"}, {"phase", "verifying"}}));
  EXPECT_EQ(err("set_data_location", {{"newPath", "/elsewhere"}}),
            Json({{"kind", "data_location_busy"}}));
}

// Checks the guard for writes against the three states in turn: idle, running and restart
// required.
TEST_F(DataMove, TheWriteGuardFollowsTheMoveState) {
  dr::test::make_sample_root(old_root);
  const dr::DataRoot root(old_root);
  EXPECT_TRUE(dr::reject_if_root_unusable(root));
  {
    // The inner scope ends the claim without a disarm, which is the path a failed or cancelled
    // move takes.
    auto guard = dr::begin_move();
    ASSERT_TRUE(guard);
    EXPECT_FALSE(dr::begin_move()) << "one move at a time";
    EXPECT_EQ(dr::reject_if_root_unusable(root)
                  .error()
                  .get<error::variants::DataRelocationInProgress>()
                  ->restart_required,
              false);
  }
  EXPECT_TRUE(dr::reject_if_root_unusable(root)) << "a dropped claim returns to idle";

  auto guard = dr::begin_move();
  // Stands in for a move that finished with only the web-view folder left. The two flags say that
  // the old root is not intact and is not the default folder.
  dr::set_restart_required(*guard, "/old", "/new", {"webview"}, false, false);
  const auto status = dr::relocation_snapshot();
  EXPECT_FALSE(std::get<dr::RelocationStatus::RestartRequired>(status.value).retry_possible)
      << "the web-view folder is never removed before the restart";
  EXPECT_EQ(dr::reject_if_root_unusable(root)
                .error()
                .get<error::variants::DataRelocationInProgress>()
                ->restart_required,
            true);
  // A finished move refuses new claims just as a running one does, until the process is restarted.
  EXPECT_FALSE(dr::begin_move());
  // One entry besides the web-view folder is enough to make a retry worthwhile, so the flag turns
  // true.
  const auto replaced = dr::replace_leftovers({"instances", "webview"});
  EXPECT_TRUE(std::get<dr::RelocationStatus::RestartRequired>(replaced.value).retry_possible);
}

TEST_F(DataMove, CancelWithoutAMoveChangesNothing) {
  start(dr::DataRoot(home.path()));
  // A command that returns void answers with null.
  EXPECT_EQ(call("cancel_data_location_move").json, "null");
  // Without a claim the request is ignored, so it cannot cancel a move that starts later.
  EXPECT_FALSE(dr::move_cancel_requested());
  auto guard = dr::begin_move();
  dr::request_move_cancel();
  EXPECT_TRUE(dr::move_cancel_requested());
  // The claim is dropped with the request still raised, which shows that begin_move itself clears
  // the flag.
  guard.reset();
  auto next = dr::begin_move();
  EXPECT_FALSE(dr::move_cancel_requested()) << "a new move starts with the flag cleared";
}

TEST_F(DataMove, ProgressIsOneEventPerPhaseAndPer16MiB) {
  // The reporter writes its phase into the move state, which the last check reads back as a
  // running move.
  auto guard = dr::begin_move();
  ProgressReporter report(events, 100ull << 20);
  report(dr::MovePhase::Copying, 0);
  // Feeds 1 MiB at a time, so most calls fall short of the step and send nothing.
  for (std::uint64_t i = 1; i <= 100; ++i) report(dr::MovePhase::Copying, i << 20);
  report(dr::MovePhase::Verifying, 100ull << 20);
  // One event opens the copy, six follow at 16, 32, 48, 64, 80 and 96 MiB, and one opens the
  // verifying phase: 1 + 6 + 1 = 8.
  ASSERT_EQ(progress.size(), 8u);
  std::vector<double> copied;
  for (std::size_t i = 1; i < 7; ++i) copied.push_back(progress[i]["copied_bytes"].get<double>());
  EXPECT_EQ(copied,
            (std::vector<double>{16 << 20, 32 << 20, 48 << 20, 64 << 20, 80 << 20, 96 << 20}));
  // This event comes only 4 MiB after the one at 96 MiB; the change of phase sends it regardless
  // of the step.
  EXPECT_EQ(
      progress.back(),
      Json({{"copied_bytes", 104857600.0}, {"total_bytes", 104857600.0}, {"phase", "verifying"}}));
  EXPECT_EQ(std::get<dr::RelocationStatus::Running>(dr::relocation_snapshot().value).phase,
            dr::MovePhase::Verifying);
}

TEST_F(DataMove, PlansForAPickedFolder) {
  dr::test::make_sample_root(old_root);
  start(dr::DataRoot(old_root));
  const fs::path other = home.path() / "other";
  // The data sits one level below the folder that will be picked, so the plan has to find it
  // there.
  dr::test::make_sample_root(other / "QuarnelData");
  const fs::path plain = home.path() / "plain";
  fs::create_directories(plain);
  auto plan = [&](const fs::path& picked) {
    return ok("plan_data_location_change", {{"picked", picked.string()}});
  };
  // The answer names the inner folder, not the picked one, so the caller must pass that path on
  // when it adopts.
  EXPECT_EQ(plan(other), Json({{"kind", "adopt"}, {"path", (other / "QuarnelData").string()}}));
  // The current root is also an existing data folder, yet it must not be offered for adoption.
  EXPECT_EQ(plan(old_root), Json({{"kind", "already_current"}, {"path", old_root.string()}}));
  const Json migrate = plan(plain);
  EXPECT_EQ(migrate["kind"], "migrate");
  // An empty folder is not used directly: the target is a QuarnelData folder inside it, which does
  // not exist yet.
  EXPECT_EQ(migrate["path"], (plain / "QuarnelData").string());
  // The sizes of the sample files add up to 73058, the same total that a real move reports later
  // on.
  EXPECT_EQ(migrate["required_bytes"].get<double>(), 73000.0 + 14 + 29 + 7 + 8);
  // The free space is given in whole MiB, so the remainder of a division by 1048576 must be zero.
  EXPECT_EQ(std::fmod(migrate["free_bytes"].get<double>(), 1048576.0), 0.0);

  // A typed path is refused for what is wrong with it, before any plan.
  write_file(home.path() / "notes.txt", "x");
  const struct {
    std::string typed;
    const char* reason;
  } refused[] = {
      {"relative/folder", "not_absolute"},
      {(home.path() / "notes.txt").string(), "not_a_folder"},
      {(home.path() / "notes.txt" / "inside").string(), "not_a_folder"},
      {(old_root / "instances").string(), "nested"},
  };
  // One path that is not absolute, a file, a path below a file and a folder inside the current
  // root; each must give its own reason, not a general failure.
  for (const auto& r : refused) {
    EXPECT_EQ(err("plan_data_location_change", {{"picked", r.typed}}), invalid(r.reason))
        << r.typed;
  }

  // The link sits in the root that would be copied, not in the target. The plan and the move must
  // both refuse it, since a caller may send the move without a plan.
  fs::create_directory_symlink(plain, old_root / "instances" / "link");
  EXPECT_EQ(err("plan_data_location_change", {{"picked", plain.string()}}),
            invalid("contains_links"));
  EXPECT_EQ(err("set_data_location", {{"newPath", (plain / "QuarnelData").string()}}),
            invalid("contains_links"));
  EXPECT_EQ(restarts, 0);
}

TEST_F(DataMove, PlansInARecoverySessionOnlyAdopt) {
  write_file(default_dir / "app.json", "{}");  // the next start without a pointer lands here
  start_in_recovery();
  const fs::path other = home.path() / "other";
  // This folder is complete, so it shows that adoption still works while a migration is refused.
  dr::test::make_sample_root(other);
  EXPECT_EQ(err("plan_data_location_change", {{"picked", (home.path() / "plain").string()}}),
            invalid("fallback_adopt_only"));
  EXPECT_EQ(ok("plan_data_location_change", {{"picked", other.string()}})["kind"], "adopt");
  // The folder named 1 is never created: its place under the recovery directory is enough for the
  // refusal.
  EXPECT_EQ(err("plan_data_location_change",
                {{"picked", (home.state_home() / "com.quarnel.app" / "recovery" / "1").string()}}),
            invalid("recovery_session_dir"));
  // The plan for a reset has no size and no obstacles, because only the pointer would go.
  EXPECT_EQ(ok("plan_data_location_reset"), Json({{"path", default_dir.string()},
                                                  {"pointer_only", true},
                                                  {"required_bytes", 0.0},
                                                  {"free_bytes", nullptr},
                                                  {"blocking_entries", Json::array()}}));
  // Even a folder that the plan offers for adoption is refused here, since in a recovery session
  // this command does nothing but reset.
  EXPECT_EQ(err("set_data_location", {{"newPath", other.string()}}),
            Json({{"kind", "data_location_busy"}}));

  // A reset in a recovery session drops the redirect (a damaged one is set aside) and restarts.
  write_file(pointer, "{not json");
  EXPECT_EQ(call("set_data_location", {{"newPath", nullptr}}).json,
            R"({"kind":"restart_required"})");
  EXPECT_FALSE(fs::exists(pointer));
  // The damaged text must survive under another name, which shows that it was set aside before the
  // pointer was removed.
  EXPECT_EQ(read_file(default_dir / "data-location.corrupt.json"), "{not json");
  EXPECT_EQ(restarts, 1);
}

TEST_F(DataMove, ResetPlanListsWhatStandsInTheDefaultFolder) {
  dr::test::make_sample_root(old_root);
  start(dr::DataRoot(old_root));
  // Of the six names only Alpha and zeta count as obstacles; the other four are allowed in the
  // default folder. The answer lists them in sorted order, not in the order made here.
  for (const char* name : {"zeta", "logs", "Alpha", "webview", "recovery", "data-location.json"}) {
    fs::create_directories(default_dir / name);
  }
  const Json plan = ok("plan_data_location_reset");
  EXPECT_EQ(plan["path"], default_dir.string());
  EXPECT_EQ(plan["pointer_only"], false);
  EXPECT_EQ(plan["blocking_entries"], Json({"Alpha", "zeta"}));

  // The dispatcher is dropped before the registry it was built on is emptied, and start then fills
  // that registry anew.
  dispatcher.reset();
  registry = {};
  start(dr::DataRoot(default_dir));
  // With the default folder as the current root there is nothing to reset.
  EXPECT_EQ(err("plan_data_location_reset"), invalid("same"));
}

TEST_F(DataMove, AdoptionChecksTheFolderThenPointsAtItAndRestarts) {
  dr::test::make_sample_root(old_root);
  start(dr::DataRoot(old_root));
  const fs::path other = home.path() / "other";
  auto adopt = [&](const std::string& path) {
    return call("adopt_data_location", {{"path", path}});
  };
  EXPECT_EQ(Json::parse(adopt("relative/QuarnelData").json), invalid("not_absolute"));
  // The folder has the right names, but app.json holds an array. Swapping it for an object further
  // down is all that it takes to be accepted.
  fs::create_directories(other / "instances");
  write_file(other / "app.json", "[1]");
  EXPECT_EQ(Json::parse(adopt(other.string()).json), invalid("not_a_data_root"));
  EXPECT_EQ(Json::parse(adopt(old_root.string()).json), invalid("same"));
  // None of the refusals may leave a pointer behind, or the next start would follow it.
  EXPECT_FALSE(fs::exists(pointer));

  // Root ignores permission bits, so the read-only case runs as an unprivileged user.
  write_file(other / "app.json", "{}");
  dr::test::make_read_only_for_others(home.path(), other);
  // Calls the check directly and not through the command, because only this one step has to run as
  // another user.
  EXPECT_EQ(dr::test::as_unprivileged([&] {
              auto r =
                  dr::check_adopt_target(home.path() / "recovery", other, default_dir, old_root);
              return r ? std::string("accepted") : r.error();
            }),
            "not_writable");
  ::chmod(other.c_str(), 0755);

  // With the permissions restored, the same folder is now adopted.
  EXPECT_EQ(adopt(other.string()).json, "null");
  EXPECT_EQ(restarts, 1);
  EXPECT_EQ(std::get<dr::PointerState::Redirect>(dr::read_pointer(pointer).value).path, other);
  // The claim was disarmed before the restart, so the state stays running although the command has
  // already answered.
  EXPECT_TRUE(
      std::holds_alternative<dr::RelocationStatus::Running>(dr::relocation_snapshot().value))
      << "nothing may be created in the old root before the restart";
  // The kept claim turns away a second adoption before it reaches its other checks.
  EXPECT_EQ(Json::parse(adopt(other.string()).json), Json({{"kind", "data_location_busy"}}));
}

TEST_F(DataMove, AdoptingTheDefaultFolderRemovesThePointer) {
  dr::test::make_sample_root(old_root);
  dr::test::make_sample_root(default_dir);
  // Starts from a redirect to the old root, so that its removal can be told apart from a pointer
  // that was never there.
  ASSERT_TRUE(dr::write_pointer(pointer, old_root));
  start(dr::DataRoot(old_root));
  EXPECT_EQ(call("adopt_data_location", {{"path", default_dir.string()}}).json, "null");
  EXPECT_FALSE(fs::exists(pointer));
}

TEST_F(DataMove, AMoveCopiesSwitchesEmptiesTheOldRootAndRestarts) {
  dr::test::make_sample_root(old_root);
  // Taken before the move, since the old root is empty afterwards and could not serve for the
  // comparison.
  const auto before = dr::test::files_of(old_root);
  start(dr::DataRoot(old_root));
  // Neither this folder nor its parent exists yet, so the move has to create both.
  const fs::path target = home.path() / "drive" / "QuarnelData";
  EXPECT_EQ(call("set_data_location", {{"newPath", target.string()}}).json,
            R"({"kind":"restart_required"})");
  EXPECT_EQ(restarts, 1);
  EXPECT_EQ(dr::test::files_of(target), before);
  EXPECT_EQ(std::get<dr::PointerState::Redirect>(dr::read_pointer(pointer).value).path, target);
  // Counts files only; folders may remain, as the web-view folder does.
  EXPECT_TRUE(dr::test::files_of(old_root).empty());
  // The old web-view folder is left for the pending clean-up of the next start.
  EXPECT_NE(read_file(default_dir / "pending-cleanup.json").find((old_root / "webview").string()),
            std::string::npos);
  // Only a lower bound is set, and below it just the first and the last phase are fixed.
  ASSERT_GE(progress.size(), 4u);
  EXPECT_EQ(progress.front()["phase"], "copying");
  EXPECT_EQ(progress.back()["phase"], "deleting");
  EXPECT_EQ(progress.back()["total_bytes"].get<double>(), 73058.0);
}

TEST_F(DataMove, AMoveBackToTheDefaultFolderRemovesThePointer) {
  dr::test::make_sample_root(old_root);
  const auto before = dr::test::files_of(old_root);
  ASSERT_TRUE(dr::write_pointer(pointer, old_root));
  fs::create_directories(default_dir / "logs");  // the launcher's own, no obstacle
  start(dr::DataRoot(old_root));
  EXPECT_EQ(call("set_data_location", {{"newPath", nullptr}}).json,
            R"({"kind":"restart_required"})");
  EXPECT_EQ(restarts, 1);
  EXPECT_FALSE(fs::exists(pointer));
  auto moved = dr::test::files_of(default_dir);
  // The default folder is now the new root, so the note lies among the moved files. It is taken
  // out of the map before the comparison, and the count of 1 proves that it was there.
  EXPECT_EQ(moved.erase("pending-cleanup.json"), 1u) << "the old web-view folder is noted";
  EXPECT_TRUE(moved == before);
}

TEST_F(DataMove, AMoveWhoseNoteFailsKeepsTheWebviewFolderAsALeftover) {
  dr::test::make_sample_root(old_root);
  // A folder with the name of the note keeps the note from being written.
  fs::create_directories(default_dir / "pending-cleanup.json");  // unreadable as a note
  start(dr::DataRoot(old_root));
  const fs::path target = home.path() / "drive" / "QuarnelData";
  EXPECT_EQ(call("set_data_location", {{"newPath", target.string()}}).json,
            R"({"kind":"restart_required"})");
  // The leftover holds the restart back, so that the caller can show it first; the restart comes
  // at the end of the test.
  EXPECT_EQ(restarts, 0);
  EXPECT_EQ(ok("get_data_location")["relocation"], Json({{"kind", "restart_required"},
                                                         {"old_root", old_root.string()},
                                                         {"new_root", target.string()},
                                                         {"leftovers", {"webview"}},
                                                         {"old_root_intact", false},
                                                         {"old_root_is_default", false},
                                                         {"retry_possible", false}}));
  // As retry_possible is false, the command hands back the state unchanged and tries no removal.
  EXPECT_EQ(ok("retry_data_move_cleanup")["leftovers"], Json({"webview"}));
  // The old root still exists because it holds the web-view folder, so the check before opening it
  // passes.
  EXPECT_EQ(call("open_data_move_leftovers").json, "null");
  EXPECT_EQ(shell->calls(), (std::vector<platform::FakeShell::Call>{{"open", old_root.string()}}));
  // A finished move refuses another one, even the way back to the default folder.
  EXPECT_EQ(err("set_data_location", {{"newPath", nullptr}}),
            Json({{"kind", "data_location_busy"}}));

  // After a committed move a restart asks no blocker.
  EXPECT_EQ(call("restart_rorodozu").json, "null");
  EXPECT_EQ(restarts, 1);
}

TEST_F(DataMove, AMoveAwayFromTheDefaultFolderKeepsThePointerThere) {
  dr::test::make_sample_root(default_dir);
  const auto before = dr::test::files_of(default_dir);
  // Made after the files were recorded, so it is not part of what the target is compared with.
  fs::create_directories(default_dir / "pending-cleanup.json");  // the note cannot be written
  start(dr::DataRoot(default_dir));
  const fs::path target = home.path() / "drive" / "QuarnelData";
  EXPECT_EQ(call("set_data_location", {{"newPath", target.string()}}).json,
            R"({"kind":"restart_required"})");
  const Json relocation = ok("get_data_location")["relocation"];
  EXPECT_EQ(relocation["old_root_is_default"], true);
  EXPECT_EQ(relocation["leftovers"], Json({"webview"}));
  // The old root is emptied, but it is also where the pointer lives; losing the pointer would send
  // the next start back to the emptied folder.
  EXPECT_EQ(std::get<dr::PointerState::Redirect>(dr::read_pointer(pointer).value).path, target);
  EXPECT_TRUE(dr::test::files_of(target) == before);
}

TEST_F(DataMove, RefusedTargetsAndFailedMovesLeaveEverythingAsItWas) {
  dr::test::make_sample_root(old_root);
  const auto before = dr::test::files_of(old_root);
  start(dr::DataRoot(old_root));
  const fs::path full = home.path() / "full";
  write_file(full / "photo.jpg", "x");
  EXPECT_EQ(err("set_data_location", {{"newPath", full.string()}}), invalid("not_empty"));
  // A target inside the current root would be copied into itself.
  EXPECT_EQ(err("set_data_location", {{"newPath", (old_root / "inner").string()}}),
            invalid("nested"));
  EXPECT_EQ(err("set_data_location", {{"newPath", "relative"}}), invalid("not_absolute"));

  // A file the copy cannot take fails the move in its first phase; the partial copy goes.
  ASSERT_EQ(::mkfifo((old_root / "instances" / "pipe").c_str(), 0600), 0);
  const fs::path target = home.path() / "drive" / "QuarnelData";
  fs::create_directories(target / "webview");  // counts as empty
  const Json failed = err("set_data_location", {{"newPath", target.string()}});
  EXPECT_EQ(failed["kind"], "data_location_migration_failed");
  // rfind with position 0 matches only at the start, so this tests for a prefix; the system's own
  // error text after it is left open. The path named is the one in the target, although the pipe
  // lies in the old root.
  EXPECT_EQ(failed["reason"].get<std::string>().rfind(
                "Copying: IO error at " + (target / "instances" / "pipe").string() + ": ", 0),
            0u)
      << failed;
  EXPECT_EQ(failed["partial_copy_left"], nullptr);
  EXPECT_EQ(failed["restore_incomplete"], false);
  EXPECT_EQ(dr::test::files_of(target), (std::map<std::string, std::string>{}));
  // This folder was there before the move and stays, while the instances folder that the copy made
  // is removed.
  EXPECT_TRUE(fs::exists(target / "webview"));
  EXPECT_FALSE(fs::exists(target / "instances"));
  EXPECT_FALSE(fs::exists(pointer));
  // The failed move dropped its claim, so another attempt could start at once.
  EXPECT_TRUE(std::holds_alternative<dr::RelocationStatus::Idle>(dr::relocation_snapshot().value));
  EXPECT_EQ(dr::test::files_of(old_root), before);
  EXPECT_EQ(restarts, 0);
  // Opening the leftovers needs a committed move, and a failed one does not count.
  EXPECT_EQ(Json::parse(call("open_data_move_leftovers").json),
            Json({{"kind", "io"},
                  {"path", "<open_data_move_leftovers>"},
                  {"details", "no finished move in this session"}}));
}

TEST_F(DataMove, RestartWaitsForRunningMovesAndBlockers) {
  start(dr::DataRoot(home.path()));
  {
    // The claim lasts only for this block, so the later calls meet an idle state and the blockers
    // decide.
    auto guard = dr::begin_move();
    EXPECT_EQ(err("restart_rorodozu"),
              Json({{"kind", "data_relocation_in_progress"}, {"restart_required", false}}));
  }
  // A game that is starting blocks the restart. The registry is shared by the process, so the
  // start has to be ended again before the test is over.
  process::games().begin_start("alpha");
  EXPECT_EQ(err("restart_rorodozu"), Json({{"kind", "data_location_busy"}}));
  process::games().end_start("alpha");
  EXPECT_EQ(call("restart_rorodozu").json, "null");
  EXPECT_EQ(restarts, 1);
}

}  // namespace
}  // namespace quarnel::data_root
