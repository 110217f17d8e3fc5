/*
 * Runs whole pings over loopback against a StatusServer whose replies each test scripts, and
 * checks three things besides the outcome: the log line, the number of connections the server
 * accepted and the dial permits left. The helpers build a consent setting, count the log line and
 * pick the Online value out of a result. Timing is tested with slow replies and short limits, so
 * some tests really wait.
 */
#include "servers/ping/ping.hpp"

#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "diag/log_capture.hpp"
#include "support/status_server.hpp"

namespace quarnel::servers {
namespace {

using namespace std::chrono_literals;
using testing::StatusServer;

// Must match the text ping_server_status logs word for word, as no_status_lines compares whole
// lines.
constexpr std::string_view kNoStatus = "slp: no usable status response from a saved server";

network::ConsentSettings consent(bool allow_server_ping) {
  return [allow_server_ping] {
    return Result<network::ConsentSwitches>(
        network::ConsentSwitches{.allow_server_ping = allow_server_ping});
  };
}

int no_status_lines(const diag::LogCapture& log) {
  int n = 0;
  for (const auto& line : log.lines()) n += line == kNoStatus;
  return n;
}

// Null for an error as well as for NoAnswer. The pointer leads into `r`, so with a temporary
// result it is good for a null check and nothing more.
const ServerPingOutcome::Online* online(const Result<ServerPingOutcome>& r) {
  return r ? std::get_if<ServerPingOutcome::Online>(&r->value) : nullptr;
}

TEST(Ping, ReadingRulesAgainstARealServer) {
  StatusServer server;
  const std::string status = StatusServer::status_frame(
      R"({"version": {"name": "1.21.4", "protocol": 769}, "players": {"online": 3, "max": 20},)"
      R"( "description": {"text": "Hi"}, "favicon": "data:image/png;base64,iVBORw=="})");
  // Frame length 5, packet id 0, text length 3, then a quote, C3 and a quote. C3 opens a two-byte
  // sequence that the quote cannot complete. The size is given because the literal holds a zero
  // byte.
  const std::string utf8_bad = std::string("\x05\x00\x03\"\xC3\"", 6);
  struct Row {
    const char* what;
    StatusServer::Reply reply;
    std::chrono::milliseconds limit;
    bool answers;
  };
  // The raw replies sit just past a rule. 81 80 10 reads as 1 + (16 << 14) = 262,145, one byte
  // over the frame limit; in FF FF FF FF FF 01 the fifth byte still asks for more, so the reader
  // stops there. At 25 ms a byte, the slow drip gets about a dozen bytes out in 300 ms, far short
  // of the frame.
  const Row rows[] = {
      {"status", {.bytes = status}, 5s, true},
      {"empty object, bytes after it",
       {.bytes = StatusServer::status_frame("{}") + "more"},
       5s,
       true},
      {"empty frame", {.bytes = std::string("\x00", 1)}, 5s, false},
      {"frame over 262,144 bytes", {.bytes = "\x81\x80\x10" + std::string(64, 'x')}, 5s, false},
      {"length never ends", {.bytes = "\xFF\xFF\xFF\xFF\xFF\x01"}, 5s, false},
      {"packet id 1", {.bytes = "\x04\x01\x02{}"}, 5s, false},
      {"text not UTF-8", {.bytes = utf8_bad}, 5s, false},
      {"not JSON", {.bytes = StatusServer::status_frame("{\"players\":")}, 5s, false},
      {"not an object", {.bytes = StatusServer::status_frame("[]")}, 5s, false},
      {"hangs up inside the frame", {.bytes = status.substr(0, 30), .hang_up = true}, 5s, false},
      {"hangs up at once", {.hang_up = true}, 5s, false},
      {"silence", {.silent = true}, 300ms, false},
      // Every byte comes well within the limit; the whole reply does not.
      {"slow drip", {.bytes = status, .drip = 25ms}, 300ms, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    server.reply(row.reply);
    // A fresh capture for each row, so the count below belongs to this ping alone.
    diag::LogCapture log;
    const auto before = server.accepted();
    const auto outcome =
        ping_server_status(consent(true), "127.0.0.1", server.port(), {.exchange = row.limit});
    // A bad reply is still a successful Result holding NoAnswer; an error here would mean the
    // consent check failed.
    ASSERT_TRUE(outcome) << outcome.error().message();
    EXPECT_EQ(online(outcome) != nullptr, row.answers);
    EXPECT_EQ(no_status_lines(log), row.answers ? 0 : 1);
    // Exactly one more connection: a ping that gets no usable answer does not dial again.
    EXPECT_EQ(server.accepted(), before + 1);
    const auto request = server.requests().back();
    EXPECT_TRUE(request.status_request);
    EXPECT_EQ(request.protocol, -1);
    EXPECT_EQ(request.host, "127.0.0.1");
    EXPECT_EQ(request.port, server.port());
    EXPECT_EQ(request.next_state, 1);
  }

  server.reply({.bytes = status});
  auto first = ping_server_status(consent(true), "127.0.0.1", server.port());
  ASSERT_NE(online(first), nullptr);
  auto got = *online(first);
  // The latency differs from run to run, so it is zeroed before the whole value is compared.
  got.latency_ms = 0;
  EXPECT_EQ(got, (ServerPingOutcome::Online{.players_online = 3,
                                            .players_max = 20,
                                            .version_name = "1.21.4",
                                            .motd = "Hi",
                                            .motd_json = R"({"text":"Hi"})",
                                            .favicon = "data:image/png;base64,iVBORw=="}));
  EXPECT_EQ(util::dump_compact(ipc::to_wire(ServerPingOutcome{ServerPingOutcome::NoAnswer{}})),
            R"({"kind":"no_answer"})");
  // Unset fields are written as null, not left out.
  EXPECT_EQ(util::dump_compact(ipc::to_wire(ServerPingOutcome{ServerPingOutcome::Online{}})),
            R"({"kind":"online","players_online":null,"players_max":null,"version_name":null,)"
            R"("motd":null,"motd_json":null,"favicon":null,"latency_ms":0})");
}

TEST(Ping, LatencyRunsFromTheRequestToTheWholeReply) {
  StatusServer server;
  // Length 04, packet id 00, text length 02 and the two braces.
  const std::string reply = StatusServer::status_frame("{}");  // 5 bytes
  server.reply({.bytes = reply, .drip = 40ms});
  const auto outcome = ping_server_status(consent(true), "127.0.0.1", server.port());
  ASSERT_NE(online(outcome), nullptr);
  // Five bytes at 40 ms each take at least 200 ms, so a clock stopped at the first byte would
  // fail. There is no upper bound, which would depend on the load of the machine.
  EXPECT_GE(online(outcome)->latency_ms, 5u * 40u);
}

TEST(Ping, DialFailuresAreQuietAndConsentOffOpensNoConnection) {
  StatusServer server;
  server.reply_status("{}");
  diag::LogCapture log;

  const auto off = ping_server_status(consent(false), "127.0.0.1", server.port());
  ASSERT_FALSE(off);
  const auto* disabled = off.error().get<error::variants::ConsentedChannelDisabled>();
  ASSERT_NE(disabled, nullptr);
  EXPECT_EQ(disabled->channel, "server_ping");
  EXPECT_EQ(off.error().message(), "Consented channel 'server_ping' is turned off in settings");

  const network::ConsentSettings unreadable = [] {
    return Result<network::ConsentSwitches>(
        error::fail(error::variants::Io{.path = "app.json", .details = "gone"}));
  };
  // The settings error is not ConsentedChannelDisabled, so it becomes NoAnswer instead of reaching
  // the caller.
  const auto broken = ping_server_status(unreadable, "127.0.0.1", server.port());
  ASSERT_TRUE(broken);
  EXPECT_TRUE(std::holds_alternative<ServerPingOutcome::NoAnswer>(broken->value));

  // Connections are accepted in order: had either call above dialled, this one would be second.
  ASSERT_NE(online(ping_server_status(consent(true), "127.0.0.1", server.port())), nullptr);
  EXPECT_EQ(server.accepted(), 1);

  std::uint16_t closed_port = 0;
  {
    // The server lives just long enough to lend its port number; after the block the dial to that
    // port is expected to fail.
    StatusServer gone;
    closed_port = gone.port();
  }
  const auto refused = ping_server_status(consent(true), "127.0.0.1", closed_port);
  ASSERT_TRUE(refused);
  EXPECT_TRUE(std::holds_alternative<ServerPingOutcome::NoAnswer>(refused->value));
  // The capture has been open since the start, so this covers the disabled, unreadable, answered
  // and refused pings together.
  EXPECT_EQ(no_status_lines(log), 0);
}

TEST(Ping, FivePingsFourAtOnce) {
  StatusServer server;
  server.reply_status("{}");
  server.hold();
  // Declared after the server, so it is destroyed first: if an assertion leaves the test early,
  // the futures wait for their pings while the server they use still exists.
  std::vector<std::future<Result<ServerPingOutcome>>> pings;
  for (int i = 0; i < 5; ++i) {
    pings.push_back(std::async(std::launch::async, [&] {
      return ping_server_status(consent(true), "127.0.0.1", server.port());
    }));
  }
  ASSERT_TRUE(server.wait_open(4, 5s));
  // The fifth waits for a permit, not for the server: it has not connected.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(server.accepted(), 4);
  // Letting one ping finish gives back its permit, and the fifth can then connect.
  server.release(1);
  ASSERT_TRUE(server.wait_accepted(5, 5s));
  server.release_all();
  for (auto& ping : pings) EXPECT_NE(online(ping.get()), nullptr);
  // get() returns after its ping has returned and dropped its stream, so the permits are all back
  // by now.
  EXPECT_EQ(network::consented_dial_permits().available(), 4);
}

}  // namespace
}  // namespace quarnel::servers
