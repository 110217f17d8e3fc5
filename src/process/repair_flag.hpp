#pragma once

#include <atomic>

namespace quarnel::process {

// Set while a file repair of any instance runs (at most one in the whole program); the
// instance-folder rename refuses while it is set.
inline std::atomic<bool>& repair_in_progress() {
  static std::atomic<bool> flag{false};
  return flag;
}

}  // namespace quarnel::process
