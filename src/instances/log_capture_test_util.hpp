#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "instances/background.hpp"

namespace quarnel::instances {

// Collects this folder's launcher-log lines for one test, then puts the previous sink back.
class LogCapture {
 public:
  LogCapture()
      : previous_(set_log_sink([this](std::string_view line) {
          std::lock_guard lock(m_);
          lines_.emplace_back(line);
        })) {}
  ~LogCapture() { set_log_sink(std::move(previous_)); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(m_);
    return lines_;
  }

 private:
  mutable std::mutex m_;
  std::vector<std::string> lines_;
  LogSink previous_;
};

}  // namespace quarnel::instances
