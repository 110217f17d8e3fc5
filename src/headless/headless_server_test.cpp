/*
 * Exercises the headless web server through real loopback sockets, and checks two request-body
 * helpers directly. The fixtures start a server on a random port around a fake invoker and a real
 * event hub. Small clients with their own io contexts then send HTTP requests, open event sockets
 * or leave requests half sent. Most checks compare what came back on the socket with the calls the
 * fake recorded, so a refusal can be told from an answer given after dispatch. The server's io
 * threads run alongside the test thread, so state that both touch sits behind a mutex, and members
 * the server uses are declared before it.
 */
#include "headless/headless_server.hpp"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <array>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "headless/access.hpp"
#include "headless/wire.hpp"
#include "ipc/event_hub.hpp"
#include "ipc/invoke.hpp"
#include "util/json.hpp"

namespace quarnel::headless {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

// Answers "echo" and "refuse" at once, "later" from another thread, never answers "drop",
// keeps the responder of "hold" for the test; everything else is no command.
class FakeInvoker : public ipc::Invoker {
 public:
  struct Call {
    std::string name;
    util::Json payload;
  };

  // A "later" thread may still be asleep when the test ends. The fixture destroys its server
  // before this fake, so such a thread can call its responder with the server already gone.
  ~FakeInvoker() override {
    for (auto& thread : threads_) thread.join();
  }

  // The result says whether the command exists, not whether it succeeded: "refuse" returns true
  // and reports its failure through the responder. The lock is held throughout, even while "echo"
  // and "refuse" call the responder, so a responder must not call back into this fake or it would
  // deadlock.
  bool invoke(std::string_view name, util::Json payload, ipc::Responder responder) override {
    std::lock_guard lock(mutex_);
    // Recorded before the name is looked at, so unknown commands count as calls too. The payload
    // is copied, not moved, because "echo" still has to dump it.
    calls_.push_back({std::string(name), payload});
    if (name == "echo") {
      responder({true, util::dump_compact(payload)});
    } else if (name == "refuse") {
      responder({false, R"({"kind":"instance_busy"})"});
    } else if (name == "later") {
      // The responder moves into the thread, so the answer arrives after invoke() has returned and
      // from a thread the server does not own.
      threads_.emplace_back([responder = std::move(responder)] {
        std::this_thread::sleep_for(20ms);
        responder({true, R"("late")"});
      });
    } else if (name == "hold") {
      held_ = std::move(responder);
    } else if (name != "drop") {
      return false;
    }
    return true;
  }

  // Returns a copy, so a test can look through it while io threads go on adding calls.
  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Moves the responder out, which leaves the test to decide when it is called and destroyed.
  ipc::Responder take_held() {
    std::lock_guard lock(mutex_);
    return std::move(held_);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  std::vector<std::thread> threads_;
  ipc::Responder held_;
};

struct Reply {
  int status = 0;
  std::string body;
  std::string content_type;
};

// One HTTP/1.1 connection; every exchange gives up after a few seconds instead of hanging.
class HttpClient {
 public:
  // Connects synchronously and throws on failure, so a server that does not accept fails the test
  // here and not in a later exchange.
  explicit HttpClient(std::uint16_t port) : stream_(ioc_) {
    stream_.connect(tcp::endpoint(net::ip::address_v4::loopback(), port));
  }

  // `as_is` keeps the request's own Content-Length, whatever the body.
  std::optional<Reply> exchange(http::request<http::string_body> request, bool as_is = false) {
    // prepare_payload() would replace a Content-Length set by the test with the real body size,
    // and so undo a deliberately false one.
    if (!as_is) request.prepare_payload();
    std::optional<Reply> reply;
    http::response<http::string_body> response;
    // Set once for the write and the read together: the whole exchange has five seconds.
    stream_.expires_after(5s);
    // The read starts from the write's handler, so it begins after the request has gone out. A
    // failure in either step leaves `reply` empty and queues no more work, which lets run() return
    // and the caller see nullopt.
    http::async_write(stream_, request, [&](beast::error_code ec, std::size_t) {
      if (ec) return;
      http::async_read(stream_, buffer_, response, [&](beast::error_code ec, std::size_t) {
        if (ec) return;
        reply = Reply{static_cast<int>(response.result_int()), response.body(),
                      std::string(response[http::field::content_type])};
        // Headers gather across exchanges on one client: a later value replaces an earlier one of
        // the same name, but a header missing from the newest response keeps its old value.
        for (const auto& field : response)
          headers_[std::string(field.name_string())] = field.value();
      });
    });
    // A finished run() leaves the context stopped. Without the restart, the second exchange on a
    // kept connection would return at once with no reply.
    ioc_.restart();
    ioc_.run();
    return reply;
  }

  // The lookup is case-sensitive, unlike HTTP itself, so the name must be spelled as the server
  // sent it. A missing header gives an empty string.
  std::string header(const std::string& name) const {
    const auto it = headers_.find(name);
    return it == headers_.end() ? "" : it->second;
  }

 private:
  net::io_context ioc_;
  beast::tcp_stream stream_;
  // Lives as long as the connection, because a read may take in bytes beyond the response it was
  // meant for.
  beast::flat_buffer buffer_;
  std::map<std::string, std::string> headers_;
};

class EventClient {
 public:
  explicit EventClient(std::uint16_t port) : ws_(ioc_), port_(port) {
    beast::get_lowest_layer(ws_).connect(tcp::endpoint(net::ip::address_v4::loopback(), port));
    // Five seconds for the handshake, five for a silent connection, and no keep-alive pings. A
    // next() for an event that does not come therefore ends with an error instead of blocking the
    // test.
    ws_.set_option(websocket::stream_base::timeout{5s, 5s, false});
  }

  // The status the server answered the upgrade with (101 when it took it).
  int open(const std::string& target) {
    websocket::response_type response;
    bool done = false;
    // The error is ignored on purpose: Beast reports a declined upgrade as an error but still
    // fills in the response, and its status is what the caller wants.
    ws_.async_handshake(response, "127.0.0.1:" + std::to_string(port_), target,
                        [&](beast::error_code) { done = true; });
    run_until(done);
    return static_cast<int>(response.result_int());
  }

  std::optional<std::string> next() {
    std::optional<std::string> text;
    bool done = false;
    // One read takes one whole WebSocket message, and clearing the buffer keeps it from running
    // into the next. An error, a close included, gives nullopt.
    ws_.async_read(buffer_, [&](beast::error_code ec, std::size_t) {
      if (!ec) text = beast::buffers_to_string(buffer_.data());
      buffer_.clear();
      done = true;
    });
    run_until(done);
    return text;
  }

  // The closing handshake; true when the server answered it.
  bool close() {
    // Starts as an error, so that close() returns false if the context runs out of work before the
    // handler has run.
    beast::error_code result = net::error::operation_aborted;
    bool done = false;
    ws_.async_close(websocket::close_code::normal, [&](beast::error_code ec) {
      result = ec;
      done = true;
    });
    run_until(done);
    return !result;
  }

 private:
  // Not run(): the idle timer would keep it going, and closes the socket when it fires.
  void run_until(const bool& done) {
    ioc_.restart();
    // run_one() returns 0 once nothing is left to do, which ends the loop even if `done` was not
    // set.
    while (!done && ioc_.run_one() != 0) {
    }
  }

  net::io_context ioc_;
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  std::uint16_t port_;
};

class HeadlessServerTest : public ::testing::Test {
 protected:
  // The hook runs on the server's io threads, hence the lock around `asked_`. The lock covers just
  // the recording, not the building of the answer.
  HeadlessServerTest()
      : server_(invoker_, hub_, [this](std::string_view path) -> std::optional<Asset> {
          {
            std::lock_guard lock(asset_mutex_);
            asked_.emplace_back(path);
          }
          if (path == "/index.html" || path == "/") {
            return Asset{
                200, "text/html", "<p>hi</p>", {{"Content-Security-Policy", "default-src 'self'"}}};
          }
          return std::nullopt;
        }) {}

  void SetUp() override {
    const auto port = server_.start();
    ASSERT_TRUE(port.has_value());
    port_ = *port;
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

  // Builds a request that passes the access checks, with the right Host and token, so that a test
  // can spoil one thing at a time. Content-Length is left to exchange().
  http::request<http::string_body> request(http::verb verb, const std::string& target,
                                           std::string body = "") const {
    http::request<http::string_body> request(verb, target, 11);
    request.set(http::field::host, host());
    request.set("X-Quarnel-Token", server_.token());
    request.body() = std::move(body);
    return request;
  }

  // Opens a new connection for the one request, and blocks until the answer comes or the exchange
  // gives up.
  std::optional<Reply> post(const std::string& command, std::string body) {
    return HttpClient(port_).exchange(
        request(http::verb::post, "/ipc/" + command, std::move(body)));
  }

  // The order matters: members are destroyed in reverse, so the server goes first, while the
  // invoker, the hub and the list its hook writes to still exist.
  FakeInvoker invoker_;
  ipc::EventHub hub_;
  std::mutex asset_mutex_;
  std::vector<std::string> asked_;
  HeadlessServer server_;
  std::uint16_t port_ = 0;
};

TEST_F(HeadlessServerTest, UrlCarriesPortAndA256BitHexToken) {
  // 64 hex digits of 4 bits each make the 256 bits.
  const std::string& token = server_.token();
  ASSERT_EQ(token.size(), 64u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(server_.url(), "http://" + host() + "/?token=" + token);
}

TEST_F(HeadlessServerTest, RefusesForeignOrUnauthenticatedRequestsBeforeDispatch) {
  enum class Token { kNone, kHeader, kQuery, kWrongHeader, kWrongQuery };
  struct Case {
    const char* label;
    Token token;
    std::string host;  // "PORT" stands for the server's port; empty sends no Host
    std::optional<std::string> origin;
    int status;
  };
  // The last case breaks two rules at once and expects 403, not 401, which pins the order: the
  // origin is judged before the token.
  const std::vector<Case> cases = {
      {"token in header", Token::kHeader, "127.0.0.1:PORT", std::nullopt, 200},
      {"token in query", Token::kQuery, "127.0.0.1:PORT", std::nullopt, 200},
      {"localhost host", Token::kHeader, "localhost:PORT", std::nullopt, 200},
      {"own origin", Token::kHeader, "127.0.0.1:PORT", "http://127.0.0.1:PORT", 200},
      {"no token", Token::kNone, "127.0.0.1:PORT", std::nullopt, 401},
      {"wrong token in header", Token::kWrongHeader, "127.0.0.1:PORT", std::nullopt, 401},
      {"wrong token in query", Token::kWrongQuery, "127.0.0.1:PORT", std::nullopt, 401},
      {"foreign host", Token::kHeader, "evil.example:PORT", std::nullopt, 403},
      {"host with another port", Token::kHeader, "127.0.0.1:1", std::nullopt, 403},
      {"no host", Token::kHeader, "", std::nullopt, 403},
      {"foreign origin", Token::kHeader, "127.0.0.1:PORT", "http://evil.example", 403},
      {"origin over https", Token::kHeader, "127.0.0.1:PORT", "https://127.0.0.1:PORT", 403},
      {"opaque origin", Token::kHeader, "127.0.0.1:PORT", "null", 403},
      {"foreign origin without token", Token::kNone, "127.0.0.1:PORT", "http://evil.example", 403},
  };
  auto with_port = [&](std::string text) {
    if (const auto at = text.find("PORT"); at != std::string::npos) {
      text.replace(at, 4, std::to_string(port_));
    }
    return text;
  };
  // Differs from the real token in its last digit alone, so a check of the length or of a prefix
  // would let it through and fail the test.
  std::string wrong = server_.token();
  wrong.back() = wrong.back() == '0' ? '1' : '0';

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string target = "/ipc/echo";
    if (c.token == Token::kQuery) target += "?token=" + server_.token();
    if (c.token == Token::kWrongQuery) target += "?token=" + wrong;
    http::request<http::string_body> req(http::verb::post, target, 11);
    if (!c.host.empty()) req.set(http::field::host, with_port(c.host));
    if (c.origin) req.set(http::field::origin, with_port(*c.origin));
    if (c.token == Token::kHeader) req.set("X-Quarnel-Token", server_.token());
    if (c.token == Token::kWrongHeader) req.set("X-Quarnel-Token", wrong);
    req.body() = R"({"n":1})";

    // The fake records a call before it answers, so the count is settled once the reply is here:
    // one more for a 200, none for a refusal.
    const std::size_t before = invoker_.calls().size();
    const auto reply = HttpClient(port_).exchange(std::move(req));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(invoker_.calls().size() - before, c.status == 200 ? 1u : 0u);
  }
}

TEST_F(HeadlessServerTest, CommandAnswersBecomeStatusAndBody) {
  struct Case {
    const char* command;
    std::string body;
    int status;
    std::string answer;
  };
  // An empty body reaches the command as an empty object, as the second case shows. "drop"
  // destroys its responder unused, and the client must then get a 500 instead of waiting for an
  // answer.
  const std::vector<Case> cases = {
      {"echo", R"({"a":[1,"x"]})", 200, R"({"a":[1,"x"]})"},
      {"echo", "", 200, "{}"},
      {"refuse", "{}", 400, R"({"kind":"instance_busy"})"},
      {"nope", "{}", 400, R"("Command nope not found")"},
      {"later", "{}", 200, R"("late")"},
      {"drop", "{}", 500, R"("Command drop gave no answer")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.body);
    const auto reply = post(c.command, c.body);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->body, c.answer);
    EXPECT_EQ(reply->content_type, "application/json");
  }
  const auto calls = invoker_.calls();
  // All six requests are counted, "nope" included, since it is the invoker that turns an unknown
  // name down.
  ASSERT_EQ(calls.size(), cases.size());
  EXPECT_EQ(calls[0].payload, util::Json::parse(R"({"a":[1,"x"]})"));
  EXPECT_EQ(calls[3].name, "nope");
}

TEST_F(HeadlessServerTest, RejectsBodiesThatAreNotJsonWithoutDispatching) {
  // The third body is balanced JSON, but its arrays nest 600 deep, and it must be refused like the
  // broken ones.
  const std::vector<std::string> bodies = {R"({"a":)", "not json",
                                           std::string(600, '[') + std::string(600, ']')};
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body.substr(0, 20));
    const auto reply = post("echo", body);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, 400);
    // The error text is itself sent as a JSON string, so a client can parse a failure the same way
    // as an answer.
    EXPECT_TRUE(util::Json::parse(reply->body).is_string());
  }
  EXPECT_TRUE(invoker_.calls().empty());
}

TEST_F(HeadlessServerTest, RefusesAMemberGivenTwiceWithoutDispatching) {
  struct Case {
    const char* body;
    const char* answer;
  };
  // The message names the top-level argument that holds the repeat, then the repeated field. The
  // column is that of the colon after the second key: in the first body that key takes columns 8
  // to 10, so the answer says 11. In the third body, "k" in two different rows is fine; the repeat
  // within the second row is what counts.
  const Case cases[] = {
      {R"({"a":1,"a":2})",
       R"("invalid args `a` for command `echo`: duplicate field `a` at line 1 column 11")"},
      {R"({"labels":{"title":"x","title":"y"}})",
       R"("invalid args `labels` for command `echo`: duplicate field `title` at line 1 column 31")"},
      {R"({"rows":[{"k":1},{"k":1,"k":2}]})",
       R"("invalid args `rows` for command `echo`: duplicate field `k` at line 1 column 28")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const auto reply = post("echo", c.body);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, 400);
    EXPECT_EQ(reply->body, c.answer);
  }
  EXPECT_TRUE(invoker_.calls().empty());
}

TEST_F(HeadlessServerTest, RefusesOversizedRequestsWithoutDispatching) {
  struct Case {
    const char* label;
    std::string content_length;
    int fillers;  // extra 4 KiB headers
    int status;
  };
  // 67108865 is 64 * 1024 * 1024 + 1, one byte over the body limit, and 17 fillers of 4096 bytes
  // make 69632, over the 65536 for headers.
  const std::vector<Case> cases = {
      {"body over 64 MiB", "67108865", 0, 413},
      {"headers over 64 KiB", "2", 17, 431},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto req = request(http::verb::post, "/ipc/echo", "{}");
    req.set(http::field::content_length, c.content_length);
    for (int i = 0; i < c.fillers; ++i) {
      req.set("X-Filler-" + std::to_string(i), std::string(4096, 'a'));
    }
    // Just the two bytes of "{}" are sent behind the announced length, so the 413 has to come from
    // the header, without waiting for the body.
    const auto reply = HttpClient(port_).exchange(std::move(req), true);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, c.status);
  }
  EXPECT_TRUE(invoker_.calls().empty());
}

TEST_F(HeadlessServerTest, KeepsTheConnectionForTheNextRequest) {
  HttpClient client(port_);
  for (const char* body : {R"({"i":1})", R"({"i":2})"}) {
    const auto reply = client.exchange(request(http::verb::post, "/ipc/echo", body));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->body, body);
  }
}

TEST_F(HeadlessServerTest, ServesAssetsThroughTheHookWithItsHeaders) {
  struct Case {
    std::string target;
    std::string asked;
    int status;
  };
  const std::vector<Case> cases = {
      {"/?token=" + server_.token(), "/", 200},
      {"/index.html", "/index.html", 200},
      {"/missing.js?v=2", "/missing.js", 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    {
      std::lock_guard lock(asset_mutex_);
      asked_.clear();
    }
    HttpClient client(port_);
    const auto reply = client.exchange(request(http::verb::get, c.target));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, c.status);
    std::lock_guard lock(asset_mutex_);
    // The exact list shows that the hook was asked once and that the query had been cut off the
    // path.
    EXPECT_EQ(asked_, std::vector<std::string>{c.asked});
    if (c.status == 200) {
      EXPECT_EQ(reply->body, "<p>hi</p>");
      EXPECT_EQ(reply->content_type, "text/html");
      EXPECT_EQ(client.header("Content-Security-Policy"), "default-src 'self'");
    }
  }
}

// The page arrives with ?token=; the files it loads next carry only the cookie set then.
TEST_F(HeadlessServerTest, PageLoadedWithTheTokenGetsItAsACookie) {
  // Sends no token header, so access rests on the query or the cookie alone. Gives the status, or
  // 0 without a reply, and the Set-Cookie header.
  auto bare = [&](const std::string& target, const std::string& cookie) {
    http::request<http::string_body> req(http::verb::get, target, 11);
    req.set(http::field::host, host());
    if (!cookie.empty()) req.set(http::field::cookie, cookie);
    HttpClient client(port_);
    auto reply = client.exchange(std::move(req));
    return std::pair(reply ? reply->status : 0, client.header("Set-Cookie"));
  };
  // Browsers do not keep cookies apart by port, so the port in the name separates servers on the
  // same host. The cookie named for port 1 below must not count here, even with the right token in
  // it.
  const std::string name = "quarnel_token_" + std::to_string(port_);
  const auto [status, set_cookie] = bare("/?token=" + server_.token(), "");
  EXPECT_EQ(status, 200);
  EXPECT_EQ(set_cookie, name + "=" + server_.token() + "; Path=/; HttpOnly; SameSite=Strict");
  EXPECT_EQ(bare("/index.html", "a=b; " + name + "=" + server_.token()).first, 200);
  EXPECT_EQ(bare("/index.html", "a=b").first, 401);
  EXPECT_EQ(bare("/index.html", "quarnel_token_1=" + server_.token()).first, 401);
  EXPECT_EQ(bare("/index.html", name + "=" + std::string(64, '0')).first, 401);
  // Only the page load with the token sets it.
  EXPECT_EQ(bare("/index.html", name + "=" + server_.token()).second, "");
}

TEST(HeadlessServerAssets, AnswersNotFoundWithoutAHook) {
  FakeInvoker invoker;
  ipc::EventHub hub;
  HeadlessServer server(invoker, hub, nullptr);
  const auto port = server.start();
  ASSERT_TRUE(port.has_value());
  http::request<http::string_body> req(http::verb::get, "/?token=" + server.token(), 11);
  req.set(http::field::host, "127.0.0.1:" + std::to_string(*port));
  const auto reply = HttpClient(*port).exchange(std::move(req));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 404);
}

TEST_F(HeadlessServerTest, EventsReachEveryConnectedSocketAsExactText) {
  EventClient first(port_);
  EventClient second(port_);
  ASSERT_EQ(first.open("/events?token=" + server_.token()), 101);
  ASSERT_EQ(second.open("/events?token=" + server_.token()), 101);

  hub_.emit("instance-changed", R"({"id":"a b"})");
  // The event name is escaped as a JSON string, while the payload is already JSON and goes into
  // the message as it stands.
  hub_.emit("say\"hi", "[1,2]");

  for (EventClient* client : {&first, &second}) {
    EXPECT_EQ(client->next(), R"({"event": "instance-changed", "payload": {"id":"a b"}})");
    EXPECT_EQ(client->next(), R"({"event": "say\"hi", "payload": [1,2]})");
  }
}

// A burst far past what one send takes: the frames gather behind the pending send, yet each
// event stays its own message, in order and whole, and the closing handshake still completes.
TEST_F(HeadlessServerTest, ABurstOfEventsArrivesAsSeparateMessagesInOrder) {
  EventClient client(port_);
  ASSERT_EQ(client.open("/events?token=" + server_.token()), 101);
  const auto payload = [](int i) {
    return "{\"n\":" + std::to_string(i) + ",\"pad\":\"" + std::string(i % 700, 'x') + "\"}";
  };
  constexpr int kEvents = 3000;  // about 1 MiB
  for (int i = 0; i < kEvents; ++i) hub_.emit("burst", payload(i));
  // The same again as batches of growing size between single events (a console reader's
  // shape); an empty batch sends nothing.
  hub_.emit_all("burst", {});
  // Batch and single event take turns without a gap: the first round sends 3000 as a batch and
  // 3001 alone, the second 3002 and 3003 as a batch and 3004 alone, and the third starts at 3005.
  // The bounds on the batch and the single event stop the numbers at 5999, so one loop can check
  // the whole run below.
  for (int i = kEvents, size = 1; i < 2 * kEvents; i += size + 1, ++size) {
    std::vector<std::string> batch;
    for (int j = i; j < std::min(i + size, 2 * kEvents); ++j) batch.push_back(payload(j));
    hub_.emit_all("burst", batch);
    if (i + size < 2 * kEvents) hub_.emit("burst", payload(i + size));
  }
  for (int i = 0; i < 2 * kEvents; ++i) {
    ASSERT_EQ(client.next(), R"({"event": "burst", "payload": )" + payload(i) + "}") << i;
  }
  // Each length form of a frame: 7 bits above, 16 bits for most of the burst, 64 bits here.
  const std::string big = "\"" + std::string(70000, 'b') + "\"";
  // 70000 characters exceed 65535, the most a 16-bit length can state.
  hub_.emit("big", big);
  EXPECT_EQ(client.next(), R"({"event": "big", "payload": )" + big + "}");
  // A lone event after the burst goes out without anything behind it.
  hub_.emit("lone", "1");
  EXPECT_EQ(client.next(), R"({"event": "lone", "payload": 1})");
  EXPECT_TRUE(client.close());
}

TEST_F(HeadlessServerTest, RefusesEventSocketsWithoutTheToken) {
  EventClient client(port_);
  EXPECT_EQ(client.open("/events"), 401);
  EventClient wrong(port_);
  EXPECT_EQ(wrong.open("/events?token=" + std::string(64, '0')), 401);
}

TEST_F(HeadlessServerTest, DropsAnswersThatComeAfterStop) {
  std::optional<Reply> reply;
  // post() blocks until it has an answer or loses the connection, so it needs a thread of its own
  // while this one stops the server.
  std::thread caller([&] { reply = post("hold", "{}"); });
  while (invoker_.calls().empty()) std::this_thread::sleep_for(1ms);
  // The wait above is enough for the responder to be stored as well: calls() takes the same lock
  // that invoke() holds until `held_` is set.
  server_.stop();
  caller.join();
  EXPECT_FALSE(reply.has_value());

  // The responder outlives the server; calling it must touch nothing that is gone.
  ipc::Responder held = invoker_.take_held();
  ASSERT_TRUE(held);
  held({true, "1"});
  hub_.emit("after-stop", "{}");
}

// The last events a program sends before it ends (an update's "launching", say) still reach a
// page that reads them, however far behind the socket is when the stop comes.
TEST_F(HeadlessServerTest, AStopFirstSendsTheEventsEmittedBeforeIt) {
  EventClient client(port_);
  ASSERT_EQ(client.open("/events?token=" + server_.token()), 101);
  std::vector<std::string> got;
  // Reads while the events go out, until the server closes the socket. After this point the client
  // belongs to the reader thread, and `got` may be looked at after the join.
  std::thread reader([&] {
    while (auto text = client.next()) got.push_back(*std::move(text));
  });
  constexpr std::size_t kEvents = 400;
  const std::string payload = "\"" + std::string(10000, 'p') + "\"";
  for (std::size_t i = 0; i < kEvents; ++i) hub_.emit("e" + std::to_string(i), payload);
  server_.stop();
  reader.join();
  ASSERT_EQ(got.size(), kEvents);
  EXPECT_EQ(got.back(), R"({"event": "e399", "payload": )" + payload + "}");
}

// A page that stops reading cannot keep the program from ending.
TEST_F(HeadlessServerTest, AStopDoesNotWaitForeverOnASocketThatIsNotRead) {
  EventClient client(port_);
  ASSERT_EQ(client.open("/events?token=" + server_.token()), 101);
  const std::string payload = "\"" + std::string(1 << 20, 'p') + "\"";
  // 40 MiB for a client that does not read, meant to be far more than the socket buffers take in.
  // There is nothing to compare afterwards: the test passes when stop() returns.
  for (int i = 0; i < 40; ++i) hub_.emit("unread", payload);
  server_.stop();
}

// A raw connection to the server, for clients that stop half-way through a request.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port) : socket_(ioc_) {
    socket_.connect(tcp::endpoint(net::ip::address_v4::loopback(), port));
  }
  void send(std::string_view text) { net::write(socket_, net::buffer(text)); }
  // What arrives until the server closes the connection; nullopt when it is still open after
  // `patience`.
  std::optional<std::string> until_closed(std::chrono::milliseconds patience) {
    std::string got;
    std::array<char, 4096> chunk;
    bool closed = false;
    // A std::function, because the handler has to start the next read by calling it again.
    // Everything is captured by reference, so no handler may run after this function has returned.
    std::function<void()> read = [&] {
      socket_.async_read_some(net::buffer(chunk), [&](beast::error_code ec, std::size_t n) {
        got.append(chunk.data(), n);
        // Any error counts as closed, a reset as well as an orderly end. Bytes that came with it
        // have already been appended.
        if (ec) {
          closed = true;
          return;
        }
        read();
      });
    };
    read();
    ioc_.restart();
    ioc_.run_for(patience);
    if (closed) return got;
    // The pending read still refers to the locals here. Cancelling it and running the context once
    // more lets its handler finish before they go; the connection itself stays open for further
    // use.
    socket_.cancel();
    ioc_.restart();
    ioc_.run();
    return std::nullopt;
  }

 private:
  net::io_context ioc_;
  tcp::socket socket_;
};

class HeadlessServerLimits : public ::testing::Test {
 protected:
  // The server is built here and not in the constructor because its limits differ from test to
  // test.
  void start(ServerLimits limits) {
    server_.emplace(invoker_, hub_, nullptr, limits);
    const auto port = server_->start();
    ASSERT_TRUE(port.has_value());
    port_ = *port;
  }
  // Stops before the blank line that ends the headers. Sent alone, it leaves the server waiting
  // for the rest; whole_request() adds the length, the blank line and the body.
  std::string head() const {
    return "POST /ipc/echo HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
           "\r\nX-Quarnel-Token: " + server_->token() + "\r\n";
  }
  std::string whole_request() const { return head() + "Content-Length: 2\r\n\r\n{}"; }
  std::optional<Reply> call() {
    http::request<http::string_body> req(http::verb::post, "/ipc/echo", 11);
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
    req.set("X-Quarnel-Token", server_->token());
    req.body() = "{}";
    return HttpClient(port_).exchange(std::move(req));
  }

  FakeInvoker invoker_;
  ipc::EventHub hub_;
  std::optional<HeadlessServer> server_;
  std::uint16_t port_ = 0;
};

TEST_F(HeadlessServerLimits, HeadersBegunMustEndWithinTheHeaderTimeWhileAnIdleConnectionStays) {
  start({.header_time = 300ms});
  RawClient stalled(port_);
  stalled.send("POST /ipc/echo HTTP/1.1\r\nHost: 127.0.0.1");
  RawClient idle(port_);
  // Returns as soon as the server closes the connection, so the five seconds are an upper bound,
  // not a delay.
  EXPECT_TRUE(stalled.until_closed(5s).has_value()) << "half a request is held";
  // Silent for longer than the header time, then a whole request: still answered.
  std::this_thread::sleep_for(500ms);
  idle.send(whole_request());
  // nullopt is the good result here: the connection was still open after a second. The text of the
  // answer is lost with it, so the recorded call below is what proves that the request was served.
  const auto answer = idle.until_closed(1s);
  EXPECT_FALSE(answer.has_value()) << "the idle connection was closed";
  EXPECT_EQ(invoker_.calls().size(), 1u);
}

TEST_F(HeadlessServerLimits, PastTheLimitTheLongestWaitingMakesRoomAndBusyOnesGetA503) {
  start({.max_connections = 3});
  std::vector<std::unique_ptr<RawClient>> waiting;
  for (int i = 0; i < 3; ++i) {
    waiting.push_back(std::make_unique<RawClient>(port_));
    waiting.back()->send(head());
    // Spaces the connections out, so that which one has waited longest is not in doubt.
    std::this_thread::sleep_for(50ms);
  }
  // The fourth connection with a limit of three: the server has to close waiting[0] to take it.
  const auto answered = call();
  ASSERT_TRUE(answered.has_value()) << "a whole request past the limit got no answer";
  EXPECT_EQ(answered->status, 200);
  EXPECT_TRUE(waiting[0]->until_closed(2s).has_value()) << "the longest waiting stays";
  EXPECT_FALSE(waiting[2]->until_closed(200ms).has_value()) << "a newer one was closed";
  waiting.clear();

  // Event sockets are never closed to make room; past them, a new connection is turned away.
  std::vector<std::unique_ptr<EventClient>> sockets;
  for (int i = 0; i < 3; ++i) {
    // The connections closed above may keep their places a moment longer on a loaded machine,
    // and a place still held is a 503; the last call below shows none of these made room.
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + 5s;
    do {
      auto socket = std::make_unique<EventClient>(port_);
      status = socket->open("/events?token=" + server_->token());
      if (status == 101) {
        sockets.push_back(std::move(socket));
      } else {
        std::this_thread::sleep_for(50ms);
      }
    } while (status != 101 && std::chrono::steady_clock::now() < until);
    EXPECT_EQ(status, 101);
  }
  const auto refused = call();
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->status, 503);
}

// The string in the first values_within() case is full of commas, colons and brackets that must
// not count as structure. In the third, the escaped quote does not end the string, so the comma
// after it is still text.
TEST(HeadlessBodies, EachCommandHasACapAndABodyOfTinyValuesIsRefused) {
  EXPECT_EQ(body_cap("app_version"), 4u << 20);
  EXPECT_EQ(body_cap("set_instance_icon"), 32u << 20);
  EXPECT_EQ(body_cap("annotate_log_text"), 64u << 20);
  EXPECT_TRUE(values_within(R"({"a":[1,2,3],"b":"x,y:[z{"})", 9));
  EXPECT_FALSE(values_within(R"({"a":[1,2,3],"b":"x"})", 6));
  EXPECT_TRUE(values_within(R"("a\",b")", 1));
  EXPECT_TRUE(values_within("", 1));
}

}  // namespace
}  // namespace quarnel::headless
