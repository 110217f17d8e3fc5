/*
 * Wraps a closure in a heap object and hands it to the default GLib main context; `run_posted`
 * takes ownership back, so the object is freed after its single run.
 */
#include "desktop/main_loop.hpp"

#include <memory>
#include <utility>

namespace quarnel::desktop {

namespace {

// A closure handed to the GTK main loop.
struct Posted {
  std::function<void()> work;
};

gboolean run_posted(gpointer data) {
  std::unique_ptr<Posted> posted(static_cast<Posted*>(data));
  posted->work();
  return G_SOURCE_REMOVE;
}

}  // namespace

void post(std::function<void()> work, guint delay_ms) {
  auto* posted = new Posted{std::move(work)};
  if (delay_ms == 0) {
    // Runs the closure before returning when the calling thread already owns the default context.
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_posted, posted, nullptr);
  } else {
    g_timeout_add_full(G_PRIORITY_DEFAULT, delay_ms, run_posted, posted, nullptr);
  }
}

}  // namespace quarnel::desktop
