#pragma once

#include <atomic>
#include <optional>
#include <utility>

namespace quarnel::process {

// Held for the whole of one datapack update, in the whole program. Launches only read it and
// refuse while it is held; a second update is refused while one runs.
class DatapackUpdateGuard {
 public:
  DatapackUpdateGuard(DatapackUpdateGuard&& other) noexcept : held_(std::exchange(other.held_, false)) {}
  DatapackUpdateGuard(const DatapackUpdateGuard&) = delete;
  DatapackUpdateGuard& operator=(const DatapackUpdateGuard&) = delete;
  DatapackUpdateGuard& operator=(DatapackUpdateGuard&&) = delete;
  ~DatapackUpdateGuard() {
    if (held_) flag().store(false);
  }

  // Sets the flag only when it is clear; none while another update holds it.
  static std::optional<DatapackUpdateGuard> try_acquire() {
    bool clear = false;
    if (!flag().compare_exchange_strong(clear, true)) return std::nullopt;
    return DatapackUpdateGuard();
  }
  static bool is_held() { return flag().load(); }

 private:
  DatapackUpdateGuard() = default;
  static std::atomic<bool>& flag() {
    static std::atomic<bool> value{false};
    return value;
  }
  bool held_ = true;
};

}  // namespace quarnel::process
