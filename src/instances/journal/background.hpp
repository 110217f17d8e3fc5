#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "diag/diag.hpp"

// Fire-and-forget bookkeeping (journal entries, task reports) and its launcher-log lines.
// The operation that records never waits for the disk and never fails because of it.
namespace quarnel::instances {

// One line to the launcher log; never fails its caller.
inline void log_line(std::string_view line) { diag::write(line); }

// Hands a piece of work to the runtime's blocking pool without waiting for it.
using BlockingSubmit = std::function<void(std::function<void()> work)>;

// Installed by the asynchronous runtime at start-up; returns the previous one.
BlockingSubmit set_blocking_submit(BlockingSubmit submit);

// Marks the current thread as one of the asynchronous runtime's for the object's lifetime: such
// threads serve commands and must not block on the disk for bookkeeping.
class RuntimeThreadScope {
 public:
  RuntimeThreadScope();
  ~RuntimeThreadScope();
  RuntimeThreadScope(const RuntimeThreadScope&) = delete;
  RuntimeThreadScope& operator=(const RuntimeThreadScope&) = delete;

 private:
  bool previous_;
};

bool on_runtime_thread();

// On a runtime thread with a pool installed: submits `work` and returns at once. Anywhere else
// (start-up, tests, the blocking pool itself) runs it before returning, so it still happens.
// Whatever `work` throws is swallowed: bookkeeping never fails its caller.
void run_detached(std::function<void()> work);

}  // namespace quarnel::instances
