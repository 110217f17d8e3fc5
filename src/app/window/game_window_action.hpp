#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/app.hpp"
#include "instances/settings/settings.hpp"

// What the launcher window does around a game: it steps aside once the first game shows its
// window, and comes back whenever a game's exit has been handled.
namespace quarnel::app {

// `another_running`: a game was already running before this one, which leaves the window alone.
// The wait for the game's window runs on its own thread; the move itself on the main loop.
void game_start_window_action(core::App& app, const std::string& instance_id, std::uint32_t pid,
                              bool another_running);

// On the main loop: the window action once the game shows, unless the game already ended or a
// close question is open.
void apply_game_start_window(core::App& app, const std::string& instance_id,
                             instances::GameStartWindow action);

// Hands the window's return to the main loop (nothing without a window, as in headless mode).
void restore_window_after_exit(core::App& app);

// The wait for the game's window; tests replace it. Empty: wait on the X display.
using GameWindowWaiter = std::function<void(std::uint32_t pid)>;
GameWindowWaiter replace_game_window_waiter(GameWindowWaiter waiter);

// Window actions that have not finished yet (their wait may still run).
std::size_t window_actions_in_flight();

// Gives the launch its window actions; start-up calls it once.
void install_launch_window_hooks();

}  // namespace quarnel::app
