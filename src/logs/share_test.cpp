#include "logs/share.hpp"

#include <gtest/gtest.h>

#include "network/client.hpp"
#include "network/test_support.hpp"
#include "support/http_fixture.hpp"

namespace quarnel::logs {
namespace {

TEST(Anonymise, EachRuleReplacesOnlyWhatItShould) {
  const std::string token30(30, 'a'), token29(29, 'b');
  const std::string jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U";
  const std::pair<std::string, std::string> rows[] = {
      {"C:\\Users\\Alice\\AppData\\Roaming\\x.log", "C:\\Users\\<user>\\AppData\\Roaming\\x.log"},
      {"c:/users/alice/x", "c:/users/<user>/x"},
      {"/home/bob/.minecraft", "/home/<user>/.minecraft"},
      {"at /Users/carol\n", "at /Users/<user>\n"},
      {"C:\\Users\\dave, then", "C:\\Users\\<user>, then"},
      {"(/home/erin)", "(/home/<user>)"},
      {"--accessToken " + token29, "--accessToken " + token29},
      {"--accessToken  " + token30 + " --x", "--accessToken  <redacted> --x"},
      {"--accessToken " + jwt + " --version", "--accessToken <redacted> --version"},
      {"[main/INFO]: Setting user: Steve " + jwt, "[main/INFO]: Setting user: Steve <redacted>"},
      {"sessionId=abc-123_rest", "sessionId=<redacted>_rest"},
      {"SESSIONID=token:x", "SESSIONID=<redacted>:x"},
      {"192.168.1.20, 10.0.0.1 and 172.20.3.4", "<lan-ip>, <lan-ip> and <lan-ip>"},
      {"172.15.0.1 172.32.0.1 192.168.1.2000", "172.15.0.1 172.32.0.1 192.168.1.2000"},
      {"host\xC3\xA9" "10.0.0.1 and 10.0.0.2\xC3\xA9", "host\xC3\xA9" "10.0.0.1 and 10.0.0.2\xC3\xA9"},
      {"\xC3\xA9 10.0.0.1 \xC3\xA9", "\xC3\xA9 <lan-ip> \xC3\xA9"},
      {"x10.0.0.1", "x10.0.0.1"},
      {"", ""},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(anonymise_log(in), out) << in;
}

TEST(Anonymise, TheFormBodyFollowsTheUrlStandard) {
  EXPECT_EQ(form_encode("a b*-._~+/é\n"), "a+b*-._%7E%2B%2F%C3%A9%0A");
}

class ShareTest : public ::testing::Test {
 protected:
  void answer(int status, std::string body) {
    http.on("POST", "/1/log", [status, body](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, "application/json");
    });
  }
  std::string failure(std::string_view content = "x") {
    auto r = share_log(content);
    EXPECT_FALSE(r);
    if (r) return "";
    const auto* e = r.error().get<error::variants::McLogsUpload>();
    EXPECT_NE(e, nullptr) << r.error().message();
    return e ? e->details : "";
  }

  testing::HttpFixture http;
  network::test::ScopedEnv map{network::kTestHostMapVar, "api.mclo.gs=" + http.base_url()};
};

TEST_F(ShareTest, TheAnonymisedLogIsPostedAsAFormAndTheLinkReturned) {
  answer(200, R"({"success": true, "id": "abc", "url": "https://mclo.gs/abc", "raw": "r"})");
  auto link = share_log("at /home/bob/x 10.0.0.1");
  ASSERT_TRUE(link) << link.error().message();
  EXPECT_EQ(*link, "https://mclo.gs/abc");
  const auto requests = http.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[0].body, "content=at+%2Fhome%2F%3Cuser%3E%2Fx+%3Clan-ip%3E");
}

TEST_F(ShareTest, EveryFailedAnswerIsAnUploadError) {
  const std::pair<std::pair<int, std::string>, std::string> rows[] = {
      {{413, "too large"}, "HTTP 413: too large"},
      {{500, "bad \xFF"}, "HTTP 500: bad \xEF\xBF\xBD"},
      {{200, R"({"success": true})"}, "response missing url field"},
      {{200, R"({"success": true, "url": null})"}, "response missing url field"},
      {{200, R"({"success": false})"}, "unknown error"},
      {{200, R"({"success": false, "error": null})"}, "unknown error"},
      {{200, R"({"success": false, "error": "Required POST argument 'content' is empty."})"},
       "Required POST argument 'content' is empty."},
  };
  for (const auto& [reply, details] : rows) {
    answer(reply.first, reply.second);
    EXPECT_EQ(failure(), details) << reply.second;
  }
  for (const char* undecodable : {"<html>", R"({"url": "x"})", R"({"success": true, "success": true})"}) {
    answer(200, undecodable);
    EXPECT_TRUE(failure().starts_with("decode: ")) << undecodable;
  }
}

TEST(Share, ATransportFailureIsAnUploadErrorToo) {
  network::test::ScopedEnv map{network::kTestHostMapVar, "api.mclo.gs=http://127.0.0.1:1"};
  auto r = share_log("x");
  ASSERT_FALSE(r);
  const auto* e = r.error().get<error::variants::McLogsUpload>();
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->details.starts_with("transport: ")) << e->details;
}

}  // namespace
}  // namespace quarnel::logs
