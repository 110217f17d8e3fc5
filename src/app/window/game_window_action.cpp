/*
 * Moves the launcher's window out of the way when a game starts and brings it back after the
 * game's exit. `game_start_window_action` reads the setting and, if there is something to do,
 * starts a detached thread that waits for the game's window and then posts
 * `apply_game_start_window` to the main loop. Whether the game still runs is checked on both sides
 * of that post, because it can end at any point.
 */
#include "app/window/game_window_action.hpp"

#include <fmt/format.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

#include "app/close/close_flow.hpp"
#include "app/window/game_window.hpp"
#include "app/lifecycle/main_thread.hpp"
#include "app/shell.hpp"
#include "app/close/tray.hpp"
#include "diag/diag.hpp"
#include "instances/settings/app_file.hpp"
#include "launch/spawn.hpp"
#include "process/game_registry.hpp"

namespace quarnel::app {

namespace {

// Guards `waiter`, which is read on the waiting threads and replaced from elsewhere.
std::mutex waiter_mutex;
GameWindowWaiter waiter;
std::atomic<std::size_t> in_flight{0};

// Copies the waiter under the lock and runs it after releasing it, so a long wait does not hold up
// `replace_game_window_waiter`.
void wait_for_window(std::uint32_t pid) {
  GameWindowWaiter current;
  {
    std::lock_guard lock(waiter_mutex);
    current = waiter;
  }
  // Neither path reports how the wait ended: after a timeout the window is still moved, as long as
  // the game is registered as running.
  if (current) return current(pid);
  (void)wait_for_game_window(pid);
}

}  // namespace

GameWindowWaiter replace_game_window_waiter(GameWindowWaiter next) {
  std::lock_guard lock(waiter_mutex);
  // The former waiter goes back to the caller, who can put it in place again.
  return std::exchange(waiter, std::move(next));
}

void apply_game_start_window(core::App& app, const std::string& instance_id,
                             instances::GameStartWindow action) {
  if (!process::games().is_running(instance_id)) return;
  if (auto* flow = shell(app).close_flow; flow && flow->question_open()) {
    diag::write("window: not moving it — a close question is open");
    return;
  }
  Tray* tray = shell(app).tray;
  if (action == instances::GameStartWindow::HideToTray) {
    if (!tray) return diag::write("tray: hide failed: no window to hide");
    if (auto hidden = tray->hide_to_tray(); !hidden)
      diag::write(fmt::format("tray: hide failed: {}", hidden.error().message()));
    return;
  }
  if (action != instances::GameStartWindow::Minimise) return;
  if (!tray || !tray->has_main_window())
    return diag::write("window: minimise skipped — no main window");
  if (auto failed = tray->minimise_main_window())
    diag::write(fmt::format("window: minimise failed — left as it is: {}", *failed));
}

void game_start_window_action(core::App& app, const std::string& instance_id, std::uint32_t pid,
                              bool another_running) {
  auto settings = instances::read_app_json(app.data_root().app_file());
  if (!settings) {
    diag::write(fmt::format("window: game-start action skipped — settings unreadable: {}",
                            settings.error().message()));
    return;
  }
  if (another_running) return;
  const auto action = instances::window_action(settings->general);
  // Without a window (headless) there is nothing to move.
  if (action == instances::GameStartWindow::Keep || !shell(app).ui_poster) return;
  // The wait may take 30 s: never on the thread that started the game.
  ++in_flight;
  // The thread is detached, so `app` must outlive it; the id is copied because the caller's string
  // may be gone by then.
  std::thread([&app, instance_id, pid, action] {
    // Counts down on every way out, the early return included. A posted move may still be waiting
    // for the main loop at that moment.
    struct Done {
      ~Done() { --in_flight; }
    } done;
    wait_for_window(pid);
    if (!process::games().is_running(instance_id)) return;
    run_on_main_thread_logged(
        app, [&app, instance_id, action] { apply_game_start_window(app, instance_id, action); });
  }).detach();
}

std::size_t window_actions_in_flight() { return in_flight.load(); }

void install_launch_window_hooks() {
  launch::set_window_hooks({game_start_window_action, restore_window_after_exit});
}

void restore_window_after_exit(core::App& app) {
  if (!shell(app).ui_poster) return;
  run_on_main_thread_logged(
      app,
      [&app] {
        Tray* tray = shell(app).tray;
        if (!tray) return;
        if (auto restored = tray->restore_from_tray(); !restored)
          diag::write(fmt::format("tray: restore failed: {}", restored.error().message()));
      },
      "tray: run_on_main_thread (restore) failed");
}

}  // namespace quarnel::app
