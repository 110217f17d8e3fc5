#include "accounts/microsoft/oauth.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "accounts/crypto.hpp"
#include "accounts/microsoft/http.hpp"
#include "network/test_support.hpp"
#include "util/base64.hpp"

namespace quarnel::accounts::microsoft {
namespace {

using network::test::ScopedEnv;

TEST(OAuth, PkceStateAndTheAuthorizeUrl) {
  const PkcePair a = pkce_pair(), b = pkce_pair();
  EXPECT_EQ(a.verifier.size(), 86u);
  EXPECT_EQ(a.challenge.size(), 43u);
  EXPECT_EQ(a.challenge, util::base64url_encode(sha256(a.verifier)));
  EXPECT_EQ(a.verifier.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  EXPECT_NE(a.verifier, b.verifier);
  const std::string state = random_state();
  EXPECT_EQ(state.size(), 32u);
  EXPECT_EQ(state.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(state, random_state());

  EXPECT_EQ(authorize_url("cid", "http://127.0.0.1:5000/oauth/callback", "CH", "st"),
            "https://login.microsoftonline.com/consumers/oauth2/v2.0/authorize?client_id=cid"
            "&response_type=code&redirect_uri=http%3A%2F%2F127.0.0.1%3A5000%2Foauth%2Fcallback"
            "&scope=XboxLive.signin%20offline_access&code_challenge=CH"
            "&code_challenge_method=S256&state=st&prompt=select_account");
  EXPECT_EQ(percent_encode("a/b+c=d~e f"), "a%2Fb%2Bc%3Dd~e%20f");
}

TEST(OAuth, CallbackRequestLines) {
  struct Case {
    std::string line;
    std::string want;  // "code:<code>|<state>", "denied:<desc>|<state>", "unrelated"
  };
  const Case cases[] = {
      {"GET /oauth/callback?code=abc&state=s1 HTTP/1.1", "code:abc|s1"},
      {"GET  /oauth/callback?state=s1&code=a%2Fb HTTP/1.1", "code:a/b|s1"},
      {"GET /oauth/callback?code=x&state=1&code=y HTTP/1.1", "code:y|1"},
      {"GET /oauth/callback?error=e&error_description=no%20way&state=s HTTP/1.1",
       "denied:no way|s"},
      {"GET /oauth/callback?error=&state=s HTTP/1.1", "denied:unknown|s"},
      {"GET /oauth/callback?error=e&error_description=a+b%41 HTTP/1.1", "denied:a+bA|"},
      {"GET /oauth/callback?error=e&error_description=%FF HTTP/1.1", "denied:%FF|"},
      {"GET /favicon.ico HTTP/1.1", "unrelated"},
      {"POST /oauth/callback?code=a&state=b HTTP/1.1", "unrelated"},
      {"GET /oauth/callback HTTP/1.1", "unrelated"},
      {"GET /oauth/callback?code=a HTTP/1.1", "unrelated"},
      {"GET /oauth/callbackX?code=a&state=b HTTP/1.1", "unrelated"},  // the exact path only
      {"GET /oauth/callback/x?code=a&state=b HTTP/1.1", "unrelated"},
      {"", "unrelated"},
  };
  for (const auto& c : cases) {
    const auto outcome = parse_callback_request(c.line);
    std::string got = "unrelated";
    if (const auto* code = std::get_if<CallbackCode>(&outcome))
      got = "code:" + code->code + "|" + code->state;
    if (const auto* denied = std::get_if<CallbackDenied>(&outcome))
      got = "denied:" + denied->description + "|" + denied->state;
    EXPECT_EQ(got, c.want) << c.line;
  }
}

TEST(OAuth, ListenerTimeoutVariable) {
  const std::pair<std::optional<std::string>, std::uint64_t> cases[] = {
      {std::nullopt, 300},
      {"0", 0},
      {"+60", 60},
      {"abc", 300},
      {"-5", 300},
      {" 5", 300},
      {"", 300},
      {"18446744073709551615", 18446744073709551615ULL},
      {"18446744073709551616", 300}};
  for (const auto& [value, want] : cases) {
    ScopedEnv env(kListenerTimeoutVar, value);
    EXPECT_EQ(listener_timeout_secs(), want) << value.value_or("<unset>");
  }
}

// Connects to the listener and sends `bytes`; returns the answer (read until close).
std::string exchange(int port, const std::string& bytes, bool close_write = false) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return "connect failed";
  }
  ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  if (close_write) ::shutdown(fd, SHUT_WR);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return out;
}

TEST(Loopback, AnswersNoiseWithNotFoundAndOnlyAMatchingCallbackEndsTheWait) {
  auto listener = LoopbackListener::bind();
  ASSERT_TRUE(listener);
  const int port = listener->port();
  std::vector<std::string> answers;
  std::thread client([&] {
    answers.push_back(exchange(port, "GET /favicon.ico HTTP/1.1\r\n\r\n"));
    answers.push_back(exchange(port, "", true));  // connects and says nothing
    // A denial without our state is somebody else's request.
    answers.push_back(
        exchange(port, "GET /oauth/callback?error=x&error_description=forged HTTP/1.1\r\n\r\n"));
    answers.push_back(
        exchange(port, "GET /oauth/callback?code=c1&state=good HTTP/1.1\r\nHost: x\r\n\r\n"));
  });
  auto outcome =
      listener->wait(std::chrono::steady_clock::now() + std::chrono::seconds(20), "good");
  client.join();
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_EQ(std::get<CallbackCode>(*outcome).code, "c1");
  ASSERT_EQ(answers.size(), 4u);
  const std::string not_found =
      "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  EXPECT_EQ(answers[0], not_found);
  EXPECT_EQ(answers[1], not_found);
  EXPECT_EQ(answers[2], not_found);
  EXPECT_EQ(answers[3].rfind("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n", 0),
            0u);
  EXPECT_NE(answers[3].find("Almost there"), std::string::npos);
  EXPECT_NE(answers[3].find("data:image/png;base64,"), std::string::npos);
}

TEST(Loopback, AWrongStateGetsTheErrorPageAndFails) {
  auto listener = LoopbackListener::bind();
  ASSERT_TRUE(listener);
  std::string answer;
  std::thread client([&] {
    answer = exchange(listener->port(), "GET /oauth/callback?code=c&state=GOOD HTTP/1.1\r\n\r\n");
  });
  auto outcome =
      listener->wait(std::chrono::steady_clock::now() + std::chrono::seconds(20), "good");
  client.join();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message(),
            "Microsoft auth failed at microsoft_authorize: state mismatch");
  EXPECT_NE(answer.find("Sign-in didn't complete"), std::string::npos);
  EXPECT_EQ(answer.find("Almost there"), std::string::npos);
}

TEST(Loopback, AConnectionThatSendsNothingCannotOutlastTheDeadline) {
  auto listener = LoopbackListener::bind();
  ASSERT_TRUE(listener);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(listener->port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const auto start = std::chrono::steady_clock::now();
  auto outcome = listener->wait(start + std::chrono::milliseconds(300), "s");
  ::close(fd);
  ASSERT_FALSE(outcome);
  EXPECT_NE(outcome.error().get<error::variants::AuthCancelled>(), nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(Http, ErrorDetailsCarryAClippedBody) {
  EXPECT_EQ(body_for_details("short"), "short");
  EXPECT_EQ(body_for_details("a\xFF"
                             "b"),
            "a\xEF\xBF\xBD"
            "b");
  const std::string big(100000, 'x');
  const std::string clipped = body_for_details(big);
  EXPECT_LT(clipped.size(), 5000u);
  EXPECT_NE(clipped.find("100000 bytes in all"), std::string::npos);
  EXPECT_EQ(status_text(403), "403 Forbidden");
  EXPECT_EQ(status_text(299), "299 <unknown status code>");
}

}  // namespace
}  // namespace quarnel::accounts::microsoft
