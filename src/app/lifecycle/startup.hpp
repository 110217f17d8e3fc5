#pragma once

#include <chrono>
#include <functional>
#include <typeindex>
#include <vector>

#include "data_root/location/resolve.hpp"
#include "error/error.hpp"
#include "ipc/event_hub.hpp"

// The one start-up sequence of both modes, after the data root is chosen.
namespace quarnel::app {

// What the desktop mode adds; the headless mode leaves both empty.
struct StartupHooks {
  // Creates the main window; a failure ends start-up.
  std::function<Result<void>()> create_window;
  // Gives the window its icon; an error text is logged.
  std::function<std::optional<std::string>()> set_window_icon;
  // The payload types of every typed event, from the composition layer's table; they can be
  // emitted once start-up has installed them.
  std::vector<std::type_index> event_types;
  // The hub start-up's own events go out on (the recovery's "mods-reconciled"); none in tests.
  ipc::EventHub* events = nullptr;
  // Reads the CurseForge key once, on a thread of its own, before a catalogue request needs it.
  std::function<void()> read_curseforge_key;
};

// What start-up leaves for once the program answers: the start's one "now", shared by the update
// recovery and the trash purge.
struct LaterStartup {
  std::chrono::system_clock::time_point startup_now;
};

// Runs every start-up step a request may depend on, in order; each failing step logs its line and
// start-up goes on. Only a window that cannot be created fails it.
Result<LaterStartup> run_startup(const data_root::StartUp& up, const StartupHooks& hooks);

// The steps that only start background work no request waits for (trash purge, delayed
// clean-ups, the CurseForge key read). Run once the program answers: after the headless URL line,
// before the window's loop; each keeps to a thread of its own.
void run_later_startup(const data_root::StartUp& up, const StartupHooks& hooks,
                       const LaterStartup& later);

}  // namespace quarnel::app
