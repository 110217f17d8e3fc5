#pragma once

#include <chrono>
#include <thread>

namespace quarnel::testing {

// How long a test waits for something that runs on another thread or process. A 2-core machine
// running other suites beside this one may take many times what an idle one does, so it is
// generous: a condition that holds returns at once, and only a real fault waits it out.
inline constexpr std::chrono::seconds kWaitDeadline{60};

// Checks `done` until it holds or the deadline passes; answers whether it held.
template <class Done>
bool wait_until(Done&& done, std::chrono::milliseconds deadline = kWaitDeadline,
                std::chrono::milliseconds every = std::chrono::milliseconds(10)) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(every);
  }
  return true;
}

}  // namespace quarnel::testing
