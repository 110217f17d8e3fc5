/*
 * Runs the window actions against a fake tray and close shell, with the test's own thread as the
 * main loop. `start` registers a game, triggers the action, waits until the background thread is
 * done and then drains the posted work, so the checks after it see a finished action. The replaced
 * waiter returns at once and records the pid it was given, so no display is needed.
 */
#include "app/window/game_window_action.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "app/close/fake_close_shell.hpp"
#include "app/close/fake_tray_shell.hpp"
#include "app/shell.hpp"
#include "diag/log_capture.hpp"
#include "instances/settings/app_file.hpp"
#include "process/game_registry.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

namespace quarnel::app {
namespace {

using instances::GameStartWindow;

struct GameWindowActionTest : ::testing::Test {
  void SetUp() override {
    shell(app).tray = &tray;
    shell(app).close_flow = &close;
    // The main loop is the test's own thread: posts run when drained.
    shell(app).ui_poster = [this](std::function<void()> work) -> std::optional<std::string> {
      // An error text is how the poster says that it did not take the work.
      if (loop_gone) return std::string("the loop has ended");
      // Work is posted from the waiting thread while the test thread owns the queue's other end.
      std::lock_guard lock(mutex);
      posted.push_back(std::move(work));
      return std::nullopt;
    };
    replace_game_window_waiter([this](std::uint32_t pid) {
      waited_for = pid;
      // Drops the game during the wait, so the check that follows the wait finds it gone.
      if (game_ends_while_waiting) process::games().remove_running_if_pid("inst", pid);
    });
  }
  void TearDown() override {
    replace_game_window_waiter({});
    // Removes the entry even when an ASSERT ended the test early; the registry is reached through
    // a global function and would carry it into the next test.
    process::games().remove_running_if_pid("inst", pid);
  }

  void use(GameStartWindow action) {
    instances::AppFile file;
    file.general.game_start_window.value = action;
    ASSERT_TRUE(instances::write_app_file(app.data_root().app_file(), file));
  }

  // Starts the action for a running game and runs what it hands to the main loop.
  void start(bool another_running = false) {
    process::games().add_running({"inst", "acc", pid, 1024});
    game_start_window_action(app, "inst", pid, another_running);
    // Cases that return before starting a thread have a count of 0 already and pass straight
    // through.
    EXPECT_TRUE(testing::wait_until([] { return window_actions_in_flight() == 0; }));
    drain();
  }

  void drain() {
    std::vector<std::function<void()>> work;
    {
      std::lock_guard lock(mutex);
      // The queue is emptied under the lock but run outside it, since work that posts again would
      // otherwise lock the same mutex twice.
      work.swap(posted);
    }
    for (auto& w : work) w();
  }

  testing::TempDir dir;
  ipc::EventHub events;
  core::App app{data_root::DataRoot(dir.path()), events};
  test::FakeTrayShell ui;
  test::FakeShell runtime;
  CloseFlow close{runtime};
  // Built from `ui`, `runtime` and `close`, so it must stay declared after them.
  Tray tray{ui, runtime, close};
  diag::LogCapture log;
  std::mutex mutex;
  std::vector<std::function<void()>> posted;
  bool loop_gone = false;
  bool game_ends_while_waiting = false;
  std::optional<std::uint32_t> waited_for;
  const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
};

TEST_F(GameWindowActionTest, TheFirstGameMovesTheWindowOnceItShows) {
  struct Case {
    const char* name;
    GameStartWindow action;
    bool another_running;
    bool ends_while_waiting;
    bool hidden, minimised, waited;
  };
  const Case cases[] = {
      {"hide to tray", GameStartWindow::HideToTray, false, false, true, false, true},
      {"minimise", GameStartWindow::Minimise, false, false, false, true, true},
      {"keep", GameStartWindow::Keep, false, false, false, false, false},
      {"a second game", GameStartWindow::HideToTray, true, false, false, false, false},
      {"game gone before its window", GameStartWindow::Minimise, false, true, false, false, true},
  };
  // In the last row the waiter runs and removes the game, so `waited` is true but nothing is
  // posted and the window stays. "keep" and "a second game" return before any wait.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui.visible = true;
    ui.minimized = false;
    waited_for.reset();
    game_ends_while_waiting = c.ends_while_waiting;
    use(c.action);
    start(c.another_running);
    EXPECT_EQ(!ui.visible, c.hidden);
    EXPECT_EQ(ui.icons, c.hidden ? 1 : 0);
    EXPECT_EQ(ui.minimized, c.minimised);
    EXPECT_EQ(waited_for.has_value(), c.waited);
    // Every handled exit brings the window back, whatever the setting.
    restore_window_after_exit(app);
    drain();
    EXPECT_TRUE(ui.visible);
    EXPECT_EQ(ui.icons, 0);
    process::games().remove_running_if_pid("inst", pid);
  }
}

TEST_F(GameWindowActionTest, AnOpenCloseQuestionOrAMissingWindowLeavesItAlone) {
  use(GameStartWindow::Minimise);
  runtime.losses.games = true;
  close.intercept_close_request();
  runtime.advance(std::chrono::milliseconds(0));
  // Makes sure the question really is open; otherwise the check below would not be testing that
  // branch.
  ASSERT_TRUE(close.question_open());
  start();
  EXPECT_FALSE(ui.minimized);
  EXPECT_EQ(log.lines().back(), "window: not moving it — a close question is open");
  // The question has to be closed again, or the next `start` would stop at it before it looks for
  // the window.
  close.cancel(runtime.asks.back().generation);
  process::games().remove_running_if_pid("inst", pid);

  ui.window = false;
  start();
  EXPECT_EQ(log.lines().back(), "window: minimise skipped — no main window");
  process::games().remove_running_if_pid("inst", pid);

  ui.window = true;
  // From here the poster refuses work. The start action and the restore log this with different
  // texts, which tells the two apart.
  loop_gone = true;
  start();
  EXPECT_EQ(log.lines().back(), "window: run_on_main_thread failed: the loop has ended");
  restore_window_after_exit(app);
  EXPECT_EQ(log.lines().back(), "tray: run_on_main_thread (restore) failed: the loop has ended");
}

TEST_F(GameWindowActionTest, UnreadableSettingsSkipTheAction) {
  // The settings are read before the thread is started, so the waiter is not called and
  // `waited_for` stays empty.
  testing::write_file(app.data_root().app_file(), "{not json");
  start();
  EXPECT_FALSE(waited_for);
  EXPECT_NE(log.lines().back().find("window: game-start action skipped — settings unreadable"),
            std::string::npos);
}

}  // namespace
}  // namespace quarnel::app
