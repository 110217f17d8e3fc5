#pragma once

#include <functional>
#include <typeindex>
#include <vector>

#include "data_root/resolve.hpp"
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

// Runs every start-up step in order; each failing step logs its line and start-up goes on. Only
// a window that cannot be created fails it.
Result<void> run_startup(const data_root::StartUp& up, const StartupHooks& hooks);

}  // namespace quarnel::app
