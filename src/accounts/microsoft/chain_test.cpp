#include "accounts/microsoft/chain.hpp"

#include <gtest/gtest.h>

#include "network/test_support.hpp"
#include "support/microsoft_fixture.hpp"

namespace quarnel::accounts::microsoft {
namespace {

using network::test::ScopedEnv;

class ChainTest : public ::testing::Test {
 protected:
  ChainTest() { ms.apply_env(); }
  testing::MicrosoftFixture ms;
};

TEST_F(ChainTest, TheWholeChainHandsEachTokenOn) {
  auto chain = game_profile_chain("ms-access");
  ASSERT_TRUE(chain) << chain.error().message();
  EXPECT_EQ(chain->uuid, "01234567-89ab-cdef-0123-456789abcdef");
  EXPECT_EQ(chain->profile.name, "Steve");
  EXPECT_EQ(chain->login.expires_in, 86400u);
  const auto xbl = ms.http.requests()[0];
  EXPECT_EQ(
      xbl.body,
      R"({"Properties":{"AuthMethod":"RPS","RpsTicket":"d=ms-access","SiteName":"user.auth.xboxlive.com"},)"
      R"("RelyingParty":"http://auth.xboxlive.com","TokenType":"JWT"})");
  EXPECT_EQ(xbl.header("Accept"), "application/json");
  EXPECT_EQ(ms.http.requests()[1].body,
            R"({"Properties":{"SandboxId":"RETAIL","UserTokens":["xbl-token"]},)"
            R"("RelyingParty":"rp://api.minecraftservices.com/","TokenType":"JWT"})");
}

TEST_F(ChainTest, EveryFailureAnswersItsTypedError) {
  struct Case {
    std::string method, path;
    int status;
    std::string body;
    std::string want;  // the error's display text
  };
  const Case cases[] = {
      {"POST", "/xbl", 401, "nope",
       "Microsoft auth failed at xbox_live: HTTP 401 Unauthorized: nope"},
      {"POST", "/xbl", 200, R"({"Token":"t","DisplayClaims":{"xui":[]}})",
       "Microsoft auth failed at xbox_live: missing DisplayClaims.xui[0]"},
      {"POST", "/xbl", 200, R"({"Token":"t"})",
       "Microsoft auth failed at xbox_live: parse: error decoding response body"},
      {"POST", "/xbl", 300, "", "Microsoft auth failed at xbox_live: HTTP 300 Multiple Choices: "},
      {"POST", "/xsts", 401, R"({"Identity":"0","XErr":2148916233,"Message":""})",
       "Microsoft auth failed at xsts: no_xbox_account"},
      {"POST", "/xsts", 401, R"({"XErr":2148916238})",
       "Microsoft auth failed at xsts: child_account"},
      {"POST", "/xsts", 401, R"({"XErr":2148916227})",
       "Microsoft auth failed at xsts: xerr_2148916227"},
      {"POST", "/xsts", 401, R"({"XErr":0})",
       R"(Microsoft auth failed at xsts: HTTP 401: {"XErr":0})"},
      {"POST", "/xsts", 401, "", "Microsoft auth failed at xsts: HTTP 401: "},
      {"POST", "/xsts", 401, R"({"XErr":2148916233} x)",
       R"(Microsoft auth failed at xsts: HTTP 401: {"XErr":2148916233} x)"},
      {"POST", "/xsts", 403, "no", "Microsoft auth failed at xsts: HTTP 403 Forbidden: no"},
      {"POST", "/login", 403, R"({"errorMessage":"Invalid app registration, see ..."})",
       "Microsoft has not yet approved this launcher's app registration"},
      {"POST", "/login", 403, "invalid APP registration",
       "Microsoft auth failed at mc_services: HTTP 403 Forbidden: invalid APP registration"},
      {"POST", "/login", 200, R"({"access_token":"a","expires_in":"5"})",
       "Microsoft auth failed at mc_services: parse: error decoding response body"},
      {"POST", "/login", 200, R"({"access_token":"a","expires_in":-5})",
       "Microsoft auth failed at mc_services: parse: error decoding response body"},
      {"GET", "/profile", 200, R"({"name":"x"})",
       "Microsoft auth failed at mc_services: parse: error decoding response body"},
      {"GET", "/profile", 200, R"({"id":"0123456789abcdef0123456789abcdeg","name":"x"})",
       "Microsoft auth failed at mc_services: profile.id not 32 hex chars: "
       "0123456789abcdef0123456789abcdeg"},
      {"GET", "/profile", 200, R"({"id":"a","id":"b","name":"x"})",
       "Microsoft auth failed at mc_services: parse: error decoding response body"},
  };
  for (const auto& c : cases) {
    // Each case breaks one step of a working chain.
    ms.install_routes();
    ms.http.on(c.method, c.path, [&c](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      res.set_content(c.body, "application/json");
    });
    auto chain = game_profile_chain("ms-access");
    ASSERT_FALSE(chain) << c.path << " " << c.body;
    EXPECT_EQ(chain.error().message(), c.want);
  }
}

TEST_F(ChainTest, ProfileListsAndUuidForms) {
  ms.profile_json_extra =
      R"("skins":[{"id":"s","state":"ACTIVE","url":"u","variant":null}],"capes":[{"id":"c","state":"x","url":"v"}],"extra":1)";
  auto profile = fetch_profile("mc-access-1");
  ASSERT_TRUE(profile) << profile.error().message();
  EXPECT_FALSE(profile->skins[0].variant);
  EXPECT_FALSE(profile->capes[0].alias);
  ms.profile_json_extra = R"("x":1)";
  profile = fetch_profile("mc-access-1");
  ASSERT_TRUE(profile);
  EXPECT_TRUE(profile->skins.empty() && profile->capes.empty());

  EXPECT_EQ(*dashed_uuid("ABCDEF0123456789ABCDEF0123456789"),
            "ABCDEF01-2345-6789-ABCD-EF0123456789");
  for (const char* bad : {"0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdef0",
                          "01234567-89ab-cdef-0123-456789abcdef"}) {
    EXPECT_FALSE(dashed_uuid(bad)) << bad;
  }
}

TEST_F(ChainTest, AnOverrideToAHostOffTheAllowlistSendsNothing) {
  ScopedEnv xbl(kXblUrlVar, std::string("https://xbl.example.invalid/user/authenticate"));
  auto result = xbl_authenticate("ms-access");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(),
            "Refused a request to a host that is not on the allowlist: "
            "https://xbl.example.invalid/user/authenticate");
  EXPECT_EQ(ms.http.requests().size(), 0u);
}

}  // namespace
}  // namespace quarnel::accounts::microsoft
