/*
 * Plays a whole sign-in chain on one local HTTP server. The token route hands out a token that
 * /xbl expects, whose answer /xsts expects, whose answer /login expects, and /profile wants the
 * bearer token from /login; a client that skips a step or passes on the wrong value gets a 400 or
 * 401. Refresh tokens rotate under mutex_, and counters let a test see how often a step ran. env()
 * maps the routes to variables, apply_env() sets them, and the destructor puts the old values
 * back.
 */
#include "support/microsoft_fixture.hpp"

#include <openssl/evp.h>

#include <cstdlib>

namespace quarnel::testing {

namespace {

// Gives the form of a PKCE S256 challenge. The 32 digest bytes encode to 44 characters, one of
// them '=' padding, so 43 remain after the trim; the 64-byte buffer also has room for the NUL that
// EVP_EncodeBlock appends.
std::string b64url_sha256(const std::string& text) {
  unsigned char digest[32];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
  unsigned char encoded[64];
  const int n = EVP_EncodeBlock(encoded, digest, 32);
  std::string out(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(n));
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

std::string b64(const std::string& bytes) {
  // Four characters for each started group of three bytes, and one for the NUL that
  // EVP_EncodeBlock writes. Five bytes need 4 * ((5 + 2) / 3) + 1 = 9; the resize below then cuts
  // the string to 8.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

void json_reply(httplib::Response& res, int status, const nlohmann::json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

}  // namespace

MicrosoftFixture::MicrosoftFixture(std::string id) : client_id(std::move(id)) {
  // Holds characters that a form body must percent-encode: a '+' sent raw decodes to a space, and
  // the comparison in the token route then fails.
  valid_refresh_ = "refresh/+=0";
  install_routes();
}

// The handlers read the public fields when a request comes, so a test may change expires_in or
// skin_png later. The session route is the exception: its path takes profile_id now, so after a
// change of profile_id this must run again.
void MicrosoftFixture::install_routes() {
  http.on("POST", "/token", [this](const httplib::Request& req, httplib::Response& res) {
    httplib::Params form;
    httplib::detail::parse_query_text(req.body, form);
    auto get = [&](const char* key) {
      // An absent field reads as an empty string, so it goes through the same comparisons as a
      // wrong value.
      auto it = form.find(key);
      return it == form.end() ? std::string() : it->second;
    };
    if (req.get_header_value("Content-Type") != "application/x-www-form-urlencoded" ||
        get("client_id") != client_id) {
      return json_reply(res, 400, {{"error", "invalid_client"}});
    }
    const std::string grant = get("grant_type");
    if (grant == "authorization_code") {
      // For "challenge:abc/c" the prefix is 10 long and the last "/c" stands at 13, so substr(10,
      // 3) gives "abc", which must equal the hash of the verifier. The prefix itself has no slash,
      // so once it matches, the subtraction cannot go below zero.
      const std::string code = get("code");
      const std::string prefix = "challenge:";
      const auto slash = code.rfind("/c");
      if (code.rfind(prefix, 0) != 0 || slash == std::string::npos ||
          code.substr(prefix.size(), slash - prefix.size()) !=
              b64url_sha256(get("code_verifier")) ||
          get("redirect_uri").rfind("http://127.0.0.1:", 0) != 0) {
        return json_reply(res, 400, {{"error", "invalid_grant"}, {"error_description", "PKCE"}});
      }
    } else if (grant == "refresh_token") {
      // This lock ends with the branch: mutex_ is not recursive and is taken again below to rotate
      // the token.
      std::lock_guard lock(mutex_);
      if (get("refresh_token") != valid_refresh_ ||
          get("scope") != "XboxLive.signin offline_access")
        return json_reply(res, 400, {{"error", "invalid_grant"}});
      ++refresh_redemptions_;
    } else {
      return json_reply(res, 400, {{"error", "unsupported_grant_type"}});
    }
    std::string next;
    {
      // Both grants come through here, so redeeming an authorization code also replaces the
      // refresh token accepted so far. The first one issued is "refresh-1". The copy in `next`
      // lets the reply be built outside the lock.
      std::lock_guard lock(mutex_);
      valid_refresh_ = "refresh-" + std::to_string(++refresh_counter_);
      next = valid_refresh_;
    }
    json_reply(res, 200,
               {{"access_token", "ms-access"}, {"refresh_token", next}, {"expires_in", 3600}});
  });
  http.on("POST", "/xbl", [](const httplib::Request& req, httplib::Response& res) {
    // With exceptions turned off, bad JSON gives a discarded value, which has to be tested before
    // any member is looked up.
    const auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (body.is_discarded() || body["Properties"]["RpsTicket"] != "d=ms-access")
      return json_reply(res, 400, {{"error", "bad ticket"}});
    // This user hash differs from the "uhs-2" that /xsts returns, and /login accepts only the
    // latter, so a client that keeps the wrong one is found out.
    json_reply(res, 200,
               {{"Token", "xbl-token"}, {"DisplayClaims", {{"xui", {{{"uhs", "uhs-xbl"}}}}}}});
  });
  http.on("POST", "/xsts", [](const httplib::Request& req, httplib::Response& res) {
    const auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (body.is_discarded() || body["Properties"]["UserTokens"][0] != "xbl-token")
      return json_reply(res, 400, {{"error", "bad user token"}});
    json_reply(res, 200,
               {{"Token", "xsts-token"}, {"DisplayClaims", {{"xui", {{{"uhs", "uhs-2"}}}}}}});
  });
  http.on("POST", "/login", [this](const httplib::Request& req, httplib::Response& res) {
    const auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (body.is_discarded() || body["identityToken"] != "XBL3.0 x=uhs-2;xsts-token")
      return json_reply(res, 400, {{"error", "bad identity"}});
    // Numbered tokens let a test tell a new login from a reused token. The profile route checks
    // just the "Bearer mc-access-" prefix, so earlier numbers still work there.
    const int n = ++logins_;
    json_reply(res, 200,
               {{"access_token", "mc-access-" + std::to_string(n)}, {"expires_in", expires_in}});
  });
  http.on("GET", "/profile", [this](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Authorization").rfind("Bearer mc-access-", 0) != 0)
      return json_reply(res, 401, nlohmann::json::object());
    // Joined as text so that profile_json_extra can bring in raw members. A comma already stands
    // before it, so it must hold at least one member and no trailing comma.
    res.set_content("{\"id\":\"" + profile_id + "\",\"name\":\"" + profile_name + "\"," +
                        profile_json_extra + "}",
                    "application/json");
  });
  http.on("GET", "/session/minecraft/profile/" + profile_id,
          [this](const httplib::Request&, httplib::Response& res) {
            if (skin_png.empty()) {
              res.status = 204;
              return;
            }
            // The texture list is a JSON document of its own, carried as base64 text inside the
            // outer reply; a client has to decode twice to reach the skin's URL.
            const nlohmann::json textures = {
                {"textures", {{"SKIN", {{"url", http.url("/textures/skin.png")}}}}}};
            json_reply(res, 200,
                       {{"id", profile_id},
                        {"properties", {{{"name", "textures"}, {"value", b64(textures.dump())}}}}});
          });
  http.on("GET", "/textures/skin.png", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(skin_png, "image/png");
  });
  // These routes change no state: they look at the bearer prefix, and on a match leave the status
  // as the server sets it.
  for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
           {"POST", "/services/minecraft/profile/skins"},
           {"DELETE", "/services/minecraft/profile/skins/active"},
           {"PUT", "/services/minecraft/profile/capes/active"},
           {"DELETE", "/services/minecraft/profile/capes/active"}}) {
    http.on(method, path, [](const httplib::Request& req, httplib::Response& res) {
      if (req.get_header_value("Authorization").rfind("Bearer mc-access-", 0) != 0)
        res.status = 401;
    });
  }
}

MicrosoftFixture::~MicrosoftFixture() {
  // Newest first: after two apply_env() calls the later entries hold this fixture's own values,
  // and the earliest, restored last, hold the original ones.
  for (auto it = saved_env_.rbegin(); it != saved_env_.rend(); ++it) {
    if (it->second) {
      setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      unsetenv(it->first.c_str());
    }
  }
}

std::vector<std::pair<std::string, std::string>> MicrosoftFixture::env() const {
  // The services entry is a base to which a client adds paths such as "/minecraft/profile/skins";
  // the session server entry is the bare server address.
  return {{"QUARNEL_EXTRA_ALLOWED_HOSTS", "127.0.0.1"},
          {"QUARNEL_MS_TOKEN_URL_OVERRIDE", http.url("/token")},
          {"QUARNEL_XBL_URL_OVERRIDE", http.url("/xbl")},
          {"QUARNEL_XSTS_URL_OVERRIDE", http.url("/xsts")},
          {"QUARNEL_MC_LOGIN_URL_OVERRIDE", http.url("/login")},
          {"QUARNEL_MC_PROFILE_URL_OVERRIDE", http.url("/profile")},
          {"QUARNEL_MC_SERVICES_BASE_OVERRIDE", http.url("/services")},
          {"QUARNEL_SESSIONSERVER_URL_OVERRIDE", http.base_url()}};
}

void MicrosoftFixture::apply_env() {
  for (const auto& [name, value] : env()) {
    const char* old = std::getenv(name.c_str());
    // nullopt marks a variable that was unset, as distinct from one set to an empty value. The
    // copy is taken before setenv, which may invalidate the pointer from getenv.
    saved_env_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name.c_str(), value.c_str(), 1);
  }
}

std::string MicrosoftFixture::valid_refresh() const {
  std::lock_guard lock(mutex_);
  return valid_refresh_;
}

std::string fake_browser_script() {
  // Without the variable the path is relative, and so right only when the test runs from the
  // source folder.
  const char* source = std::getenv("QUARNEL_SOURCE_DIR");
  return std::string(source ? source : ".") + "/tests/support/fake_browser.py";
}

}  // namespace quarnel::testing
