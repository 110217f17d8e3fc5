/*
 * Paces the start of requests to a host with a token bucket, a cooldown and two queues.
 * gate_for_host hands out one shared gate per host string; gate_wait queues a waiter through
 * GateTicket, then refills the bucket, checks its turn and either takes a token or sleeps and
 * tries again. Leaving a queue wakes the new head, so the turn moves on even when a waiter is
 * stopped. The gate's mutex_ guards its queues, tokens and cooldown and is not held while a waiter
 * sleeps.
 */
#include "network/throttle.hpp"

#include <algorithm>
#include <map>

namespace quarnel::network {

namespace {

thread_local std::optional<bool> t_background;

std::mutex& registry_mutex() {
  static std::mutex m;
  return m;
}

std::map<std::string, std::shared_ptr<HostGate>, std::less<>>& registry() {
  static std::map<std::string, std::shared_ptr<HostGate>, std::less<>> gates;
  return gates;
}

}  // namespace

GateNumbers gate_numbers_for(std::string_view host) {
  if (host == "api.modrinth.com" || host == "api.curseforge.com") return {20, 5};
  if (host == "hangar.papermc.io") return {6, 4};
  return {1e9, 1e9};
}

void GateWaiter::wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  cv_.notify_all();
}

bool GateWaiter::wait_until(GateClock::time_point deadline, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  cv_.wait_until(lock, stop, deadline, [this] { return woken_; });
  // A wake-up and a passed deadline both return true, so the caller has to check its turn again.
  if (stop.stop_requested()) return false;
  woken_ = false;
  return true;
}

HostGate::HostGate(GateNumbers numbers)
    : last_refill_(GateClock::now()),
      tokens_(numbers.capacity),
      refill_per_sec_(numbers.refill_per_sec),
      capacity_(numbers.capacity) {}

std::shared_ptr<HostGate> gate_for_host(std::string_view host) {
  std::lock_guard lock(registry_mutex());
  auto& gates = registry();
  if (auto it = gates.find(host); it != gates.end()) return it->second;
  auto gate = std::make_shared<HostGate>(gate_numbers_for(host));
  gates.emplace(std::string(host), gate);
  return gate;
}

// One queued attempt; leaving happens exactly once, when it passes or is abandoned.
class GateTicket {
 public:
  GateTicket(HostGate& gate, std::shared_ptr<GateWaiter> waiter, bool background)
      : gate_(gate), waiter_(std::move(waiter)), background_(background) {
    std::lock_guard lock(gate_.mutex_);
    (background_ ? gate_.background_queue_ : gate_.foreground_queue_).push_back(waiter_);
  }
  ~GateTicket() { leave(); }
  GateTicket(const GateTicket&) = delete;
  GateTicket& operator=(const GateTicket&) = delete;

  void leave() {
    if (left_) return;
    left_ = true;
    std::shared_ptr<GateWaiter> next;
    {
      std::lock_guard lock(gate_.mutex_);
      auto& queue = background_ ? gate_.background_queue_ : gate_.foreground_queue_;
      if (auto it = std::find(queue.begin(), queue.end(), waiter_); it != queue.end())
        queue.erase(it);
      // The foreground head is chosen first; a background waiter is woken here only when no
      // foreground one is queued.
      if (!gate_.foreground_queue_.empty()) {
        next = gate_.foreground_queue_.front();
      } else if (!gate_.background_queue_.empty()) {
        next = gate_.background_queue_.front();
      }
    }
    // Woken outside the gate's lock; an early wake-up is kept by the waiter.
    if (next) next->wake();
  }

 private:
  HostGate& gate_;
  std::shared_ptr<GateWaiter> waiter_;
  bool background_;
  bool left_ = false;
};

bool gate_wait(HostGate& gate, bool background, std::stop_token stop) {
  auto waiter = std::make_shared<GateWaiter>();
  GateTicket ticket(gate, waiter, background);
  using Seconds = std::chrono::duration<double>;
  while (true) {
    GateClock::time_point deadline;
    {
      std::lock_guard lock(gate.mutex_);
      const auto now = GateClock::now();
      const double elapsed = std::max(0.0, Seconds(now - gate.last_refill_).count());
      if (elapsed > 0) {
        // The cap keeps idle time from saving up more than one full burst: with capacity 6, refill
        // 4 and 5 tokens left, half a second gives min(5 + 2, 6) = 6.
        gate.tokens_ = std::min(gate.tokens_ + elapsed * gate.refill_per_sec_, gate.capacity_);
        gate.last_refill_ = now;
      }
      const bool at_head =
          background ? gate.foreground_queue_.empty() && !gate.background_queue_.empty() &&
                           gate.background_queue_.front() == waiter
                     : !gate.foreground_queue_.empty() && gate.foreground_queue_.front() == waiter;
      const bool cooled = !gate.cooldown_until_ || now >= *gate.cooldown_until_;
      if (at_head && cooled && gate.tokens_ >= 1) {
        gate.tokens_ -= 1;
        // The break also releases the gate's mutex, which ticket.leave() locks again below.
        break;
      }
      std::optional<GateClock::duration> wait;
      if (!cooled) wait = *gate.cooldown_until_ - now;
      if (gate.tokens_ < 1) {
        // The time until one whole token exists: at 0.25 tokens and 4 per second, 0.75 / 4 =
        // 0.1875 s.
        const auto token_wait = std::chrono::duration_cast<GateClock::duration>(
            Seconds((1 - gate.tokens_) / gate.refill_per_sec_));
        // The shorter wait is enough, because the loop checks every condition again after waking.
        wait = wait ? std::min(*wait, token_wait) : token_wait;
      }
      // With no cooldown and a token at hand, only the queue order holds this waiter back; it
      // looks again after 50 ms even if no wake-up comes.
      deadline = now + wait.value_or(std::chrono::milliseconds(50));
    }
    if (!waiter->wait_until(deadline, stop)) return false;
  }
  ticket.leave();
  return true;
}

void gate_cooldown(HostGate& gate, GateClock::duration delay) {
  std::lock_guard lock(gate.mutex_);
  gate.cooldown_until_ = GateClock::now() + delay;
}

bool background_priority() { return t_background.value_or(true); }

namespace detail {
// The previous value is kept so that a nested scope ends in the foreground state of the outer one,
// not in background.
ForegroundScope::ForegroundScope() : previous_(t_background) { t_background = false; }
ForegroundScope::~ForegroundScope() { t_background = previous_; }
}  // namespace detail

}  // namespace quarnel::network
