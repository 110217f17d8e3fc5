#pragma once

#include <functional>
#include <string_view>

#include "core/app.hpp"

namespace quarnel::app {

// Hands `work` to the window's main loop; when that fails (no window loop, as in the headless
// mode) writes "<failure_line>: <reason>" to the launcher log. True when it was handed over.
bool run_on_main_thread_logged(core::App& app, std::function<void()> work,
                               std::string_view failure_line = "window: run_on_main_thread failed");

}  // namespace quarnel::app
