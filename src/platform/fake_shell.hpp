/*
 * A Shell that launches nothing: its overrides pass an action word and the target as text to
 * record, which logs the call and chooses the answer. One mutex guards both the log and the
 * failure text.
 */
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/shell.hpp"

namespace quarnel::platform {

// Records what it was asked to open and answers with `failure` when one is set.
class FakeShell final : public Shell {
 public:
  struct Call {
    std::string action;  // "open", "reveal" or "url"
    std::string target;
    friend bool operator==(const Call&, const Call&) = default;
  };

  ShellResult open_path(const std::filesystem::path& path) override {
    return record("open", path.string());
  }
  ShellResult reveal(const std::filesystem::path& path) override {
    return record("reveal", path.string());
  }
  ShellResult open_url(std::string_view url) override { return record("url", std::string(url)); }

  // Returns a copy, so the caller can inspect it while further calls come in.
  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Applies to every later call until changed; an empty message makes them succeed again.
  void fail_with(std::string message) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(message);
  }

 private:
  ShellResult record(std::string action, std::string target) {
    std::lock_guard lock(mutex_);
    // Logged before the failure check, so calls that fail are listed too.
    calls_.push_back({std::move(action), std::move(target)});
    if (!failure_.empty()) return tl::unexpected(failure_);
    return {};
  }
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  std::string failure_;
};

}  // namespace quarnel::platform
