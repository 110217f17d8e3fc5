#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

namespace quarnel::network {

using GateClock = std::chrono::steady_clock;

struct GateNumbers {
  double capacity;
  double refill_per_sec;
};

// The catalogue APIs that rate-limit clients get their own numbers; every other host gets a
// bucket too large to make anyone wait, which still keeps the queue order and cooldowns.
GateNumbers gate_numbers_for(std::string_view host);

// A one-shot wake-up; one given while nobody waits is kept for the next wait.
class GateWaiter {
 public:
  void wake();
  // False when `stop` was requested.
  bool wait_until(GateClock::time_point deadline, std::stop_token stop);

 private:
  std::mutex mutex_;
  std::condition_variable_any cv_;
  bool woken_ = false;
};

// A token bucket with a cooldown and two queues, shared by all requests to one host.
class HostGate {
 public:
  explicit HostGate(GateNumbers numbers);

 private:
  friend bool gate_wait(HostGate& gate, bool background, std::stop_token stop);
  friend void gate_cooldown(HostGate& gate, GateClock::duration delay);
  friend class GateTicket;

  std::mutex mutex_;
  std::deque<std::shared_ptr<GateWaiter>> foreground_queue_;
  std::deque<std::shared_ptr<GateWaiter>> background_queue_;
  GateClock::time_point last_refill_;
  std::optional<GateClock::time_point> cooldown_until_;
  double tokens_;
  double refill_per_sec_;
  double capacity_;
};

// The gate of `host`, made on first use and kept for the life of the process.
std::shared_ptr<HostGate> gate_for_host(std::string_view host);

// Blocks until the caller may start one attempt, taking one token. Returns false, having left
// its queue and passed the wake-up on, when `stop` is requested while it waits.
bool gate_wait(HostGate& gate, bool background, std::stop_token stop = {});

// Holds every waiter of the gate until now + delay, replacing any earlier cooldown.
void gate_cooldown(HostGate& gate, GateClock::duration delay);

// True (background) unless the calling thread runs inside run_in_foreground. Requests block
// their thread, so the priority belongs to the thread; work handed to another thread starts
// as background.
bool background_priority();

namespace detail {
class ForegroundScope {
 public:
  ForegroundScope();
  ~ForegroundScope();
  ForegroundScope(const ForegroundScope&) = delete;
  ForegroundScope& operator=(const ForegroundScope&) = delete;

 private:
  std::optional<bool> previous_;
};
}  // namespace detail

// Runs a user-facing command's body so its requests go ahead of background traffic.
template <class F>
decltype(auto) run_in_foreground(F&& body) {
  detail::ForegroundScope scope;
  return std::forward<F>(body)();
}

}  // namespace quarnel::network
