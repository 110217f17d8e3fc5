#pragma once

#include <glib.h>

#include <functional>
#include <future>

// The GTK main loop as the desktop window's parts reach it.
namespace quarnel::desktop {

// Runs `work` on the UI thread (after `delay_ms` when given); callable from any thread.
void post(std::function<void()> work, guint delay_ms = 0);

// Runs `fn` on the UI thread and waits for its answer; at once when called there.
template <class F>
auto on_ui(F fn) -> decltype(fn()) {
  if (g_main_context_is_owner(g_main_context_default())) return fn();
  std::promise<decltype(fn())> answer;
  post([&] { answer.set_value(fn()); });
  return answer.get_future().get();
}

}  // namespace quarnel::desktop
