/*
 * Runs whole moves on a sample root in a temporary folder and compares both trees with a snapshot
 * taken beforehand. Script supplies the hooks and records the order in which the engine calls
 * them, while FaultyFs wraps the real file operations to fail or to step in at a chosen point. The
 * tests go from a complete move through cancels, failures before and after the switch and
 * leftovers to the depth limit. The start-up repair is tested on its own at the end.
 */
#include "data_root/move/move_engine.hpp"

#include <gtest/gtest.h>

#include "data_root/test_util.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::data_root {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Hooks that record what the engine asked, with switches for the answers.
struct Script {
  // Holds the hooks that act on the setting, the confirmation or the log, in call order; an empty
  // list proves the move ended before the switch.
  std::vector<std::string> calls;
  std::vector<MovePhase> phases;
  int cancel_after_files = -1;  // cancel before file N+1 is copied or verified
  // Counts the questions about cancelling, not the files themselves, and runs on from the copy
  // into the verification.
  int files_seen = 0;
  bool blocks = false;
  bool confirm = true;
  std::optional<std::string> restore_error;
  // Runs after the old app.json is hidden and before the deletion, which lets a test change the
  // old root in between.
  std::function<void()> on_confirm;

  // The hooks capture this, so the Script must outlive the move that uses them.
  MoveHooks hooks() {
    MoveHooks h;
    h.progress = [this](MovePhase p, std::uint64_t) {
      // Progress comes once per file, so repeats are folded and only changes of phase are kept.
      if (phases.empty() || phases.back() != p) phases.push_back(p);
    };
    h.cancel_requested = [this] {
      // With 2, the first two questions see 0 and 1 and pass; the third sees 2 and cancels. A
      // negative limit never cancels.
      return cancel_after_files >= 0 && files_seen++ >= cancel_after_files;
    };
    h.nothing_blocks = [this] { return !blocks; };
    h.switch_setting = [this]() -> HookResult {
      calls.push_back("switch");
      return {};
    };
    h.restore_setting = [this]() -> HookResult {
      calls.push_back("restore");
      if (restore_error) return tl::unexpected(*restore_error);
      return {};
    };
    h.confirm_next_start = [this] {
      calls.push_back("confirm");
      if (on_confirm) on_confirm();
      return confirm;
    };
    h.close_log = [this] { calls.push_back("close_log"); };
    return h;
  }
};

// The plain operations with one of them failing for a chosen path.
struct FaultyFs {
  MoveFs base = system_move_fs();
  std::string fail_copy_to;  // file name
  bool fail_rename = false;
  std::function<void(const fs::path&)> after_copy;

  MoveFs fs() {
    MoveFs m = base;
    m.copy = [this](const fs::path& from, const fs::path& to, std::uint64_t& bytes) {
      // Matches the destination's file name and fails before anything is written to it.
      if (to.filename() == fail_copy_to) return std::make_error_code(std::errc::permission_denied);
      auto ec = base.copy(from, to, bytes);
      // Gets the source path, so a test can change the original once its copy has been made.
      if (after_copy) after_copy(from);
      return ec;
    };
    m.rename = [this](const fs::path& from, const fs::path& to) {
      if (fail_rename) return std::make_error_code(std::errc::permission_denied);
      return base.rename(from, to);
    };
    return m;
  }
};

// The constructor body runs after the paths below are set, so the snapshot shows the old root as
// it was before any move.
class MoveEngine : public ::testing::Test {
 protected:
  MoveEngine() {
    test::make_sample_root(old_root);
    before = test::files_of(old_root);
  }
  MoveResult run(Script& s, FaultyFs& f) { return relocate(old_root, new_root, f.fs(), s.hooks()); }

  testing::TempDir dir;
  fs::path old_root = dir.path() / "old";
  fs::path new_root = dir.path() / "drive" / "new";
  std::map<std::string, std::string> before;
  test::LogCapture log;
};

// Gives a recognisable dummy for other results, so a test fails on a readable comparison instead
// of an exception.
MoveFailure failure_of(const MoveResult& r) {
  const auto* f = std::get_if<MoveFailure>(&r.value);
  return f ? *f : MoveFailure{"not a failure", {}, false, MovePhase::Copying};
}

TEST_F(MoveEngine, CopiesVerifiesSwitchesAndEmptiesTheOldRoot) {
  Script s;
  FaultyFs f;
  const MoveResult r = run(s, f);
  ASSERT_EQ(std::get<MoveResult::Moved>(r.value), (MoveResult::Moved{std::nullopt, false}));
  EXPECT_EQ(test::files_of(new_root), before);
  EXPECT_FALSE(fs::exists(new_root / "webview"));
  // The new root must be accessible to its owner only.
  EXPECT_EQ(test::mode_of(new_root), 0700u);
  // Only the launcher's own web-view folder stays behind.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(old_root)) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"webview"});
  // No restore appears, and the log is closed only after the confirmation.
  EXPECT_EQ(s.calls, (std::vector<std::string>{"switch", "confirm", "close_log"}));
  EXPECT_EQ(s.phases, (std::vector<MovePhase>{MovePhase::Copying, MovePhase::Verifying,
                                              MovePhase::Switching, MovePhase::Deleting}));
}

TEST_F(MoveEngine, CancelRemovesOnlyWhatTheMoveWrote) {
  {
    Script s;
    // Stops during the copy. The new root did not exist before, so it has to vanish completely.
    s.cancel_after_files = 2;
    FaultyFs f;
    EXPECT_TRUE(std::holds_alternative<MoveResult::Cancelled>(run(s, f).value));
    EXPECT_FALSE(fs::exists(new_root));
  }
  // A target that already held files, app.json among them, keeps them.
  write_file(new_root / "app.json", "{\"mine\":true}");
  write_file(new_root / "notes.txt", "keep");
  Script s;
  s.cancel_after_files = 7;  // during verification
  FaultyFs f;
  EXPECT_TRUE(std::holds_alternative<MoveResult::Cancelled>(run(s, f).value));
  EXPECT_EQ(test::files_of(new_root), (std::map<std::string, std::string>{
                                          {"app.json", "{\"mine\":true}"}, {"notes.txt", "keep"}}));
  EXPECT_EQ(test::files_of(old_root), before);
  // A cancel during verification comes before the switch, so no recorded hook has run.
  EXPECT_TRUE(s.calls.empty());
}

TEST_F(MoveEngine, CancelAfterTheSwitchStartedChangesNothing) {
  Script s;
  FaultyFs f;
  bool switching = false;
  MoveHooks h = s.hooks();
  h.progress = [&](MovePhase p, std::uint64_t) {
    switching = switching || p == MovePhase::Switching;
  };
  // Starts asking for a cancel at the Switching phase. Only the two tree walks put the question,
  // and both are over by then, so the move completes.
  h.cancel_requested = [&] { return switching; };
  const MoveResult r = relocate(old_root, new_root, f.fs(), h);
  EXPECT_TRUE(std::holds_alternative<MoveResult::Moved>(r.value));
  EXPECT_EQ(test::files_of(new_root), before);
}

TEST_F(MoveEngine, FailuresBeforeTheSwitchLeaveTheOldRootAndRemoveTheCopy) {
  {
    // The target refuses writes part-way.
    Script s;
    FaultyFs f;
    f.fail_copy_to = "c.jar";
    const MoveFailure failure = failure_of(run(s, f));
    EXPECT_EQ(failure.phase, MovePhase::Copying);
    // The error names the file being written in the new root, not its source.
    EXPECT_EQ(failure.reason, "IO error at " + (new_root / "libraries/a/b/c.jar").string() + ": " +
                                  std::make_error_code(std::errc::permission_denied).message());
    EXPECT_FALSE(failure.partial_copy_left);
    EXPECT_FALSE(fs::exists(new_root));
    EXPECT_TRUE(s.calls.empty());
  }
  {
    // A file grows after it was copied; the live log may.
    Script s;
    FaultyFs f;
    f.after_copy = [&](const fs::path& from) {
      // Both files grow, yet only options.txt is reported: its 7 bytes plus the 4 of \"more\" make
      // the 11 in the message below.
      if (from.filename() == "options.txt" || from.filename() == "quarnel.log") {
        std::ofstream(from, std::ios::app) << "more";
      }
    };
    const MoveFailure failure = failure_of(run(s, f));
    EXPECT_EQ(failure.phase, MovePhase::Verifying);
    const fs::path grown = old_root / "instances/alpha/.minecraft/options.txt";
    EXPECT_EQ(failure.reason, "data location migration failed: verification failed for " +
                                  grown.string() + ": source is 11 bytes but the copy is 7 bytes");
    EXPECT_FALSE(fs::exists(new_root));
    // Puts the two files back, because the next block and the final comparison need the original
    // tree.
    write_file(grown, "fov:70\n");
    write_file(old_root / "logs/quarnel.log", "started\n");
  }
  {
    Script s;
    // The engine asks this only after the sizes have matched, so the failure still carries the
    // Verifying phase.
    s.blocks = true;
    FaultyFs f;
    const MoveFailure failure = failure_of(run(s, f));
    EXPECT_EQ(failure.phase, MovePhase::Verifying);
    EXPECT_EQ(failure.reason,
              "a game, a server or another operation started while the data was being copied.");
  }
  EXPECT_EQ(test::files_of(old_root), before);
}

TEST_F(MoveEngine, AnUnconfirmedSwitchIsRolledBack) {
  Script s;
  s.confirm = false;
  FaultyFs f;
  const MoveFailure failure = failure_of(run(s, f));
  EXPECT_EQ(failure, (MoveFailure{"Quarnel could not confirm that the next start would use the new "
                                  "folder",
                                  std::nullopt, false, MovePhase::Switching}));
  // The restore follows the refused confirmation, and the log is never closed because nothing is
  // deleted.
  EXPECT_EQ(s.calls, (std::vector<std::string>{"switch", "confirm", "restore"}));
  EXPECT_EQ(test::files_of(old_root), before);
  EXPECT_FALSE(fs::exists(new_root));

  Script broken;
  broken.confirm = false;
  broken.restore_error = "disk full";
  // Can use the same old root, since the first rollback gave app.json its name back.
  const MoveFailure partly = failure_of(run(broken, f));
  EXPECT_EQ(partly.reason,
            "Quarnel could not confirm that the next start would use the new folder; the "
            "data-folder setting could not be restored: disk full");
  // The flag is set by the failed setting alone; the files of the old root are whole again, as the
  // next check shows.
  EXPECT_TRUE(partly.restore_incomplete);
  EXPECT_EQ(test::files_of(old_root), before);
}

TEST_F(MoveEngine, AnOldAppJsonThatCannotBeHiddenKeepsTheOldRootWhole) {
  Script s;
  FaultyFs f;
  // Makes the hiding step fail after the switch. The move still counts as done, but the old root
  // must keep every file.
  f.fail_rename = true;
  const MoveResult r = run(s, f);
  EXPECT_EQ(std::get<MoveResult::Moved>(r.value),
            (MoveResult::Moved{std::vector<std::string>{}, true}));
  EXPECT_EQ(test::files_of(old_root), before);
  EXPECT_EQ(test::files_of(new_root), before);
  ASSERT_FALSE(log.lines().empty());
  // Searching backwards from position 0 can only match at the start, so this tests the prefix and
  // leaves out the path and the system's error text.
  EXPECT_EQ(log.lines().back().rfind("[data-move] old data kept: could not hide ", 0), 0u);
}

TEST_F(MoveEngine, TheDeleteLeavesWhatHasNoCopyInTheNewRoot) {
  Script s;
  // Written too late for the copy and the verification to see, so the new root has no late.txt.
  s.on_confirm = [&] { write_file(old_root / "late.txt", "written after the copy"); };
  FaultyFs f;
  const MoveResult r = run(s, f);
  EXPECT_EQ(std::get<MoveResult::Moved>(r.value),
            (MoveResult::Moved{std::vector<std::string>{"late.txt"}, false}));
  EXPECT_EQ(read_file(old_root / "late.txt"), "written after the copy");
  // Trying again does not help: the file still has no copy, so it is kept.
  EXPECT_EQ(retry_leftover_removal(old_root, new_root, {"late.txt"}, f.fs()),
            std::vector<std::string>{"late.txt"});

  // A leftover that does have its copy goes on retry.
  fs::create_directories(old_root / "versions");
  write_file(old_root / "versions/stale", "x");
  // Only the top-level name is looked up in the new root, so the folder goes whatever it contains.
  EXPECT_EQ(retry_leftover_removal(old_root, new_root, {"versions"}, f.fs()),
            std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(old_root / "versions"));
}

TEST_F(MoveEngine, TreesNestedTooDeepAreRefusedWhileCopying) {
  fs::path deep = old_root / "instances";
  // instances is level 1 and the loop adds 254 folders, which makes 255.
  for (int i = 1; i < 255; ++i) deep /= "d";
  write_file(deep / "f", "x");  // its folder is at level 255, the deepest a move enters
  {
    Script s;
    FaultyFs f;
    EXPECT_TRUE(std::holds_alternative<MoveResult::Moved>(run(s, f).value));
  }
  fs::remove_all(new_root);
  // The first move emptied most of the old root, so the sample is built again.
  fs::remove_all(old_root);
  test::make_sample_root(old_root);
  deep = old_root / "instances";
  // One folder more reaches level 256. It is refused on entry, although it is empty.
  for (int i = 1; i < 256; ++i) deep /= "d";
  fs::create_directories(deep);
  Script s;
  FaultyFs f;
  const MoveFailure failure = failure_of(run(s, f));
  EXPECT_EQ(failure.phase, MovePhase::Copying);
  EXPECT_EQ(failure.reason, "data location migration failed: " + deep.string() +
                                " is nested more than 256 directories deep");
  // The refusal comes in the middle of the copy, so the levels already created must be removed
  // too.
  EXPECT_FALSE(fs::exists(new_root));
}

TEST(RestoreHiddenAppJson, GivesTheNameBackOnlyWhenAppJsonIsMissing) {
  testing::TempDir dir;
  const fs::path root = dir.path();
  // With neither file present there is nothing to repair and nothing to log.
  EXPECT_EQ(restore_hidden_app_json(root), std::nullopt);

  write_file(root / "app.json.moved", "{\"a\":1}");
  EXPECT_EQ(restore_hidden_app_json(root),
            "[data-root] restored " + (root / "app.json").string() +
                " from app.json.moved, left hidden by an unfinished data move");
  EXPECT_EQ(read_file(root / "app.json"), "{\"a\":1}");
  // The rename worked, so no second file is left under the hidden name.
  EXPECT_FALSE(fs::exists(root / "app.json.moved"));

  // Both present: the live app.json wins and nothing is touched.
  write_file(root / "app.json.moved", "old");
  EXPECT_EQ(restore_hidden_app_json(root), std::nullopt);
  EXPECT_EQ(read_file(root / "app.json"), "{\"a\":1}");
}

}  // namespace
}  // namespace quarnel::data_root
