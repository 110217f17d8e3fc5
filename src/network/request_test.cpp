// The gated request path against fixture servers on 127.0.0.1.
#include "network/request.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "network/allowlist.hpp"
#include "network/errors.hpp"
#include "network/response.hpp"
#include "network/test_support.hpp"
#include "support/http_fixture.hpp"
#include "support/wait_until.hpp"

namespace quarnel::network {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using quarnel::testing::HttpFixture;
using test::LogCapture;
using test::ScopedEnv;

// A std::string, not a char pointer, so that a string literal can be joined to it with +.
const std::string kDash = " \u2014 ";

double seconds_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// A wait can't end early, but a loaded machine may end it late; only a wait forgotten fails.
void expect_waited_about(double seconds, double expected) {
  // For an expected 1.0 s this accepts 0.9 s up to just under 2.5 s. A 2 s wait passes as well, so
  // a test that must tell the two apart also has to compare the delay in the log line.
  EXPECT_GE(seconds, expected - 0.1);
  EXPECT_LT(seconds, expected + 1.5);
}

// An error of another type comes back as text with its tag, so a failed comparison shows what
// arrived instead of dereferencing null.
std::string failure_kind(const Error& e) {
  const auto* n = e.get<error::variants::Network>();
  return n ? failure_log_name(n->failure) : "not a network error: " + std::string(e.tag());
}

// Port 0 in the zeroed address lets the system pick a free port, and getsockname reads back which
// one. The socket never listens and is closed at once, so a connection to that port is refused.
int closed_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// The fixture's address is allowed for the test's lifetime.
class RequestTest : public ::testing::Test {
 protected:
  HttpFixture fixture;
  ScopedEnv allow{kExtraAllowedHostsVar, std::string("127.0.0.1")};
  // Removes a host map inherited from the environment, which could otherwise send requests
  // somewhere other than the fixture.
  ScopedEnv no_map{kTestHostMapVar, std::nullopt};

  // Answers the n-th request to `path` with the n-th step (the last one repeats), recording
  // when each arrived.
  struct Step {
    int status;
    httplib::Headers headers;
    std::string body = "";
  };
  std::shared_ptr<std::vector<Clock::time_point>> script(const std::string& path,
                                                         std::vector<Step> steps,
                                                         const std::string& method = "GET") {
    // Shared ownership, because the handler runs on after script() returns and the test reads the
    // same vector. Read it only once the requests in question have finished, since the mutex stays
    // inside the handler.
    auto arrivals = std::make_shared<std::vector<Clock::time_point>>();
    auto mutex = std::make_shared<std::mutex>();
    fixture.on(method, path, [=](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(*mutex);
      // The count is read before this arrival is added, so it is the index of the current request:
      // with two steps, requests 0, 1 and 2 get steps 0, 1 and 1. steps must not be empty, or
      // size() - 1 wraps.
      const auto& step = steps[std::min(arrivals->size(), steps.size() - 1)];
      arrivals->push_back(Clock::now());
      res.status = step.status;
      for (const auto& [k, v] : step.headers) res.set_header(k, v);
      res.set_content(step.body, "text/plain");
    });
    return arrivals;
  }
};

// The pairs that share a code or an errno pin the order of the rules. A failed connect is Timeout
// with ETIMEDOUT but Unreachable with ECONNREFUSED, and ECONNRESET is Interrupted on a receive
// error but Tls when the handshake failed.
TEST(NetworkErrors, TransportFailuresAreClassifiedInRuleOrder) {
  struct Case {
    int code;
    int os_errno;
    const char* kind;
  } cases[] = {
      {CURLE_OPERATION_TIMEDOUT, 0, "Timeout"},
      {CURLE_COULDNT_CONNECT, ETIMEDOUT, "Timeout"},
      {CURLE_COULDNT_RESOLVE_HOST, 0, "Unreachable"},
      {CURLE_COULDNT_CONNECT, ECONNREFUSED, "Unreachable"},
      {CURLE_PEER_FAILED_VERIFICATION, 0, "Tls"},
      {CURLE_SSL_CONNECT_ERROR, ECONNRESET, "Tls"},
      {CURLE_PARTIAL_FILE, 0, "Interrupted"},
      {CURLE_RECV_ERROR, ECONNRESET, "Interrupted"},
      {CURLE_GOT_NOTHING, 0, "Interrupted"},
      {CURLE_WRITE_ERROR, EPIPE, "Interrupted"},
      {CURLE_URL_MALFORMAT, 0, "Other"},
      {CURLE_BAD_FUNCTION_ARGUMENT, 0, "Other"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure_log_name(classify_transport(transport_error(c.code, "", c.os_errno))), c.kind)
        << "curl code " << c.code;
  }
}

// Only neighbouring repeats are merged: "a", "b", "a" keeps both of its "a" entries.
TEST(NetworkErrors, DetailsJoinTheChainWithoutRepeats) {
  EXPECT_EQ(chain_details({"outer", "middle", "middle", "inner"}), "outer: middle: inner");
  EXPECT_EQ(chain_details({"same", "same"}), "same");
  EXPECT_EQ(chain_details({"a", "b", "a"}), "a: b: a");
  EXPECT_EQ(chain_details({}), "");
}

// The builders log as they create the error, so the capture has to exist first and the lines
// follow the order of the calls.
TEST(NetworkErrors, EachBuilderWritesOneLine) {
  LogCapture log;
  auto transport = network_error_from_transport(
      "mods", "GET", "http://h/x",
      TransportError{CURLE_COULDNT_CONNECT, {"Couldn't connect", "refused"}, 0});
  auto bad = bad_response_error("jre", "http://h/y", "parse: oops");
  auto message =
      network_error_from_message("mods", "http://h/z", "retry loop exhausted without a response");
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                "network: mods GET http://h/x" + kDash + "Unreachable: Couldn't connect: refused",
                "network: jre http://h/y" + kDash + "unreadable answer: parse: oops",
                "network: mods http://h/z" + kDash + "retry loop exhausted without a response",
            }));
  // The message for the user leaves out the label and the failure kind, which appear only in the
  // log line.
  EXPECT_EQ(transport.message(), "Network error fetching http://h/x: Couldn't connect: refused");
  EXPECT_EQ(failure_kind(bad), "BadResponse");
  EXPECT_EQ(failure_kind(message), "Other");
  EXPECT_EQ(failure_log_name({error::NetworkFailure::HttpStatus{404}}),
            "HttpStatus { status: 404 }");
}

// Covers three outcomes: a usable header, a fall to the second header, and the fallback by
// attempt. Zero is a usable value, so "0" on attempt 1 gives 0 and not the fallback's 2. Attempt 5
// gives 1 << 5 = 32, while attempt 10 is held at 1 << 6 = 64 and then capped to 60.
TEST(RetryDelay, HeaderFormsAndFallback) {
  struct Case {
    httplib::Headers headers;
    std::uint32_t attempt;
    long secs;
  } cases[] = {
      {{{"Retry-After", "7"}}, 0, 7},
      {{{"retry-after", " +5\t"}}, 2, 5},
      {{{"Retry-After", "120"}}, 0, 60},
      {{{"Retry-After", "0"}}, 1, 0},
      {{{"X-RateLimit-Reset", "3"}}, 0, 3},
      {{{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}, {"X-RateLimit-Reset", "9"}}, 0, 9},
      {{{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}}, 0, 1},
      {{{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}}, 1, 2},
      {{{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}}, 2, 4},
      {{{"Retry-After", "1.5"}}, 0, 1},
      {{{"Retry-After", "-3"}}, 1, 2},
      {{{"Retry-After", ""}}, 0, 1},
      {{{"Retry-After", "99999999999999999999999"}}, 0, 1},
      {{{"Retry-After", "5\x01"}}, 0, 1},
      {{}, 10, 60},
      {{}, 5, 32},
  };
  for (const auto& c : cases) {
    ResponseHead head;
    for (const auto& [k, v] : c.headers) {
      // retry_delay asks for lower-case names, and this head is built by hand, so the names are
      // lowered here.
      std::string lower = k;
      for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      head.headers.emplace_back(lower, v);
    }
    EXPECT_EQ(retry_delay(head, c.attempt).count(), c.secs)
        << (c.headers.empty() ? "" : c.headers.begin()->second) << " attempt " << c.attempt;
  }
}

// An HTTP status is a result and not an error, so even the 500 passes ASSERT_TRUE. A 404 is an
// expected answer and leaves no log line, and a 503 is not retried although it is often temporary.
TEST_F(RequestTest, StatusesComeBackAndOnlyUnexpectedOnesAreLogged) {
  fixture.serve_text("/ok", "hello");
  fixture.serve_text("/gone", "none", "text/plain", 404);
  fixture.serve_text("/busy", "later", "text/plain", 503);
  fixture.serve_text("/boom", "oops", "text/plain", 500);
  struct Case {
    const char* path;
    std::uint16_t status;
    const char* body;
    bool logged;
  } cases[] = {
      {"/ok", 200, "hello", false},
      {"/gone", 404, "none", false},
      {"/busy", 503, "later", true},
      {"/boom", 500, "oops", true},
  };
  for (const auto& c : cases) {
    // Created anew for each case, so that lines from an earlier path cannot satisfy or spoil the
    // comparison.
    LogCapture log;
    auto r = network_get(fixture.url(c.path), {}, "mods");
    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->body, c.body);
    EXPECT_EQ(fixture.request_count(c.path), 1u) << "no retry of " << c.path;
    std::vector<std::string> expected;
    if (c.logged)
      expected.push_back(
          fmt::format("network: mods GET {}{}HTTP {}", fixture.url(c.path), kDash, c.status));
    EXPECT_EQ(log.lines(), expected);
  }
}

TEST_F(RequestTest, SendsTheUserAgentAndTheCallersHeadersOnly) {
  fixture.on("POST", "/echo", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("ok", "text/plain");
  });
  auto r = network_post(fixture.url("/echo"),
                        {{"x-one", "1"}, {"content-type", "application/json"}, {"x-one", "2"}},
                        R"({"a":1})", "mods");
  ASSERT_TRUE(r);
  const auto seen = fixture.requests().back();
  EXPECT_EQ(seen.header("User-Agent"), user_agent());
  EXPECT_TRUE(user_agent().starts_with("Quarnel/"));
  EXPECT_TRUE(user_agent().ends_with("/quarnel-mc/quarnel)"));
  EXPECT_EQ(seen.body, R"({"a":1})");
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
  // Both values arrive: a repeated header name is passed on as given, not merged or overwritten.
  EXPECT_EQ(seen.headers.count("x-one"), 2u);

  // The path has only a POST handler, which does not matter here: whatever the status, an answer
  // counts as success. The check is that a GET without a body carries no Content-Type.
  ASSERT_TRUE(network_get(fixture.url("/echo"), {}, "mods"));
  EXPECT_EQ(fixture.requests().back().headers.count("Content-Type"), 0u);
}

TEST_F(RequestTest, BodiesWithoutContentLengthArriveWhole) {
  std::string body(300000, 'z');
  // The body is captured by value in both lambdas because the provider still runs after the
  // handler has returned. 300000 bytes leave in 74 pieces, 73 of 4096 and a last one of 992, and
  // the client has to join them without knowing the length beforehand.
  fixture.on("GET", "/chunked", [body](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider(
        "text/plain", [body](std::size_t offset, httplib::DataSink& sink) {
          if (offset < body.size()) {
            sink.write(body.data() + offset, std::min<std::size_t>(4096, body.size() - offset));
          } else {
            sink.done();
          }
          return true;
        });
  });
  auto r = network_get(fixture.url("/chunked"), {}, "mods");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, body);
}

TEST_F(RequestTest, TooManyRequestsIsRetriedAfterEachHeaderForm) {
  // Date-form retry-after falls back to 1 s on the first attempt; the reset header's 1 s next.
  auto arrivals = script("/limited", {{429, {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}}},
                                      {429, {{"X-RateLimit-Reset", "1"}}},
                                      {200, {}, "done"}});
  LogCapture log;
  auto r = network_get(fixture.url("/limited"), {}, "mods");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "done");
  ASSERT_EQ(arrivals->size(), 3u);
  for (int i : {0, 1})
    expect_waited_about(seconds_between((*arrivals)[i], (*arrivals)[i + 1]), 1.0);
  // This comparison proves that the reset header was used on the second attempt. Had it been
  // ignored, the fallback would have waited 2 s, which the loose timing check above accepts but
  // the logged "1s" does not.
  const std::string retry =
      fmt::format("network: mods GET {}{}HTTP 429, retry in 1s", fixture.url("/limited"), kDash);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{retry, retry}));
}

// Attempts 0 to 2 are retried and attempt 3 is handed back with its body, which makes four
// arrivals. The first three lines name the retry delay and the last one is the plain status line.
// A Retry-After of 0 spares the test any real pause.
TEST_F(RequestTest, FourthTooManyRequestsIsReturned) {
  auto arrivals = script("/always", {{429, {{"Retry-After", "0"}}, "slow down"}});
  LogCapture log;
  auto r = network_get(fixture.url("/always"), {}, "mods");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 429);
  EXPECT_EQ(r->body, "slow down");
  EXPECT_EQ(arrivals->size(), 4u);
  const std::string url = fixture.url("/always");
  const std::string retry = "network: mods GET " + url + kDash + "HTTP 429, retry in 0s";
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{retry, retry, retry,
                                      "network: mods GET " + url + kDash + "HTTP 429"}));
}

// A string body can be copied, so the template survives the first attempt and the retry sends the
// same payload. A streamed body can be read only once, so the request is used up on the first
// attempt and its 429 becomes the answer.
TEST_F(RequestTest, PostBodiesAreRetriedOnlyWhenTheyCanBeCopied) {
  auto arrivals = script("/post", {{429, {{"Retry-After", "0"}}}, {200, {}, "ok"}}, "POST");
  auto copied = network_post(fixture.url("/post"), {}, "payload", "mods");
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->status, 200);
  auto seen = fixture.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].body, "payload");
  EXPECT_EQ(seen[1].body, "payload");

  auto once = script("/once", {{429, {{"Retry-After", "0"}}}, {200, {}, "ok"}}, "POST");
  // Shared, so that every copy of the callback sees the same flag and the stream is produced once,
  // whichever copy is called.
  auto sent = std::make_shared<bool>(false);
  Request streamed{.method = "POST", .url = fixture.url("/once")};
  streamed.body_stream = [sent](char* buffer, std::size_t size) -> std::size_t {
    if (*sent || size < 6) return 0;
    *sent = true;
    std::memcpy(buffer, "stream", 6);
    return 6;
  };
  LogCapture log;
  auto r = send_gated(shared_client(), std::move(streamed), "mods");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 429);
  // The second step, a 200, is never reached. The log line below lacks "retry in", which also
  // shows that no retry was planned.
  EXPECT_EQ(once->size(), 1u);
  EXPECT_EQ(fixture.requests().back().body, "stream");
  EXPECT_EQ(log.lines(), std::vector<std::string>{"network: mods POST " + fixture.url("/once") +
                                                  kDash + "HTTP 429"});
}

TEST_F(RequestTest, TotalTimeoutAppliesToEachAttempt) {
  // Each answer takes 250 ms: the pair exceeds the 400 ms limit, each alone does not.
  std::atomic<int> n{0};
  fixture.on("GET", "/slow", [&n](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(250ms);
    // The first request gets 429 and later ones get 200. Two answers of 250 ms add up to 500 ms,
    // so a limit spanning both attempts would fail here.
    res.status = n++ == 0 ? 429 : 200;
    res.set_header("Retry-After", "0");
  });
  Request request{.url = fixture.url("/slow"), .timeout = 400ms};
  auto r = send_gated(shared_client(), request, "mods");
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(r->status, 200);

  fixture.delay("/late", 1000ms);
  fixture.serve_text("/late", "late");
  // The limit of 200 ms is far below the 1000 ms delay, so the outcome does not depend on exact
  // timing. A failed send is returned at once and never retried.
  Request late{.url = fixture.url("/late"), .timeout = 200ms};
  auto timed_out = send_gated(shared_client(), late, "mods");
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(failure_kind(timed_out.error()), "Timeout");
}

TEST_F(RequestTest, TransportFailuresAreTypedAndLogged) {
  fixture.serve_bytes("/cut", std::string(100000, 'x'));
  // The connection ends after 1000 of the 100000 bytes, so the client sees a transfer that broke
  // off and not a short but complete answer.
  fixture.truncate_after("/cut", 1000);
  const std::string closed = fmt::format("http://127.0.0.1:{}/x", closed_port());
  // Swapping the first four characters turns "http" into "https" on the same port. The plain HTTP
  // server cannot complete a TLS handshake, which gives the Tls case without any certificate.
  const std::string tls = fixture.base_url().replace(0, 4, "https") + "/plain";
  struct Case {
    std::string url;
    const char* kind;
  } cases[] = {
      {closed, "Unreachable"},
      {fixture.url("/cut"), "Interrupted"},
      {tls, "Tls"},
  };
  for (const auto& c : cases) {
    LogCapture log;
    auto r = network_get(c.url, {}, "mods");
    ASSERT_FALSE(r) << c.url;
    EXPECT_EQ(failure_kind(r.error()), c.kind) << c.url;
    EXPECT_EQ(r.error().get<error::variants::Network>()->url, c.url);
    ASSERT_EQ(log.lines().size(), 1u);
    // Only the part up to the kind is compared, because the details after it come from the
    // transport.
    EXPECT_TRUE(log.lines()[0].starts_with("network: mods GET " + c.url + kDash + c.kind + ": "))
        << log.lines()[0];
  }
}

// The allowlist applies to every hop and not only to the first URL. The permitted hop is followed,
// the one to a foreign host is refused, and an endless chain stops at a limit.
TEST_F(RequestTest, RefusedHostsAndRedirectHopsSendNothing) {
  fixture.serve_text("/final", "arrived");
  fixture.on("GET", "/hop",
             [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/final"); });
  fixture.on("GET", "/away", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("http://refused.example/steal");
  });
  fixture.on("GET", "/loop",
             [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });

  auto followed = network_get(fixture.url("/hop"), {}, "mods");
  ASSERT_TRUE(followed);
  EXPECT_EQ(followed->body, "arrived");

  LogCapture log;
  auto away = network_get(fixture.url("/away"), {}, "mods");
  ASSERT_FALSE(away);
  // The error names the redirect's target, not the URL the caller asked for, so the log shows
  // which host was refused.
  ASSERT_NE(away.error().get<error::variants::HostNotAllowed>(), nullptr);
  EXPECT_EQ(away.error().get<error::variants::HostNotAllowed>()->url,
            "http://refused.example/steal");
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"network: mods refused" + kDash +
                                     "host not on allowlist: http://refused.example/steal"});

  auto looped = network_get(fixture.url("/loop"), {}, "mods");
  ASSERT_FALSE(looped);
  EXPECT_EQ(failure_kind(looped.error()), "Other");
  // The first request plus kMaxRedirects followed hops reach the server; the next hop fails before
  // it is sent.
  EXPECT_EQ(fixture.request_count("/loop"), static_cast<std::size_t>(kMaxRedirects + 1));

  // Overrides the class's own setting, so the fixture's address is no longer allowed. The
  // unchanged request count then proves that the refusal came before anything was sent.
  ScopedEnv nothing_extra(kExtraAllowedHostsVar, std::nullopt);
  const auto before = fixture.requests().size();
  auto refused = network_get(fixture.url("/final"), {}, "mods");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().get<error::variants::HostNotAllowed>(), nullptr);
  EXPECT_EQ(fixture.requests().size(), before);
}

TEST_F(RequestTest, RedirectsDropCredentialsAcrossOriginsAndTurnSeeOtherIntoGet) {
  // A second server on the same address but another port, which is enough to count as a different
  // origin.
  HttpFixture other;
  other.serve_text("/landing", "landed");
  fixture.on("GET", "/cross", [&other](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(other.url("/landing"));
  });
  fixture.on("POST", "/form", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/result", 303);
  });
  fixture.serve_text("/result", "seen");

  auto crossed = network_get(
      fixture.url("/cross"),
      {{"Authorization", "Bearer secret"}, {"x-api-key", "k"}, {"x-keep", "1"}}, "mods");
  ASSERT_TRUE(crossed);
  EXPECT_EQ(crossed->body, "landed");
  const auto at_other = other.requests().back();
  EXPECT_EQ(at_other.header("Authorization"), "");
  EXPECT_EQ(at_other.header("x-api-key"), "");
  // An ordinary header survives the hop, so the two empty ones above were dropped on purpose and
  // not lost with all the rest.
  EXPECT_EQ(at_other.header("x-keep"), "1");

  auto posted = network_post(fixture.url("/form"), {}, "a=1", "mods");
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->body, "seen");
  EXPECT_EQ(fixture.requests().back().method, "GET");
}

TEST_F(RequestTest, HostMapSendsAllowedHostsToTheFixture) {
  fixture.serve_text("/v2/project/x", "mapped");
  // Both names point at the fixture, but only the first is on the allowlist. The refusal of the
  // second shows that a mapping alone grants no access.
  ScopedEnv map(kTestHostMapVar,
                "api.modrinth.com=" + fixture.base_url() + ",evil.example=" + fixture.base_url());
  ScopedEnv nothing_extra(kExtraAllowedHostsVar, std::nullopt);

  auto r = network_get("https://api.modrinth.com/v2/project/x", {}, "mods");
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(r->body, "mapped");

  auto refused = network_get("https://evil.example/v2/project/x", {}, "mods");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().get<error::variants::HostNotAllowed>(), nullptr);
  EXPECT_EQ(fixture.request_count("/v2/project/x"), 1u);
}

TEST_F(RequestTest, TooManyRequestsCoolsTheWholeHostDown) {
  ScopedEnv map(kTestHostMapVar, "cooldown.fixture.test=" + fixture.base_url());
  ScopedEnv extra(kExtraAllowedHostsVar, std::string("cooldown.fixture.test"));
  auto limited = script("/first", {{429, {{"Retry-After", "1"}}}, {200, {}}});
  auto other = script("/second", {{200, {}}});

  LogCapture log;
  // Runs on its own thread because the call sleeps through its retry delay, and the second request
  // must start during that time.
  auto first = std::async(std::launch::async, [] {
    return network_get("http://cooldown.fixture.test/first", {}, "mods");
  });
  // The 429's line is logged once the cooldown is set.
  ASSERT_TRUE(quarnel::testing::wait_until([&] { return !log.lines().empty(); }));
  auto second = network_get("http://cooldown.fixture.test/second", {}, "mods");
  ASSERT_TRUE(second);
  ASSERT_TRUE(first.get());
  ASSERT_EQ(other->size(), 1u);
  // The other path waited out the cooldown the 429 set, although tokens were plentiful.
  expect_waited_about(seconds_between((*limited)[0], (*other)[0]), 1.0);
}

TEST_F(RequestTest, ResponseHelpersJudgeStatusAndDecode) {
  fixture.serve_text("/text", "caf\xC3\xA9");
  // 0xFF can never occur in UTF-8, so fetch_text has to refuse this body, while fetch_bytes
  // returns the same bytes untouched.
  fixture.serve_text("/bad-utf8", "ab\xFF");
  fixture.serve_text("/json", R"({"a": [1, 2]})", "application/json");
  fixture.serve_text("/json-tail", R"({"a": 1} extra)", "application/json");
  fixture.serve_text("/missing", "x", "text/plain", 404);
  fixture.serve_text("/broken", "x", "text/plain", 500);

  EXPECT_EQ(fetch_text(fixture.url("/text"), "versions").value(), "caf\xC3\xA9");
  EXPECT_EQ(fetch_json(fixture.url("/json"), "versions").value()["a"][1], 2);
  EXPECT_EQ(fetch_bytes(fixture.url("/bad-utf8"), "versions").value(), "ab\xFF");

  struct Case {
    // The map calls below discard the value, so that text and JSON results fit this one signature.
    std::function<Result<void>()> call;
    std::string kind;
    std::string details_prefix;
    std::size_t log_lines;
    std::string log_fragment;
  } cases[] = {
      {[&] { return fetch_text(fixture.url("/missing"), "versions").map([](auto&&) {}); },
       "HttpStatus { status: 404 }", "HTTP 404", 0, ""},
      {[&] { return fetch_json(fixture.url("/broken"), "versions").map([](auto&&) {}); },
       "HttpStatus { status: 500 }", "HTTP 500", 1, "HTTP 500"},
      {[&] { return fetch_text(fixture.url("/bad-utf8"), "versions").map([](auto&&) {}); },
       "BadResponse", "not valid UTF-8: ", 1, "unreadable answer: not valid UTF-8: "},
      {[&] { return fetch_json(fixture.url("/json-tail"), "versions").map([](auto&&) {}); },
       "BadResponse", "parse: ", 1, "unreadable answer: parse: "},
  };
  for (const auto& c : cases) {
    LogCapture log;
    auto r = c.call();
    ASSERT_FALSE(r);
    EXPECT_EQ(failure_kind(r.error()), c.kind);
    EXPECT_TRUE(r.error().get<error::variants::Network>()->details.starts_with(c.details_prefix))
        << r.error().get<error::variants::Network>()->details;
    // The counts show who logs. A 500 has one line, written by the request path, and a 404 has
    // none, so building the status error must add no line. An undecodable body arrives with status
    // 200, and its single line comes from bad_response_error.
    ASSERT_EQ(log.lines().size(), c.log_lines);
    if (c.log_lines) {
      EXPECT_NE(log.lines()[0].find(c.log_fragment), std::string::npos) << log.lines()[0];
    }
  }
}

}  // namespace
}  // namespace quarnel::network
