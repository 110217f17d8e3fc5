/*
 * Runs the start-up sequence and the leftover sweep in a temporary home folder and checks what
 * they leave behind: log lines, files, and the thread a hook ran on. The start-up tests first let
 * start_up pick a data root, then pass its result to run_startup with hooks that record what
 * happened. The key-read test goes one step further and hands run_startup's result to
 * run_later_startup. The sweep test calls sweep_leftovers directly, with a cutoff it chooses
 * itself.
 */
#include "app/lifecycle/startup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

#include "app/lifecycle/leftover_sweep.hpp"
#include "diag/log_capture.hpp"
#include "network/jar_cache.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::app {
namespace {

namespace fs = std::filesystem;

// The pointer file names a folder that is never created, so start_up ends in a recovery session;
// the window must still be made in it.
TEST(Startup, RecoverySessionLogsItsLinesOnceInOrder) {
  testing::TempDataRoot home;
  const fs::path pointer = home.path() / "data-location.json";
  testing::write_file(pointer, R"({"path": ")" + (home.path() / "unplugged").string() + "\"}");
  const data_root::StartUp up = data_root::start_up(
      {.default_dir = home.default_data_root(), .pointer_path = pointer, .exe_dir = {}},
      home.path() / "recovery", 77);
  diag::LogCapture log;
  bool window_made = false;
  StartupHooks hooks;
  hooks.create_window = [&]() -> Result<void> {
    window_made = true;
    return {};
  };
  ASSERT_TRUE(run_startup(up, hooks));
  EXPECT_TRUE(window_made);
  const auto lines = log.lines();
  ASSERT_GE(lines.size(), up.lines.size());
  // The capture began after start_up returned, so these lines were logged by run_startup, ahead of
  // its own. The size check above keeps std::equal from reading past the captured lines.
  EXPECT_TRUE(std::equal(up.lines.begin(), up.lines.end(), lines.begin()));
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "[setup] recovery session: nothing is seeded or healed"),
            1);
}

// A portable copy's first start leaves a data root beside it, so the second start picks the same
// folder instead of falling back to the default one.
TEST(Startup, APortableRootStaysTheRootFromTheFirstStartOn) {
  testing::TempDataRoot home;
  const fs::path exe_dir = home.path() / "portable";
  fs::create_directories(exe_dir);
  const data_root::ResolveEnv env{.default_dir = home.default_data_root(),
                                  .pointer_path = home.default_data_root() / "data-location.json",
                                  .exe_dir = exe_dir};
  std::vector<fs::path> roots;
  // Both passes resolve from the same inputs; only the files the first pass left on disk can
  // change the second one's choice.
  for (int start = 0; start < 2; ++start) {
    const data_root::StartUp up = data_root::start_up(env, home.path() / "recovery", 77);
    diag::LogCapture log;
    ASSERT_TRUE(run_startup(up, StartupHooks{}));
    roots.push_back(up.root.root());
  }
  EXPECT_EQ(roots[0], exe_dir / "QuarnelData");
  EXPECT_EQ(roots[1], roots[0]);
  EXPECT_TRUE(fs::is_regular_file(roots[0] / "app.json"));
  EXPECT_TRUE(fs::is_regular_file(roots[0] / "instances" / "Default" / "instance.json"));
  EXPECT_FALSE(fs::exists(home.default_data_root() / "instances"));
}

// Copies a kill cut off on their way to their own name go at the next start once they are older
// than it; the files they were for, and temporaries newer than the start, stay.
TEST(Startup, TheSweepTakesCutOffPackAndJarCopies) {
  testing::TempDataRoot home;
  const data_root::DataRoot root(home.path() / "root");
  const fs::path inst = root.instances_dir() / "inst";
  const fs::path packs = inst / ".minecraft" / "saves" / "World" / "datapacks";
  const fs::path cache = network::mod_cache_dir(root.app_dir());
  testing::write_file(inst / "instance.json", "{}");
  // The last three names come close to a cut-off copy's name but lack its number parts, so a
  // looser pattern in the sweep would take them.
  const std::vector<fs::path> kept = {packs / "pack001.zip", packs / "notes.quarnel-tmp.txt", cache / "abc.jar",
                                      cache / "abc.jar.part"};
  const std::vector<fs::path> old = {packs / "pack001.zip.quarnel-tmp.4242.7", cache / "abc.jar.4242-3.part"};
  const std::vector<fs::path> fresh = {packs / "pack002.zip.quarnel-tmp.4242.8", cache / "def.jar.4242-4.part"};
  for (const auto* set : {&kept, &old, &fresh})
    for (const auto& file : *set) testing::write_file(file, "x");
  // One second ahead, so the files written just above count as older than the start without any
  // waiting.
  const auto cutoff = std::chrono::system_clock::now() + std::chrono::seconds(1);
  // An hour ahead puts these past the cutoff; their names match the pattern, so only their age
  // keeps them.
  for (const auto& file : fresh) fs::last_write_time(file, fs::file_time_type::clock::now() + std::chrono::hours(1));
  diag::LogCapture log;
  sweep_leftovers(root, cutoff);
  for (const auto& file : old) EXPECT_FALSE(fs::exists(file)) << file;
  for (const auto* set : {&kept, &fresh})
    for (const auto& file : *set) EXPECT_TRUE(fs::exists(file)) << file;
}

// The key read may wait on a slow credential store: start-up runs it elsewhere and goes on.
TEST(Startup, ReadsTheCurseForgeKeyOnAThreadOfItsOwn) {
  testing::TempDataRoot home;
  const data_root::StartUp up = data_root::start_up(
      {.default_dir = home.default_data_root(), .pointer_path = home.path() / "p.json",
       .exe_dir = {}},
      home.path() / "recovery", 77);
  diag::LogCapture log;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<std::thread::id> reader;
  StartupHooks hooks;
  // The shared future is captured by value because the reading thread may still be waiting on it
  // when this test's locals go away.
  hooks.read_curseforge_key = [&reader, released] {
    reader.set_value(std::this_thread::get_id());
    released.wait();
  };
  const auto started = run_startup(up, hooks);
  ASSERT_TRUE(started);
  // The hook blocks until the release below, so a read on this thread would hang the test here.
  run_later_startup(up, hooks, *started);
  release.set_value();
  EXPECT_NE(reader.get_future().get(), std::this_thread::get_id());
}

}  // namespace
}  // namespace quarnel::app
