#include "accounts/microsoft/signin.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "accounts/keychain.hpp"
#include "accounts/microsoft/http.hpp"
#include "accounts/png.hpp"
#include "accounts/store.hpp"
#include "diag/log_capture.hpp"
#include "network/test_support.hpp"
#include "platform/credential_store.hpp"
#include "support/keyring_session.hpp"
#include "support/microsoft_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"
#include "util/base64.hpp"

namespace quarnel::accounts::microsoft {
namespace {

using network::test::ScopedEnv;

std::string read_or_empty(const std::filesystem::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sign-in and refresh against the fixture services, with the real keyring and the fake browser.
class SignInTest : public ::testing::Test {
 protected:
  SignInTest() : app(data_root::DataRoot(dir.path()), events) {}

  void SetUp() override {
    auto& session = testing::shared_keyring_session();
    ASSERT_TRUE(session.ready()) << session.problem();
    previous_store =
        platform::set_credential_store(std::make_shared<platform::SecretServiceStore>());
    ms.apply_env();
    set_client_id(ms.client_id);
    ms.skin_png = encode_png_rgba(64, 64, std::string(64 * 64 * 4, '\x7f'));
  }
  void TearDown() override {
    set_client_id("");
    platform::set_credential_store(previous_store);
  }

  std::optional<std::string> secret(std::string_view service, std::string_view id) {
    auto value = platform::read_secret(service, id);
    EXPECT_TRUE(value);
    return value ? *value : std::nullopt;
  }

  testing::TempDir dir;
  ipc::EventHub events;
  core::App app;
  testing::MicrosoftFixture ms;
  std::shared_ptr<platform::CredentialStore> previous_store;
  std::filesystem::path page = dir.path() / "browser-page.html";
  ScopedEnv browser{"BROWSER", testing::fake_browser_script()};
  ScopedEnv browser_out{"FAKE_BROWSER_OUT", page.string()};
  ScopedEnv timeout{"QUARNEL_LISTENER_TIMEOUT_SECS", std::string("20")};
};

TEST_F(SignInTest, CompletesEndToEndAndKeepsBothTokensInTheKeyring) {
  ScopedEnv mode("FAKE_BROWSER_MODE", std::string("complete"));
  const double before = now_seconds();
  auto account = begin_microsoft_signin(app);
  ASSERT_TRUE(account) << account.error().message();
  EXPECT_EQ(account->id.rfind("ms-", 0), 0u);
  EXPECT_EQ(account->kind, AccountKind::Microsoft);
  EXPECT_EQ(account->name, "Steve");
  EXPECT_EQ(account->uuid, "01234567-89ab-cdef-0123-456789abcdef");
  ASSERT_TRUE(account->expires_at);
  EXPECT_GE(*account->expires_at, before + 86400);

  auto store = load_accounts(dir.path() / "account.json");
  ASSERT_TRUE(store);
  EXPECT_EQ(store->active_id, account->id);
  EXPECT_EQ(secret(kMicrosoftRefreshService, account->id), ms.valid_refresh());
  EXPECT_EQ(secret(kMcAccessService, account->id), "mc-access-1");
  EXPECT_NE(read_or_empty(page).find("Almost there"), std::string::npos);

  // The token request carried the code percent-encoded and the client id as it is.
  for (const auto& r : ms.http.requests()) {
    if (r.path != "/token") continue;
    EXPECT_NE(r.body.find("client_id=" + ms.client_id +
                          "&grant_type=authorization_code&code=challenge%3A"),
              std::string::npos);
    EXPECT_NE(r.body.find("%2Fc&code_verifier="), std::string::npos);
  }

  // Signing in again finds the same profile: same id and place, fresh tokens.
  auto again = begin_microsoft_signin(app);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->id, account->id);
  EXPECT_EQ(load_accounts(dir.path() / "account.json")->accounts.size(), 1u);
  EXPECT_EQ(secret(kMcAccessService, account->id), "mc-access-2");

  // The background skin lookup fills the cache.
  EXPECT_TRUE(testing::wait_until([&] {
    return std::filesystem::exists(dir.path() / "skins" / (account->uuid + ".png")) &&
           std::filesystem::exists(dir.path() / "skins" / (account->uuid + ".json"));
  }));

  ASSERT_EQ(delete_account_tokens(account->id).keyring_cleared, true);
}

TEST_F(SignInTest, DenialWrongStateAbandonAndNoClientId) {
  struct Case {
    std::string mode;
    std::string want;
    std::string page;
  };
  const Case cases[] = {
      {"deny", "Microsoft auth failed at microsoft_authorize: The user said no",
       "Sign-in didn't complete"},
      {"wrong_state", "Microsoft auth failed at microsoft_authorize: state mismatch",
       "Sign-in didn't complete"},
      {"deny_without_state", "Microsoft sign-in cancelled", "HTTP 404"},
      {"abandon", "Microsoft sign-in cancelled", ""},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(page);
    ScopedEnv mode("FAKE_BROWSER_MODE", c.mode);
    ScopedEnv wait("QUARNEL_LISTENER_TIMEOUT_SECS",
                   std::string(c.mode == "deny" || c.mode == "wrong_state" ? "20" : "2"));
    auto account = begin_microsoft_signin(app);
    ASSERT_FALSE(account) << c.mode;
    EXPECT_EQ(account.error().message(), c.want) << c.mode;
    if (!c.page.empty()) {
      testing::wait_until([&] { return !read_or_empty(page).empty(); });
      EXPECT_NE(read_or_empty(page).find(c.page), std::string::npos) << c.mode;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "account.json")) << c.mode;
  }

  std::filesystem::remove(page);
  set_client_id("");
  ScopedEnv mode("FAKE_BROWSER_MODE", std::string("complete"));
  auto unconfigured = begin_microsoft_signin(app);
  ASSERT_FALSE(unconfigured);
  EXPECT_NE(unconfigured.error().message().find("no Microsoft application (client) id"),
            std::string::npos);
  const auto* why = unconfigured.error().get<error::variants::AuthFailed>();
  ASSERT_NE(why, nullptr);
  EXPECT_EQ(why->stage, "not_configured");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(std::filesystem::exists(page));  // no browser was opened
}

class RefreshTest : public SignInTest {
 protected:
  void SetUp() override {
    SignInTest::SetUp();
    if (HasFatalFailure()) return;
    write_account(now_seconds() + 10);
    ASSERT_TRUE(platform::write_secret(kMicrosoftRefreshService, "ms-r", ms.valid_refresh()));
    ASSERT_TRUE(platform::write_secret(kMcAccessService, "ms-r", "mc-access-old"));
  }
  void TearDown() override {
    delete_account_tokens("ms-r");
    SignInTest::TearDown();
  }
  void write_account(double expires_at) {
    AccountFile store;
    store.accounts.push_back({"ms-r", AccountKind::Microsoft, "Old", "old-uuid", expires_at});
    store.active_id = "ms-r";
    ASSERT_TRUE(save_accounts(dir.path() / "account.json", store));
  }
};

TEST_F(RefreshTest, StoresTheRotatedTokensAndTheCurrentProfile) {
  auto refreshed = refresh_microsoft_account(app.data_root(), "ms-r");
  ASSERT_TRUE(refreshed) << refreshed.error().message();
  EXPECT_EQ(refreshed->name, "Steve");
  EXPECT_EQ(refreshed->uuid, "01234567-89ab-cdef-0123-456789abcdef");
  EXPECT_EQ(secret(kMicrosoftRefreshService, "ms-r"), ms.valid_refresh());
  EXPECT_EQ(secret(kMcAccessService, "ms-r"), "mc-access-1");
  // The first refresh token held "/", "+" and "=": all went out encoded.
  EXPECT_NE(ms.http.requests()[0].body.find(
                "refresh_token=refresh%2F%2B%3D0&scope=XboxLive.signin%20offline_access"),
            std::string::npos);
  EXPECT_EQ(load_accounts(dir.path() / "account.json")->accounts[0], *refreshed);
}

TEST_F(RefreshTest, RefreshesOfOneAccountNeverRedeemOneTokenTwice) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      if (!refresh_microsoft_account(app.data_root(), "ms-r")) ++failures;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(ms.refresh_redemptions(), 4);
}

TEST_F(RefreshTest, AccessTokenRefreshesOnlyInsideTheLastTwoMinutes) {
  write_account(now_seconds() + 125);
  auto token = fresh_access_token(app.data_root(), "ms-r");
  ASSERT_TRUE(token) << token.error().message();
  EXPECT_EQ(*token, "mc-access-old");
  EXPECT_EQ(ms.refresh_redemptions(), 0);

  write_account(now_seconds() + 115);
  token = fresh_access_token(app.data_root(), "ms-r");
  ASSERT_TRUE(token) << token.error().message();
  EXPECT_EQ(*token, "mc-access-1");
  EXPECT_EQ(ms.refresh_redemptions(), 1);

  auto missing = fresh_access_token(app.data_root(), "ms-none");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "Microsoft auth failed at cosmetics: account ms-none not found");
}

TEST_F(RefreshTest, FailuresAnswerTypedErrorsAndLaunchGoesOnWithTheStoredRecord) {
  ASSERT_TRUE(platform::delete_secret(kMicrosoftRefreshService, "ms-r"));
  auto none = refresh_microsoft_account(app.data_root(), "ms-r");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(),
            "Microsoft auth failed at refresh: no refresh token found for account ms-r");
  EXPECT_TRUE(ms.http.requests().empty());

  ASSERT_TRUE(platform::write_secret(kMicrosoftRefreshService, "ms-r", "revoked"));
  auto refused = refresh_microsoft_account(app.data_root(), "ms-r");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            R"(Microsoft auth failed at refresh: HTTP 400 Bad Request: {"error":"invalid_grant"})");

  diag::LogCapture log;
  const Account stored = load_accounts(dir.path() / "account.json")->accounts[0];
  const Account used = refresh_for_launch(app.data_root(), stored);
  EXPECT_EQ(used, stored);
  bool logged = false;
  for (const auto& line : log.lines()) {
    logged = logged || line.rfind(
                           "launch: MS token refresh failed for ms-r, launching with stored "
                           "token: Microsoft auth failed at refresh: HTTP 400 Bad Request",
                           0) == 0;
  }
  EXPECT_TRUE(logged);
  EXPECT_EQ(secret(kMcAccessService, "ms-r"), "mc-access-old");

  // The account went away while the chain ran: nothing is written.
  ASSERT_TRUE(platform::write_secret(kMicrosoftRefreshService, "ms-r", ms.valid_refresh()));
  ASSERT_TRUE(save_accounts(dir.path() / "account.json", AccountFile{}));
  auto gone = refresh_microsoft_account(app.data_root(), "ms-r");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message(),
            "Microsoft auth failed at refresh: account ms-r no longer exists");
  EXPECT_EQ(secret(kMcAccessService, "ms-r"), "mc-access-old");
}

TEST_F(RefreshTest, TheBackgroundPassRefreshesDueMicrosoftAccountsOneAfterAnother) {
  AccountFile store;
  const double now = now_seconds();
  store.accounts.push_back({"of-1", AccountKind::Offline, "Off", "u-off", std::nullopt});
  store.accounts.push_back({"ms-gone", AccountKind::Microsoft, "A", "u-a", now + 10});  // no token
  store.accounts.push_back({"ms-r", AccountKind::Microsoft, "Old", "old-uuid", now + 299});
  store.accounts.push_back({"ms-later", AccountKind::Microsoft, "B", "u-b", now + 301});
  ASSERT_TRUE(save_accounts(dir.path() / "account.json", store));
  diag::LogCapture log;
  refresh_due_accounts(app.data_root());
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "microsoft refresh: failed for account ms-gone: Microsoft auth failed at refresh: no "
            "refresh token found for account ms-gone");
  const auto after = load_accounts(dir.path() / "account.json");
  EXPECT_EQ(after->accounts[2].name, "Steve");  // refreshed despite the failure before it
  EXPECT_EQ(after->accounts[3].name, "B");      // not due yet
  EXPECT_EQ(ms.refresh_redemptions(), 1);

  testing::write_file(dir.path() / "account.json", "{");
  diag::LogCapture broken;
  refresh_due_accounts(app.data_root());
  ASSERT_EQ(broken.lines().size(), 1u);
  EXPECT_EQ(broken.lines()[0].rfind("microsoft refresh: list_accounts failed: IO error at ", 0),
            0u);
}

}  // namespace
}  // namespace quarnel::accounts::microsoft
