#include "instances/journal/background.hpp"

#include <mutex>
#include <utility>

namespace quarnel::instances {

namespace {

std::mutex& hooks_mutex() {
  static std::mutex m;
  return m;
}
BlockingSubmit& current_submit() {
  static BlockingSubmit submit;
  return submit;
}

thread_local bool t_runtime_thread = false;

void run_guarded(const std::function<void()>& work) {
  try {
    work();
  } catch (...) {
    // Lost bookkeeping is logged where it fails; nothing may reach the recording operation.
  }
}

}  // namespace

BlockingSubmit set_blocking_submit(BlockingSubmit submit) {
  std::lock_guard lock(hooks_mutex());
  std::swap(current_submit(), submit);
  return submit;
}

RuntimeThreadScope::RuntimeThreadScope() : previous_(t_runtime_thread) { t_runtime_thread = true; }
RuntimeThreadScope::~RuntimeThreadScope() { t_runtime_thread = previous_; }

bool on_runtime_thread() { return t_runtime_thread; }

void run_detached(std::function<void()> work) {
  BlockingSubmit submit;
  if (t_runtime_thread) {
    std::lock_guard lock(hooks_mutex());
    submit = current_submit();
  }
  if (!submit) {
    run_guarded(work);
    return;
  }
  try {
    submit([work = std::move(work)] { run_guarded(work); });
  } catch (...) {
    // A pool that refuses work (shutting down) loses the entry like a failed write would.
  }
}

}  // namespace quarnel::instances
