#pragma once

// Timing our code next to a shell command that does the same work.

#include <chrono>
#include <cstdlib>
#include <string>

namespace quarnel::bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The command's wall time in seconds, or -1 when it fails.
inline double run_shell(const std::string& command) {
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return seconds_since(start);
}

}  // namespace quarnel::bench
