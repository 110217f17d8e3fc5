#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/http_fixture.hpp"

namespace quarnel::testing {

// The Microsoft token endpoint, Xbox Live, XSTS, the game-services login, profile and cosmetics
// endpoints, the session server and a texture host, on one local HttpFixture. It checks what a
// real peer would: PKCE (the fake browser puts the challenge into the code as
// "challenge:<challenge>/c"), the grant bodies, each token handed on, and that a refresh token
// is redeemed once. Replace a route with `http.on(...)` to answer a failure.
class MicrosoftFixture {
 public:
  explicit MicrosoftFixture(std::string client_id = "00000000-0000-4000-8000-00000000c11d");
  ~MicrosoftFixture();

  // Puts every working route back (after a test replaced one).
  void install_routes();

  // The override variables (and the allowlist entry) that point the program here.
  std::vector<std::pair<std::string, std::string>> env() const;
  // Sets env() in this process for the object's lifetime.
  void apply_env();

  HttpFixture http;
  std::string client_id;
  std::string profile_id = "0123456789abcdef0123456789abcdef";
  std::string profile_name = "Steve";
  std::uint64_t expires_in = 86400;
  std::string skin_png;  // served as the profile's skin texture when not empty
  std::string profile_json_extra = R"("skins":[],"capes":[])";

  // The refresh token the endpoint accepts next; every redemption rotates it.
  std::string valid_refresh() const;
  int refresh_redemptions() const { return refresh_redemptions_; }
  int logins() const { return logins_; }

 private:
  mutable std::mutex mutex_;
  std::string valid_refresh_;
  std::atomic<int> refresh_counter_{0};
  std::atomic<int> refresh_redemptions_{0};
  std::atomic<int> logins_{0};
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
};

// The script to set as $BROWSER; FAKE_BROWSER_MODE picks complete, deny, deny_without_state,
// wrong_state or abandon, and FAKE_BROWSER_OUT names a file for the page the listener answered.
std::string fake_browser_script();

}  // namespace quarnel::testing
