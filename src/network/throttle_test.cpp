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
    EXPECT_LT(times[c.requests - 2], 0.1) << "the first requests start at once";
    EXPECT_NEAR(times.back(), c.last_after, 0.08);
  }
}

TEST(Throttle, CooldownHoldsEveryWaiterAndTheLatestOneCounts) {
  HostGate gate(gate_numbers_for("api.curseforge.com"));
  gate_cooldown(gate, 10s);
  gate_cooldown(gate, 300ms);  // a later, shorter cooldown replaces the longer one
  const auto start = Clock::now();
  auto fg = std::async(std::launch::async, [&] { return gate_wait(gate, false), since(start); });
  auto bg = std::async(std::launch::async, [&] { return gate_wait(gate, true), since(start); });
  EXPECT_NEAR(fg.get(), 0.3, 0.1);
  EXPECT_NEAR(bg.get(), 0.3, 0.1);
}

TEST(Throttle, ForegroundGoesFirstAndBackgroundFollowsWhenItsQueueEmpties) {
  HostGate gate({1, 5});  // one token, a new one every 0.2 s
  gate_wait(gate, false);
  const auto start = Clock::now();
  auto bg = std::async(std::launch::async, [&] { return gate_wait(gate, true), since(start); });
  std::this_thread::sleep_for(20ms);
  auto fg = std::async(std::launch::async, [&] { return gate_wait(gate, false), since(start); });
  const double fg_at = fg.get();
  const double bg_at = bg.get();
  EXPECT_NEAR(fg_at, 0.2, 0.08);
  EXPECT_NEAR(bg_at, 0.4, 0.08);
}

TEST(Throttle, AbandonedHeadPassesTheTurnOn) {
  HostGate gate({1, 0.001});  // one token and practically no refill
  gate_cooldown(gate, 200ms);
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
  EXPECT_NEAR(next.get(), 0.2, 0.08);
}

TEST(Throttle, UnlimitedHostsNeverWaitForTokens) {
  HostGate gate(gate_numbers_for("cdn.modrinth.com"));
  const auto times = pass_times(gate, 20);
  EXPECT_LT(times.back(), 0.15);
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
