/*
 * Drives a Tray over a fake window shell and a fake runtime, and reads results from the fakes'
 * fields and the captured log. The first tests hide and restore the window; the later ones send
 * Quit through CloseFlow and move the fake clock with advance() before looking at exits and
 * refusals.
 */
#include "app/close/tray.hpp"

#include <gtest/gtest.h>

#include "app/close/fake_close_shell.hpp"
#include "app/close/fake_tray_shell.hpp"
#include "diag/log_capture.hpp"

namespace quarnel::app {
namespace {

using data_root::RestartBlock;
using std::chrono::milliseconds;

// Declaration order matters: close is built from runtime, and tray keeps references to ui, runtime
// and close, so tray has to stay below them.
struct TrayTest : ::testing::Test {
  test::FakeTrayShell ui;
  test::FakeShell runtime;
  CloseFlow close{runtime};
  Tray tray{ui, runtime, close};
  diag::LogCapture log;
};

TEST_F(TrayTest, HidesWithOneIconAndRestoresWithout) {
  ASSERT_TRUE(tray.hide_to_tray());
  ASSERT_TRUE(tray.hide_to_tray());  // a second game: still one icon
  EXPECT_FALSE(ui.visible);
  EXPECT_EQ(ui.icons, 1);
  EXPECT_EQ(ui.built[0].tooltip_running, "Quarnel \u2014 Minecraft running");
  // A failed focus is only logged; the restore still succeeds and still removes the icon.
  ui.focus_error = "no focus";
  ASSERT_TRUE(tray.restore_from_tray());
  EXPECT_TRUE(ui.visible);
  EXPECT_EQ(ui.icons, 0);
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "tray: the window is shown but could not take focus: no focus"});
  // New labels reach the next icon built. Finding them at index 1 also shows that the second hide
  // above built nothing.
  tray.set_labels({"Open", "Exit", "Playing"});
  ASSERT_TRUE(tray.hide_to_tray());
  EXPECT_EQ(ui.built[1].tooltip_running, "Playing");
}

// The window stays hidden without an icon; the game's exit or a second start brings it back.
TEST_F(TrayTest, AnIconThatCannotBeBuiltNamesItsStep) {
  struct Row {
    bool default_icon;
    std::optional<std::string> build_error;
    std::string details;
  };
  // The first row fails for want of an icon image; the second passes the builder's own text on
  // behind "tray build: ".
  const Row rows[] = {
      {false, std::nullopt, "no default window icon to use for tray"},
      {true, "no indicator", "tray build: no indicator"},
  };
  for (const Row& row : rows) {
    ui.default_icon = row.default_icon;
    ui.build_error = row.build_error;
    auto hidden = tray.hide_to_tray();
    ASSERT_FALSE(hidden);
    EXPECT_EQ(hidden.error().get<error::variants::TrayIo>()->details, row.details);
    EXPECT_FALSE(ui.visible);
    EXPECT_EQ(ui.icons, 0);
    ASSERT_TRUE(tray.restore_from_tray());
    EXPECT_TRUE(ui.visible);
  }
}

TEST_F(TrayTest, WithoutATrayHostTheWindowIsMinimised) {
  ui.host = false;
  ASSERT_TRUE(tray.hide_to_tray());
  EXPECT_TRUE(ui.visible);
  EXPECT_TRUE(ui.minimized);
  EXPECT_EQ(ui.icons, 0);
  ASSERT_TRUE(tray.restore_from_tray());
  EXPECT_FALSE(ui.minimized);
}

TEST_F(TrayTest, RestoreWithoutAWindowKeepsTheIcon) {
  ASSERT_TRUE(tray.hide_to_tray());
  // restore_window_for returns nothing, so the log line is where its failure shows.
  ui.window = false;
  tray.restore_window_for("icon click");
  EXPECT_EQ(ui.icons, 1);
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "tray: could not restore the window (icon click): Tray I/O error: no "
                             "main window to show; the tray stays"});
}

TEST_F(TrayTest, QuitExitsOnlyWhenNothingBlocks) {
  tray.request_quit();
  runtime.advance(milliseconds(0));
  EXPECT_EQ(runtime.exits, 1);

  ui.block = RestartBlock::Running;
  ASSERT_TRUE(tray.hide_to_tray());
  tray.request_quit();
  tray.request_quit();  // the second click does nothing
  runtime.advance(milliseconds(0));
  // Still the one exit from the first, unblocked quit.
  EXPECT_EQ(runtime.exits, 1);
  EXPECT_EQ(ui.refusals, std::vector<RestartBlock>{RestartBlock::Running});
  EXPECT_EQ(ui.icons, 0);  // the window is back for the notice
  EXPECT_TRUE(ui.visible);
}

TEST_F(TrayTest, QuitDuringADataMoveIsBusyWithoutACheck) {
  runtime.relocation_state = Relocation::Running;
  tray.request_quit();
  // Ten seconds is twice the quit check's limit, so a late timeout would show up as a second
  // refusal.
  runtime.advance(milliseconds(10000));
  EXPECT_EQ(ui.refusals, std::vector<RestartBlock>{RestartBlock::Busy});
  EXPECT_EQ(runtime.exits, 0);
}

TEST_F(TrayTest, SlowQuitCheckRefusesAsUnknown) {
  // Dropping the work means the check never answers, which leaves the timeout as the way out.
  struct Hanging : test::FakeShell {
    void run_blocking(std::function<void()>) override {}
  } hanging;
  CloseFlow flow(hanging);
  Tray slow(ui, hanging, flow);
  slow.request_quit();
  hanging.advance(milliseconds(4999));
  EXPECT_TRUE(ui.refusals.empty());
  // 4999 + 1 ms reaches the 5 s limit exactly.
  hanging.advance(milliseconds(1));
  EXPECT_EQ(ui.refusals, std::vector<RestartBlock>{RestartBlock::Unknown});
  EXPECT_EQ(log.lines()[0], "tray: the quit check took longer than 5s \u2014 refusing");
  EXPECT_TRUE(flow.try_begin_task());  // the flag is free again
}

}  // namespace
}  // namespace quarnel::app
