/*
 * Tests the registry, line watchers, stdin handle, claims and uploads, each on objects of its own
 * instead of the process-wide ones. The pids are plain numbers and no server is launched. Scopes
 * matter throughout: a closing brace is often the step under test, because it destroys the slots
 * or claims whose release is checked on the next line.
 */
#include "servers_runtime/server_registry.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>

namespace quarnel::servers_runtime {
namespace {

using namespace std::chrono_literals;

TEST(ServerRegistry, AStartSlotIsRefusedWhileTheServerRunsOrStarts) {
  ServerRegistry reg;
  {
    auto slot = reg.claim_start_slot("survival");
    ASSERT_TRUE(slot);
    EXPECT_FALSE(reg.claim_start_slot("survival")) << "a second start of the same server";
    // This slot is a temporary, so "creative" is given back at the end of the statement.
    EXPECT_TRUE(reg.claim_start_slot("creative")) << "another server starts freely";
    reg.add_running("survival", 4242);
    EXPECT_TRUE(reg.is_running("survival") && reg.is_starting("survival"))
        << "running and starting overlap: no gap for a server that starts";
  }
  EXPECT_FALSE(reg.is_starting("survival"));
  EXPECT_FALSE(reg.claim_start_slot("survival")) << "it runs";
  EXPECT_FALSE(reg.remove_running_if("survival", 1)) << "an older process's end keeps the entry";
  EXPECT_TRUE(reg.remove_running_if("survival", 4242));
  EXPECT_TRUE(reg.claim_start_slot("survival"));
}

TEST(ServerRegistry, ConcurrentStartsOfOneServerLetExactlyOneThrough) {
  ServerRegistry reg;
  for (int round = 0; round < 50; ++round) {
    std::atomic<int> through{0};
    std::vector<std::thread> threads;
    // Kept outside the threads so that the winner's slot outlives its thread. Each thread writes
    // only its own element, so the vector needs no lock.
    std::vector<std::optional<ServerRegistry::StartSlot>> slots(4);
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        slots[t] = reg.claim_start_slot("s");
        if (slots[t]) {
          ++through;
          reg.add_running("s", 7);
        }
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(through.load(), 1);
    // Both the slot and the running entry must go before the next round, since either one alone
    // would refuse every claim.
    slots.clear();
    reg.remove_running("s");
  }
}

TEST(LineWatchers, EveryWatcherGetsLaterLinesThenTheEnd) {
  ServerRegistry reg;
  // An upper bound for a failing test only: next() returns as soon as there is a line or the end.
  const auto soon = [] { return std::chrono::steady_clock::now() + 5s; };
  auto idle = reg.watch_server_log_line("off");
  EXPECT_TRUE(std::holds_alternative<LineWatcher::Closed>(idle->next(soon())))
      << "a server that does not run gives a closed watcher";

  reg.add_running("on", 10);
  reg.publish_line("on", "before anyone watched");
  auto a = reg.watch_server_log_line("on");
  auto b = reg.watch_server_log_line("on");
  // Nobody reads until the feeder is joined, so the loss is exact: 300 lines into 256 places drops
  // 0 to 43 and leaves 44 to 299.
  std::thread feeder([&] {
    for (int i = 0; i < 300; ++i) reg.publish_line("on", "line " + std::to_string(i));
    reg.clear_line_watchers("on");
  });
  feeder.join();
  for (auto* w : {a.get(), b.get()}) {
    std::vector<std::string> got;
    for (;;) {
      auto next = w->next(soon());
      if (!std::holds_alternative<std::string>(next)) {
        EXPECT_TRUE(std::holds_alternative<LineWatcher::Closed>(next));
        break;
      }
      got.push_back(std::get<std::string>(next));
    }
    ASSERT_EQ(got.size(), kLineWatcherCapacity) << "one that fell behind loses the oldest";
    EXPECT_EQ(got.front(), "line 44");
    EXPECT_EQ(got.back(), "line 299");
    EXPECT_EQ(w->missed(), 300 - kLineWatcherCapacity);
  }
  // clear_line_watchers did not remove "on" from the running servers, so this subscription starts
  // open.
  auto after = reg.watch_server_log_line("on");
  reg.publish_line("on", "x");
  EXPECT_EQ(std::get<std::string>(after->next(soon())), "x") << "a new watcher after a clear";
}

TEST(ServerStdin, WholeLinesWithoutTrailingBlanks) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    // Takes over the pipe's write end and closes it at the end of the block; the test itself
    // closes only the read end.
    ServerStdin in(fds[1]);
    ASSERT_TRUE(in.write_line("say hi  \t"));
    ASSERT_TRUE(in.write_line("list"));
  }
  char buf[64] = {};
  // Both lines, 7 and 5 bytes, already wait in the pipe, so one read gets all 12.
  const ssize_t n = ::read(fds[0], buf, sizeof buf);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), "say hi\nlist\n");
  ::close(fds[0]);
}

TEST(ServerClaims, KindsAndTheirRefusals) {
  ServerClaims claims;
  EXPECT_FALSE(claims.any_active());
  {
    auto w1 = claims.claim_content_write("s");
    auto w2 = claims.claim_content_write("s");
    auto r = claims.claim_tree_read("s");
    ASSERT_TRUE(w1 && w2 && r) << "writers and readers overlap";
    EXPECT_TRUE(claims.content_writes_active("s"));
    // Writers and a reader are both active here, so the error shows which of the two checks comes
    // first.
    auto m = claims.claim_maintenance("s");
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().kind(), error::ErrorKind::ServerContentBusy) << "writers are asked first";
    // The writer count is 2 at this point. This move leaves it at 2 and empties w1; the assignment
    // below brings it to 1.
    ServerClaims::Claim moved = std::move(*w1);
    *w2 = std::move(moved);  // releases w2's own count; w1's now lives in w2
    EXPECT_TRUE(claims.content_writes_active("s"));
  }
  EXPECT_FALSE(claims.any_active()) << "every claim released exactly once";
  {
    auto r = claims.claim_tree_read("s");
    ASSERT_TRUE(r);
    // With no writers left, the same call now gets as far as the reader check.
    EXPECT_EQ(claims.claim_maintenance("s").error().kind(), error::ErrorKind::ServerTreeBusy);
  }
  {
    auto m = claims.claim_maintenance("s");
    ASSERT_TRUE(m);
    EXPECT_TRUE(claims.under_maintenance("s"));
    // The three claim calls share one signature, so one loop covers them, a second maintenance
    // claim included.
    for (auto claim : {&ServerClaims::claim_maintenance, &ServerClaims::claim_content_write,
                       &ServerClaims::claim_tree_read}) {
      auto refused = (claims.*claim)("s");
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error().kind(), error::ErrorKind::ServerMaintenanceInProgress);
    }
    EXPECT_TRUE(claims.claim_content_write("other")) << "other servers are unaffected";
  }
  EXPECT_FALSE(claims.under_maintenance("s"));
  EXPECT_FALSE(claims.any_active());
}

// The returned flags are dropped at once, yet the uploads stay active: the table keeps its own
// share until end() is called.
TEST(Uploads, OnePerServer) {
  Uploads uploads;
  EXPECT_FALSE(uploads.any_active());
  EXPECT_TRUE(uploads.begin("survival"));
  EXPECT_FALSE(uploads.begin("survival"));
  EXPECT_TRUE(uploads.begin("creative"));
  uploads.end("survival");
  EXPECT_TRUE(uploads.any_active());
  uploads.end("creative");
  EXPECT_FALSE(uploads.any_active());
}

}  // namespace
}  // namespace quarnel::servers_runtime
