#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "diag/diag.hpp"

namespace quarnel::diag {

// Collects the launcher-log lines written while it lives, then puts the previous observer back.
class LogCapture {
 public:
  LogCapture()
      : previous_(set_observer([this](std::string_view line) {
          std::lock_guard lock(m_);
          lines_.emplace_back(line);
        })) {}
  ~LogCapture() { set_observer(std::move(previous_)); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(m_);
    return lines_;
  }

 private:
  mutable std::mutex m_;
  std::vector<std::string> lines_;
  Observer previous_;
};

}  // namespace quarnel::diag
