/*
 * Lets a test change or remove an environment variable and puts the earlier state back when the
 * scope ends.
 */
#pragma once

// Helpers shared by the network tests.

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "diag/log_capture.hpp"
#include "network/log.hpp"

namespace quarnel::network::test {

// Sets an environment variable for the object's lifetime.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    // The old value is copied before the change, since setenv may invalidate the pointer from
    // getenv. No old value leaves old_ empty, so the destructor unsets the name.
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value) {
      setenv(name_.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

using diag::LogCapture;

}  // namespace quarnel::network::test
