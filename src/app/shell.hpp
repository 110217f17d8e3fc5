#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/intents/intent.hpp"
#include "core/app.hpp"

namespace quarnel::app {

class CloseFlow;
class Tray;
class WindowModes;

// What the window around the page adds to the application: the intent waiting for the page, and
// the close flow, tray and window modes while a window exists (none in the headless mode).
struct Shell {
  PendingIntent pending_intent;
  CloseFlow* close_flow = nullptr;
  Tray* tray = nullptr;
  WindowModes* window_modes = nullptr;
  // Runs a closure on the window's main loop; an error text when it cannot. Empty without a
  // window.
  using UiPoster = std::function<std::optional<std::string>(std::function<void()>)>;
  UiPoster ui_poster;
};

inline Shell& shell(core::App& app) { return app.part<Shell>(); }

}  // namespace quarnel::app
