#include "network/throttle.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <latch>
#include <thread>
#include <vector>

namespace quarnel::network {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Releases `n` ready waiters at once and returns when each passed, in seconds from the release.
std::vector<double> pass_times(HostGate& gate, int n, bool background = true) {
  std::latch ready(n + 1);
  Clock::time_point start;
  std::vector<std::future<double>> waits;
  for (int i = 0; i < n; ++i) {
    waits.push_back(std::async(std::launch::async, [&] {
      ready.arrive_and_wait();
      gate_wait(gate, background);
      return since(start);
    }));
  }
  start = Clock::now();
  ready.arrive_and_wait();
  std::vector<double> out;
  for (auto& w : waits) out.push_back(w.get());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Throttle, RateLimitedHostsHaveTheirOwnNumbers) {
  struct Case {
    const char* host;
    double capacity;
    double refill;
  } cases[] =
      {
          {"api.modrinth.com", 20, 5},    {"api.curseforge.com", 20, 5},
          {"hangar.papermc.io", 6, 4},    {"cdn.modrinth.com", 1e9, 1e9},
          {"API.MODRINTH.COM", 1e9, 1e9},  // gate keys are already lower case
      };
  for (const auto& c : cases) {
    const auto numbers = gate_numbers_for(c.host);
    EXPECT_EQ(numbers.capacity, c.capacity) << c.host;
    EXPECT_EQ(numbers.refill_per_sec, c.refill) << c.host;
  }
  EXPECT_EQ(gate_for_host("same.example"), gate_for_host("same.example"));
  EXPECT_NE(gate_for_host("same.example"), gate_for_host("other.example"));
}

// Waits are checked from below, where the bucket guarantees them, and against a loose ceiling
// that only a gate that forgets its waiters would cross: a loaded machine may run any thread late.
constexpr double kEarly = 0.03;
constexpr double kNever = 1.5;

TEST(Throttle, BurstBeyondCapacityWaitsForTheRefill) {
  struct Case {
    GateNumbers numbers;
    int requests;
    double last_after;
  } cases[] = {
      {gate_numbers_for("api.modrinth.com"), 21, 0.2},
      {gate_numbers_for("hangar.papermc.io"), 7, 0.25},
  };
  for (const auto& c : cases) {
    HostGate gate(c.numbers);
    const auto times = pass_times(gate, c.requests);
    EXPECT_GE(times.back(), c.last_after - kEarly) << "one request more than the bucket holds";
    EXPECT_LT(times.back(), c.last_after + kNever);
  }
}

TEST(Throttle, CooldownHoldsEveryWaiterAndTheLatestOneCounts) {
  HostGate gate(gate_numbers_for("api.curseforge.com"));
  gate_cooldown(gate, 10s);
  gate_cooldown(gate, 300ms);  // a later, shorter cooldown replaces the longer one
  const auto start = Clock::now();
  auto fg = std::async(std::launch::async, [&] { return gate_wait(gate, false), since(start); });
  auto bg = std::async(std::launch::async, [&] { return gate_wait(gate, true), since(start); });
  for (const double at : {fg.get(), bg.get()}) {
    EXPECT_GE(at, 0.3 - kEarly);
    EXPECT_LT(at, 0.3 + kNever);
  }
}

TEST(Throttle, ForegroundGoesFirstAndBackgroundFollowsWhenItsQueueEmpties) {
  HostGate gate({1, 2});  // one token, a new one every 0.5 s
  gate_wait(gate, false);
  const auto start = Clock::now();
  auto bg = std::async(std::launch::async, [&] { return gate_wait(gate, true), since(start); });
  std::this_thread::sleep_for(20ms);
  auto fg = std::async(std::launch::async, [&] { return gate_wait(gate, false), since(start); });
  const double fg_at = fg.get();
  const double bg_at = bg.get();
  EXPECT_GE(fg_at, 0.5 - kEarly);
  EXPECT_GE(bg_at, fg_at + 0.5 - kEarly) << "the background waiter took the foreground's token";
  EXPECT_LT(bg_at, 1.0 + kNever);
}

TEST(Throttle, AbandonedHeadPassesTheTurnOn) {
  HostGate gate({1, 0.001});  // one token and practically no refill
  gate_cooldown(gate, 1s);
  std::stop_source cancel;
  const auto start = Clock::now();
  auto head =
      std::async(std::launch::async, [&] { return gate_wait(gate, false, cancel.get_token()); });
  std::this_thread::sleep_for(30ms);
  auto next = std::async(std::launch::async, [&] { return gate_wait(gate, false), since(start); });
  std::this_thread::sleep_for(30ms);
  cancel.request_stop();
  EXPECT_FALSE(head.get());
  // The only token was never taken by the abandoned head, so the next waiter gets it.
  const double next_at = next.get();
  EXPECT_GE(next_at, 1.0 - kEarly);
  EXPECT_LT(next_at, 1.0 + kNever);
}

TEST(Throttle, UnlimitedHostsNeverWaitForTokens) {
  HostGate gate(gate_numbers_for("cdn.modrinth.com"));
  // A bucket that made these wait for refills would hold the last one for seconds.
  const auto times = pass_times(gate, 20);
  EXPECT_LT(times.back(), kNever);
}

TEST(Throttle, PriorityBelongsToTheForegroundScope) {
  EXPECT_TRUE(background_priority());
  const bool inside = run_in_foreground([] {
    EXPECT_FALSE(background_priority());
    // Work handed to another thread starts as background.
    EXPECT_TRUE(std::async(std::launch::async, [] { return background_priority(); }).get());
    run_in_foreground([] { EXPECT_FALSE(background_priority()); });
    return background_priority();
  });
  EXPECT_FALSE(inside);
  EXPECT_TRUE(background_priority());
}

}  // namespace
}  // namespace quarnel::network
