/*
 * Runs the pending clean-up against real folders in a temporary directory and compares log lines,
 * remaining folders and the note's exact text. A scene supplies the note folder, a running root
 * and an old root; a table drives one listed folder through each outcome, and separate tests cover
 * the delayed thread, a root nested in the listed folder, notes without folders and recording.
 * Failures that are hard to provoke come from a substituted remove function or from file
 * permissions.
 */
#include "data_root/cleanup/pending_cleanup.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "data_root/test_util.hpp"
#include "diag/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

namespace quarnel::data_root {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The paths are built from dir, so dir must stay the first member. The constructor makes only the
// running root; the note folder appears when list() writes the note, and the old root when a test
// puts something there.
struct CleanupScene {
  TempDir dir;
  fs::path note_folder = dir.path() / "default";
  fs::path note = note_folder / "pending-cleanup.json";
  fs::path running = dir.path() / "running";
  fs::path old_root = dir.path() / "old";
  CleanupScene() { fs::create_directories(running); }
  // Builds a folder that passes the content check: the marker comes first, then a nested file, so
  // removal has to handle a non-empty tree.
  fs::path profile(const fs::path& root) const {
    EXPECT_FALSE(mark_webview_dir(root / "webview"));
    write_file(root / "webview" / "cache" / "blob", "x");
    return root / "webview";
  }
  void list(const std::vector<fs::path>& dirs) const {
    ASSERT_TRUE(write_pending_cleanup_note(note, dirs));
  }
};

// Stands in for a web view that still holds its folder, so a folder with a Remove verdict fails at
// the deletion itself.
std::error_code always_busy(const fs::path&) {
  return std::make_error_code(std::errc::device_or_resource_busy);
}

// Each row makes one folder, lists it alone and states the single line expected, whether the
// folder survives and whether the note keeps it. Refused folders survive but leave the note; only
// the busy one does both.
TEST(PendingCleanup, EachListedFolderGetsItsVerdict) {
  struct Row {
    const char* name;
    std::function<fs::path(const CleanupScene&)> make;
    std::function<std::string(const fs::path&)> line;
    bool folder_stays;
    bool kept_in_note;
    RemoveFn remove = remove_webview_tree;
  };
  const Row rows[] = {
      {"an old profile", [](const CleanupScene& s) { return s.profile(s.old_root); },
       [](const fs::path& p) { return "[cleanup] " + p.string() + ": removed"; }, false, false},
      {"an empty webview folder",
       [](const CleanupScene& s) {
         // Nothing is put inside, not even the marker, because an empty folder is removable
         // without it.
         fs::create_directories(s.old_root / "webview");
         return s.old_root / "webview";
       },
       [](const fs::path& p) { return "[cleanup] " + p.string() + ": removed"; }, false, false},
      {"gone", [](const CleanupScene& s) { return s.old_root / "webview"; },
       [](const fs::path& p) { return "[cleanup] " + p.string() + ": already gone"; }, false,
       false},
      {"the running profile", [](const CleanupScene& s) { return s.profile(s.running); },
       [](const fs::path& p) {
         return "[cleanup] " + p.string() + ": dropped \u2014 the running launcher's own profile";
       },
       true, false},
      {"relative", [](const CleanupScene&) { return fs::path("old/webview"); },
       [](const fs::path& p) {
         return "[cleanup] " + p.string() + ": dropped \u2014 not an absolute path";
       },
       true, false},
      {"other letter case",
       [](const CleanupScene& s) {
         // Differs from the accepted name only in case, which the exact comparison refuses before
         // the disk is looked at.
         fs::create_directories(s.old_root / "WebView");
         return s.old_root / "WebView";
       },
       [](const fs::path& p) {
         return "[cleanup] " + p.string() + ": dropped \u2014 not a webview directory";
       },
       true, false},
      {"a file named webview",
       [](const CleanupScene& s) {
         write_file(s.old_root / "webview", "x");
         return s.old_root / "webview";
       },
       [](const fs::path& p) {
         return "[cleanup] " + p.string() + ": dropped \u2014 not a directory";
       },
       true, false},
      {"a link named webview",
       [](const CleanupScene& s) {
         // The target is a complete, marked profile, so following the link would lead to a Remove
         // verdict. The refusal shows that the link itself was examined.
         const fs::path target = s.profile(s.dir.path() / "elsewhere");
         fs::create_directories(s.old_root);
         fs::create_directory_symlink(target, s.old_root / "webview");
         return s.old_root / "webview";
       },
       [](const fs::path& p) {
         return "[cleanup] " + p.string() + ": dropped \u2014 not a directory";
       },
       true, false},
      {"files but no profile marker",
       [](const CleanupScene& s) {
         // The right name and a real directory are not enough: without the marker, a folder with
         // files in it may belong to the user.
         write_file(s.old_root / "webview" / "notes.txt", "mine");
         return s.old_root / "webview";
       },
       [](const fs::path& p) {
         return "[cleanup] " + p.string() +
                ": dropped \u2014 does not look like a WebView2 profile";
       },
       true, false},
      {"still in use", [](const CleanupScene& s) { return s.profile(s.old_root); },
       [](const fs::path& p) {
         return "[cleanup] " + p.string() +
                ": still in use, will retry \u2014 Device or resource busy";
       },
       true, true, always_busy},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CleanupScene s;
    const fs::path listed = row.make(s);
    s.list({listed});
    EXPECT_EQ(run_pending_cleanup(s.note_folder, s.running, row.remove),
              std::vector<std::string>{row.line(listed)});
    // symlink_status makes a link count as present by itself, whatever its target. The relative
    // row is looked up under the scene's directory, where nothing was created, so it expects
    // absence although its folder_stays is true.
    EXPECT_EQ(fs::exists(fs::symlink_status(listed.is_absolute() ? listed : s.dir.path() / listed)),
              row.folder_stays && listed.is_absolute());
    if (row.kept_in_note) {
      // The kept entry is compared as whole file text, which also pins the note's layout.
      EXPECT_EQ(read_file(s.note),
                "{\n  \"webview_dirs\": [\n    \"" + listed.string() + "\"\n  ]\n}");
    } else {
      // With nothing left to retry, the note is deleted rather than written with an empty list.
      EXPECT_FALSE(fs::exists(s.note));
    }
  }
}

// The start-up clean-up waits on its own thread, then works through the note (normal sessions
// only) and sweeps stale recovery sessions, logging each line.
TEST(PendingCleanup, DelayedCleanupRunsAfterItsDelayOnItsOwnThread) {
  // Both session kinds sweep the stale folder, but only the normal one may touch the listed
  // profile.
  for (bool in_recovery : {false, true}) {
    SCOPED_TRACE(in_recovery ? "recovery session" : "normal session");
    CleanupScene s;
    const fs::path listed = s.profile(s.old_root);
    s.list({listed});
    const fs::path recovery = s.dir.path() / "recovery";
    const fs::path stale = recovery / "4194399";  // above any pid the system hands out
    fs::create_directories(stale);
    diag::LogCapture log;
    const auto started = std::chrono::steady_clock::now();
    start_delayed_cleanup({.note_folder = s.note_folder,
                           .running_root = s.running,
                           .recovery = recovery,
                           .session_dir = std::nullopt,
                           .in_recovery = in_recovery},
                          std::chrono::milliseconds(300));
    EXPECT_TRUE(fs::exists(stale)) << "nothing happens before the delay";
    // The sweep comes after the note, so once the stale folder is gone the listed profile has
    // already been dealt with and can be checked directly.
    EXPECT_TRUE(testing::wait_until([&] { return !fs::exists(stale); }));
    // The clock was read before the thread started, so a sweep seen earlier than 300 ms would mean
    // that the delay was skipped.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_EQ(fs::exists(listed), in_recovery);
    std::vector<std::string> want;
    // A recovery session expects one line, a normal one two, with the removal first.
    if (!in_recovery) want.push_back("[cleanup] " + listed.string() + ": removed");
    want.push_back("[recovery] stale session dir removed: " + stale.string());
    // The sweep is the last step: its line lands after the removal.
    EXPECT_TRUE(testing::wait_until([&] { return log.lines().size() >= want.size(); }));
    EXPECT_EQ(log.lines(), want);
  }
}

TEST(PendingCleanup, AFolderHoldingTheRunningRootIsRefused) {
  TempDir dir;
  const fs::path outer = dir.path() / "webview";
  // The running root lies inside the listed folder, so deleting that folder would take the root
  // along. The folder has no marker either; the expected reason shows that the nesting check
  // answers before the content is looked at.
  fs::create_directories(outer / "QuarnelData");
  const auto verdict = classify_webview_dir(outer, outer / "QuarnelData");
  const auto* refuse = std::get_if<WebviewDirVerdict::Refuse>(&verdict.value);
  ASSERT_NE(refuse, nullptr);
  EXPECT_EQ(refuse->reason, "the running launcher's data root is inside it");
}

TEST(PendingCleanup, NoteStatesWithoutFolders) {
  CleanupScene s;
  // No note has been written yet, which is the usual start: no lines at all.
  EXPECT_TRUE(run_pending_cleanup(s.note_folder, s.running, remove_webview_tree).empty());

  // An empty list is a valid note. It gives no lines, but the file is removed.
  s.list({});
  EXPECT_TRUE(run_pending_cleanup(s.note_folder, s.running, remove_webview_tree).empty());
  EXPECT_FALSE(fs::exists(s.note));

  // Three ways to be corrupt: text that is not JSON, a string where a list belongs, and a repeated
  // key, which is refused even though both values are valid.
  for (const char* corrupt :
       {"not json", R"({"webview_dirs": "x"})", R"({"webview_dirs": [], "webview_dirs": []})"}) {
    SCOPED_TRACE(corrupt);
    write_file(s.note, corrupt);
    EXPECT_EQ(run_pending_cleanup(s.note_folder, s.running, remove_webview_tree),
              std::vector<std::string>{"[cleanup] corrupt note removed: ok"});
    EXPECT_FALSE(fs::exists(s.note));
  }
}

TEST(PendingCleanup, RecordingKeepsOneEntryAndNeverOverwritesAnUnreadableNote) {
  CleanupScene s;
  const fs::path a = s.old_root / "webview";
  ASSERT_TRUE(record_pending_webview_cleanup(s.note_folder, a));
  // The second recording of the same folder succeeds without adding an entry; the third call
  // appends behind it, so order is kept.
  ASSERT_TRUE(record_pending_webview_cleanup(s.note_folder, a));
  ASSERT_TRUE(record_pending_webview_cleanup(s.note_folder, s.dir.path() / "b" / "webview"));
  EXPECT_EQ(read_file(s.note), "{\n  \"webview_dirs\": [\n    \"" + a.string() + "\",\n    \"" +
                                   (s.dir.path() / "b" / "webview").string() + "\"\n  ]\n}");

  write_file(s.note, "garbage");  // corrupt: recording starts over
  ASSERT_TRUE(record_pending_webview_cleanup(s.note_folder, a));
  EXPECT_EQ(read_file(s.note), "{\n  \"webview_dirs\": [\n    \"" + a.string() + "\"\n  ]\n}");

  ::chmod(s.dir.path().c_str(), 0755);
  ::chmod(s.note_folder.c_str(), 0777);
  ::chmod(s.note.c_str(), 0600);
  // The note is closed to other users with mode 0600 while its folder is open to all with 0777.
  // The denial therefore comes from reading the note, and the unchanged text below shows that
  // recording stopped there instead of starting a new list.
  const std::string seen = test::as_unprivileged([&] {
    auto r = record_pending_webview_cleanup(s.note_folder, s.dir.path() / "c" / "webview");
    return r ? std::string("recorded") : r.error().message();
  });
  EXPECT_EQ(seen, "IO error at " + s.note.string() + ": Permission denied");
  EXPECT_EQ(read_file(s.note), "{\n  \"webview_dirs\": [\n    \"" + a.string() + "\"\n  ]\n}");
}

}  // namespace
}  // namespace quarnel::data_root
