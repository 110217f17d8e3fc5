/*
 * Checks the HTTP fixture through a real httplib client on the loopback address: routing, the
 * request log, injected statuses, cut bodies and delays. Tests build their own server, and the
 * status schedule builds one per case, so logs, counts and faults start empty. The table-driven
 * tests name the current row with SCOPED_TRACE. A client result is false only when no complete
 * response arrived, so it is asserted before the response is read, while a 404 or 503 still counts
 * as a result.
 */
#include "support/http_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quarnel::testing {
namespace {

using namespace std::chrono_literals;

TEST(HttpFixture, ServesRegisteredRoutesAndAnswers404ForTheRest) {
  HttpFixture server;
  // The explicit length is needed: without it the string would end at the leading zero byte and be
  // empty.
  const std::string binary("\0\x01\xff\r\n", 5);
  server.serve_text("/hello.txt", "hi\n");
  server.serve_json("/meta.json", {{"id", "1.20.4"}});
  server.serve_bytes("/blob", binary);
  server.serve_text("/gone", "moved away", "text/html", 410);

  struct Case {
    std::string method;
    std::string path;
    int status;
    std::string body;
    std::string content_type;
  };
  // The rows fix the matching rules: a query string is ignored, a trailing slash makes another
  // path, and a GET route does not answer POST.
  const Case cases[] = {
      {"GET", "/hello.txt", 200, "hi\n", "text/plain"},
      {"GET", "/hello.txt?cache=no", 200, "hi\n", "text/plain"},
      {"GET", "/meta.json", 200, R"({"id":"1.20.4"})", "application/json"},
      {"GET", "/blob", 200, binary, "application/octet-stream"},
      {"GET", "/gone", 410, "moved away", "text/html"},
      {"GET", "/missing", 404, "", ""},
      {"GET", "/hello.txt/", 404, "", ""},
      {"POST", "/hello.txt", 404, "", ""},
  };

  httplib::Client client(server.base_url());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    auto res = c.method == "GET" ? client.Get(c.path) : client.Post(c.path, "", "text/plain");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, c.status);
    // For 404 rows only the status is checked, so the wording of the fixture's own error text
    // stays free to change.
    if (c.status != 404) {
      EXPECT_EQ(res->body, c.body);
      EXPECT_EQ(res->get_header_value("Content-Type"), c.content_type);
    }
  }
  EXPECT_EQ(server.base_url(), "http://" + server.host_port());
  EXPECT_EQ(server.host_port(), "127.0.0.1:" + std::to_string(server.port()));
}

TEST(HttpFixture, LogsEveryRequestIncludingUnrouted) {
  HttpFixture server;
  server.on("PUT", "/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.body, "text/plain");
  });

  httplib::Client client(server.base_url());
  // /search has no route, yet the assertion holds because a 404 is an answer; the point is that it
  // gets logged.
  ASSERT_TRUE(client.Get("/search?q=sodium&limit=5", {{"User-Agent", "quarnel-test"}}));
  auto put = client.Put("/echo", "payload", "application/json");
  ASSERT_TRUE(put);
  EXPECT_EQ(put->body, "payload");

  // The client waits for each answer before sending the next request, so the order of the log is
  // fixed.
  const auto log = server.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].path, "/search");
  EXPECT_EQ(log[0].param("q"), "sodium");
  EXPECT_EQ(log[0].param("limit"), "5");
  // The lower-case name finds the header sent as User-Agent, which shows that the lookup ignores
  // case.
  EXPECT_EQ(log[0].header("user-agent"), "quarnel-test");
  EXPECT_EQ(log[1].method, "PUT");
  EXPECT_EQ(log[1].body, "payload");
  EXPECT_EQ(log[1].header("Content-Type"), "application/json");

  EXPECT_EQ(server.request_count("/search"), 1u);
  EXPECT_EQ(server.request_count("/echo"), 1u);
  EXPECT_EQ(server.request_count("/other"), 0u);
}

// Sends one GET per expected answer and compares in order. With fail_first at 2, requests 1 and 2
// get 503 without the handler; the third is the first to reach it and reads "3", since failed
// attempts are logged as well.
TEST(HttpFixture, InjectedStatusesFollowTheirSchedule) {
  struct Answer {
    int status;
    std::optional<std::string> body;  // the handler's body, when it ran
  };
  struct Case {
    std::string name;
    std::function<void(HttpFixture&)> inject;
    std::vector<Answer> answers;
  };
  const Case cases[] = {
      {"no fault", [](HttpFixture&) {}, {{200, "1"}, {200, "2"}}},
      {"status override keeps the handler's body",
       [](HttpFixture& s) { s.override_status("/r", 500); },
       {{500, "1"}, {500, "2"}}},
      {"fail first two",
       [](HttpFixture& s) { s.fail_first("/r", 2); },
       {{503, {}}, {503, {}}, {200, "3"}, {200, "4"}}},
      {"fail first one with 429",
       [](HttpFixture& s) { s.fail_first("/r", 1, 429); },
       {{429, {}}, {200, "2"}}},
      {"fault on another path",
       [](HttpFixture& s) { s.fail_first("/elsewhere", 3); },
       {{200, "1"}}},
      {"cleared faults",
       [](HttpFixture& s) {
         s.override_status("/r", 500);
         s.fail_first("/r", 3);
         // Clears both faults at once: had either stayed, the single expected answer would be a
         // 500 or a 503.
         s.clear_faults("/r");
       },
       {{200, "1"}}},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpFixture server;
    // The body is the attempt number, read back through the fixture from inside the handler.
    server.on("GET", "/r", [&server](const httplib::Request&, httplib::Response& res) {
      // request_count takes the fixture's mutex, so this would deadlock if handlers ran under that
      // lock.
      res.set_content(std::to_string(server.request_count("/r")), "text/plain");
    });
    c.inject(server);

    httplib::Client client(server.base_url());
    for (const auto& expected : c.answers) {
      auto res = client.Get("/r");
      ASSERT_TRUE(res) << httplib::to_string(res.error());
      EXPECT_EQ(res->status, expected.status);
      if (expected.body) {
        EXPECT_EQ(res->body, *expected.body);
      }
    }
    // Failed attempts are in the count, and a client that retried by itself would push it above
    // the number of answers.
    EXPECT_EQ(server.request_count("/r"), c.answers.size());
  }
}

TEST(HttpFixture, TruncatedBodyReachesTheClientAsAShortRead) {
  HttpFixture server;
  std::string blob(4096, '\0');
  // A period of 251 does not divide block sizes such as 256 or 1024, so a block repeated or put in
  // the wrong place would not match.
  for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>(i % 251);
  server.serve_bytes("/client.jar", blob);
  server.truncate_after("/client.jar", 1000);

  httplib::Client client(server.base_url());
  std::string announced_length;
  std::string received;
  // The streaming form of Get hands over the bytes as they arrive, so the part received before the
  // connection drops can be compared.
  auto res = client.Get(
      "/client.jar",
      [&](const httplib::Response& r) {
        // Runs once the headers are in and before the body, so the length is captured although the
        // transfer fails later. Returning true lets the transfer go on.
        announced_length = r.get_header_value("Content-Length");
        return true;
      },
      [&](const char* data, std::size_t size) {
        received.append(data, size);
        return true;
      });
  EXPECT_FALSE(res);
  // A read error, not a connection error: the server did answer, but closed before the announced
  // 4096 bytes had come.
  EXPECT_EQ(res.error(), httplib::Error::Read);
  EXPECT_EQ(announced_length, "4096");
  EXPECT_EQ(received, blob.substr(0, 1000));

  // The same client and route then deliver the whole body, so the cut came from the fault and the
  // stored bytes are intact.
  server.clear_faults("/client.jar");
  auto full = client.Get("/client.jar");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->body, blob);
}

TEST(HttpFixture, DelayHoldsTheAnswerBack) {
  HttpFixture server;
  server.serve_text("/slow", "ok");
  server.delay("/slow", 100ms);

  httplib::Client client(server.base_url());
  const auto start = std::chrono::steady_clock::now();
  auto res = client.Get("/slow");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "ok");
  // Only the lower bound is checked, because an upper one would depend on the machine's load. The
  // clock starts before the request, so the whole delay falls inside the measured time.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
}

}  // namespace
}  // namespace quarnel::testing
