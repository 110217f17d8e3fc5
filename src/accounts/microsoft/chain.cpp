#include "accounts/microsoft/chain.hpp"

#include "accounts/microsoft/http.hpp"
#include "util/json.hpp"

namespace quarnel::accounts::microsoft {

namespace {

const network::Headers kJsonHeaders = {{"Content-Type", "application/json"},
                                       {"Accept", "application/json"}};

Result<XboxToken> first_claim(std::string_view stage, const Reply& reply) {
  auto parsed = parse_reply<XblResponse>(stage, reply);
  if (!parsed) return error::fail(std::move(parsed.error()));
  if (parsed->DisplayClaims.xui.empty())
    return error::fail(auth_failed(stage, "missing DisplayClaims.xui[0]"));
  return XboxToken{std::move(parsed->Token), std::move(parsed->DisplayClaims.xui[0].uhs)};
}

}  // namespace

std::string xbl_request_body(std::string_view ms_access_token) {
  // nlohmann::json keeps members in byte order of their names.
  util::Json body = {{"Properties",
                      {{"AuthMethod", "RPS"},
                       {"SiteName", std::string(kXblHost)},
                       {"RpsTicket", "d=" + std::string(ms_access_token)}}},
                     {"RelyingParty", "http://auth.xboxlive.com"},
                     {"TokenType", "JWT"}};
  return body.dump();
}

std::string xsts_request_body(std::string_view xbl_token) {
  util::Json body = {
      {"Properties", {{"SandboxId", "RETAIL"}, {"UserTokens", {std::string(xbl_token)}}}},
      {"RelyingParty", "rp://api.minecraftservices.com/"},
      {"TokenType", "JWT"}};
  return body.dump();
}

Result<XboxToken> xbl_authenticate(std::string_view ms_access_token) {
  auto reply = send_once("POST", endpoint(kXblUrlVar, kXblDefaultUrl), kJsonHeaders,
                         xbl_request_body(ms_access_token));
  if (!reply) return error::fail(std::move(reply.error()));
  if (!reply->ok()) return error::fail(http_failure("xbox_live", *reply));
  return first_claim("xbox_live", *reply);
}

Result<XboxToken> xsts_authorize(std::string_view xbl_token) {
  auto reply = send_once("POST", endpoint(kXstsUrlVar, kXstsDefaultUrl), kJsonHeaders,
                         xsts_request_body(xbl_token));
  if (!reply) return error::fail(std::move(reply.error()));
  if (reply->status == 401) {
    auto refusal = ipc::read_record<XstsErrorResponse>(reply->body, "");
    if (refusal && refusal->XErr != 0) {
      switch (refusal->XErr) {
        case 2148916233ULL:
          return error::fail(auth_failed("xsts", "no_xbox_account"));
        case 2148916238ULL:
          return error::fail(auth_failed("xsts", "child_account"));
        default:
          return error::fail(auth_failed("xsts", "xerr_" + std::to_string(refusal->XErr)));
      }
    }
    return error::fail(auth_failed("xsts", "HTTP 401: " + body_for_details(reply->body)));
  }
  if (!reply->ok()) return error::fail(http_failure("xsts", *reply));
  return first_claim("xsts", *reply);
}

Result<LoginResponse> login_with_xbox(std::string_view uhs, std::string_view xsts_token) {
  util::Json body = {
      {"identityToken", "XBL3.0 x=" + std::string(uhs) + ";" + std::string(xsts_token)}};
  auto reply = send_once("POST", endpoint(kMcLoginUrlVar, kMcLoginDefaultUrl),
                         {{"Content-Type", "application/json"}}, body.dump());
  if (!reply) return error::fail(std::move(reply.error()));
  if (!reply->ok()) {
    if (reply->status == 403 && reply->body.find("Invalid app registration") != std::string::npos)
      return error::fail(error::variants::AuthPendingApproval{});
    return error::fail(http_failure("mc_services", *reply));
  }
  return parse_reply<LoginResponse>("mc_services", *reply);
}

Result<ProfileResponse> fetch_profile(std::string_view access_token) {
  auto reply = send_once("GET", endpoint(kMcProfileUrlVar, kMcProfileDefaultUrl),
                         {{"Authorization", "Bearer " + std::string(access_token)}});
  if (!reply) return error::fail(std::move(reply.error()));
  if (!reply->ok()) return error::fail(http_failure("mc_services", *reply));
  return parse_reply<ProfileResponse>("mc_services", *reply);
}

Result<std::string> dashed_uuid(std::string_view text) {
  bool hex = text.size() == 32;
  for (const char c : text) {
    hex = hex && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
  }
  if (!hex) {
    return error::fail(
        auth_failed("mc_services", "profile.id not 32 hex chars: " + body_for_details(text)));
  }
  const std::string t(text);
  return t.substr(0, 8) + "-" + t.substr(8, 4) + "-" + t.substr(12, 4) + "-" + t.substr(16, 4) +
         "-" + t.substr(20);
}

Result<MsTokenResponse> redeem_at_token_endpoint(std::string_view stage, std::string form) {
  auto reply = send_once("POST", endpoint(kMsTokenUrlVar, kMsTokenDefaultUrl),
                         {{"Content-Type", "application/x-www-form-urlencoded"}}, std::move(form));
  if (!reply) return error::fail(std::move(reply.error()));
  if (!reply->ok()) return error::fail(http_failure(stage, *reply));
  return parse_reply<MsTokenResponse>(stage, *reply);
}

Result<ChainResult> game_profile_chain(std::string_view ms_access_token) {
  auto xbl = xbl_authenticate(ms_access_token);
  if (!xbl) return error::fail(std::move(xbl.error()));
  auto xsts = xsts_authorize(xbl->first);
  if (!xsts) return error::fail(std::move(xsts.error()));
  auto login = login_with_xbox(xsts->second, xsts->first);
  if (!login) return error::fail(std::move(login.error()));
  auto profile = fetch_profile(login->access_token);
  if (!profile) return error::fail(std::move(profile.error()));
  auto uuid = dashed_uuid(profile->id);
  if (!uuid) return error::fail(std::move(uuid.error()));
  return ChainResult{std::move(*login), std::move(*profile), std::move(*uuid)};
}

}  // namespace quarnel::accounts::microsoft
