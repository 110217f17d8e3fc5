#pragma once

#include <glib.h>

#include <functional>

// The GTK main loop as the desktop window's parts reach it.
namespace quarnel::desktop {

// Runs `work` on the UI thread (after `delay_ms` when given); callable from any thread.
void post(std::function<void()> work, guint delay_ms = 0);

}  // namespace quarnel::desktop
