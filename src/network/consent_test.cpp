/*
 * Checks the consent rules with real sockets: which switch lets a dial through, how a settings
 * error travels, how the permit limit blocks, and what failed dials report. The permit semaphore
 * is process-wide, so the tests that dial share it. Three of them end by checking that all 4
 * permits are back, since one left behind would leave fewer for the next test.
 */
#include "network/consent.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace quarnel::network {
namespace {

using namespace std::chrono_literals;

ConsentSettings fixed(ConsentSwitches switches) {
  return [switches] { return Result<ConsentSwitches>(switches); };
}

// A listening socket on 127.0.0.1; connections complete in the kernel backlog.
struct Listener {
  int fd = -1;
  std::uint16_t port = 0;
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in addr is still 0, which lets the kernel pick a free one; getsockname below reads
    // back its choice, in network byte order.
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd, 16);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  ~Listener() { close(fd); }
};

// Success gives an empty string, so error() is not called on a result that holds a stream.
std::string error_tag(const Result<ConsentedStream>& r) {
  return r ? "" : std::string(r.error().tag());
}

TEST(Consent, SwitchesDecideBeforeAnythingIsSent) {
  Listener listener;
  struct Case {
    ConsentSwitches switches;
    ConsentChannel channel;
    bool dial_ok;
  } cases[] = {
      {{}, ConsentChannel::ServerPing, true},  // missing field: pings allowed
      {{.allow_server_ping = false}, ConsentChannel::ServerPing, false},
      {{}, ConsentChannel::AiTranslation, false},  // missing field: AI refused
      {{.allow_ai_translation = true}, ConsentChannel::AiTranslation, true},
  };
  for (const auto& c : cases) {
    // The stream is destroyed at the end of each pass, so its permit is back before the next case.
    auto stream = consented_dial(fixed(c.switches), c.channel, "127.0.0.1", listener.port);
    EXPECT_EQ(stream.has_value(), c.dial_ok);
    if (!c.dial_ok) {
      const auto* disabled = stream.error().get<error::variants::ConsentedChannelDisabled>();
      ASSERT_NE(disabled, nullptr);
      EXPECT_EQ(disabled->channel, channel_id(c.channel));
    }
  }
  EXPECT_EQ(consented_dial_permits().available(), 4);
}

TEST(Consent, AiTokenFollowsItsSwitchAndSettingsErrorsPassThrough) {
  EXPECT_FALSE(ai_translation_consent(fixed({})));
  EXPECT_EQ(ai_translation_consent(fixed({})).error().message(),
            "Consented channel 'ai_translation' is turned off in settings");
  EXPECT_TRUE(ai_translation_consent(fixed({.allow_ai_translation = true})));

  ConsentSettings broken = [] {
    return Result<ConsentSwitches>(
        error::fail(error::variants::Io{.path = "<app_file>", .details = "gone"}));
  };
  EXPECT_EQ(std::string(ai_translation_consent(broken).error().tag()), "io");
  // The settings error ends the dial before it takes a permit or connects, so nothing needs to
  // listen on port 1.
  EXPECT_EQ(error_tag(consented_dial(broken, ConsentChannel::ServerPing, "127.0.0.1", 1)), "io");
}

TEST(Consent, FifthDialWaitsForAPermit) {
  Listener listener;
  std::vector<ConsentedStream> open;
  for (int i = 0; i < 4; ++i) {
    auto s = consented_dial(fixed({}), ConsentChannel::ServerPing, "127.0.0.1", listener.port);
    ASSERT_TRUE(s);
    open.push_back(std::move(*s));
  }
  // Runs on its own thread because acquire blocks until a permit is free, and here that happens
  // only when this thread drops a stream.
  auto fifth = std::async(std::launch::async, [&] {
    return consented_dial(fixed({}), ConsentChannel::ServerPing, "127.0.0.1", listener.port);
  });
  EXPECT_EQ(fifth.wait_for(200ms), std::future_status::timeout);
  open.pop_back();
  ASSERT_EQ(fifth.wait_for(2s), std::future_status::ready);
  // The stream from get() is a temporary and returns its permit at the end of this statement;
  // clearing the other three then brings the count to 4.
  EXPECT_TRUE(fifth.get());
  open.clear();
  EXPECT_EQ(consented_dial_permits().available(), 4);
}

TEST(Consent, FailedConnectionsGiveTheirPermitBack) {
  int closed_port;
  {
    // Closing the listener at the end of this block leaves a port number on which nothing listens,
    // so the dial is refused.
    Listener gone;
    closed_port = gone.port;
  }
  auto refused = consented_dial(fixed({}), ConsentChannel::ServerPing, "127.0.0.1",
                                static_cast<std::uint16_t>(closed_port));
  ASSERT_FALSE(refused);
  const auto* io = refused.error().get<error::variants::Io>();
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->path, "<consented-dial>");
  EXPECT_NE(io->details.find("refused"), std::string::npos) << io->details;

  // 192.0.2.0/24 is reserved for documentation and never answers; a short limit keeps this quick.
  const auto start = std::chrono::steady_clock::now();
  auto silent = consented_dial(fixed({}), ConsentChannel::ServerPing, "192.0.2.1", 25565, 300ms);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(silent);
  const auto* timeout = silent.error().get<error::variants::Io>();
  ASSERT_NE(timeout, nullptr);
  EXPECT_EQ(timeout->path, "<consented-dial>");
  // Either the limit passed, or the sandbox has no route at all; both are refusals in time.
  EXPECT_LT(took, 2s);
  // Both dials took a permit before failing; had neither given it back, the count would be 2.
  EXPECT_EQ(consented_dial_permits().available(), 4);
}

}  // namespace
}  // namespace quarnel::network
