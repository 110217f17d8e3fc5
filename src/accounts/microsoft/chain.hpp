#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "ipc/codec.hpp"

// The token services between a Microsoft access token and a game profile: Xbox Live, XSTS, the
// game-services login and the profile. Each request is sent once; nothing is stored here.
namespace quarnel::accounts::microsoft {

inline constexpr const char* kXblUrlVar = "QUARNEL_XBL_URL_OVERRIDE";
inline constexpr const char* kXstsUrlVar = "QUARNEL_XSTS_URL_OVERRIDE";
inline constexpr const char* kMcLoginUrlVar = "QUARNEL_MC_LOGIN_URL_OVERRIDE";
inline constexpr const char* kMcProfileUrlVar = "QUARNEL_MC_PROFILE_URL_OVERRIDE";
inline constexpr const char* kMsTokenUrlVar = "QUARNEL_MS_TOKEN_URL_OVERRIDE";

inline constexpr std::string_view kXblHost = "user.auth.xboxlive.com";
inline constexpr std::string_view kXblDefaultUrl =
    "https://user.auth.xboxlive.com/user/authenticate";
inline constexpr std::string_view kXstsDefaultUrl = "https://xsts.auth.xboxlive.com/xsts/authorize";
inline constexpr std::string_view kMcLoginDefaultUrl =
    "https://api.minecraftservices.com/authentication/login_with_xbox";
inline constexpr std::string_view kMcProfileDefaultUrl =
    "https://api.minecraftservices.com/minecraft/profile";
inline constexpr std::string_view kMsTokenDefaultUrl =
    "https://login.microsoftonline.com/consumers/oauth2/v2.0/token";
inline constexpr std::string_view kScope = "XboxLive.signin offline_access";

struct XblXui {
  std::string uhs;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::accounts::microsoft::xbox", "XblXui"};
  static constexpr auto kFields = std::tuple(ipc::field("uhs", &XblXui::uhs));
};
struct XblDisplayClaims {
  std::vector<XblXui> xui;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::accounts::microsoft::xbox",
                                         "XblDisplayClaims"};
  static constexpr auto kFields = std::tuple(ipc::field("xui", &XblDisplayClaims::xui));
};
struct XblResponse {
  std::string Token;
  XblDisplayClaims DisplayClaims;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::accounts::microsoft::xbox", "XblResponse"};
  static constexpr auto kFields =
      std::tuple(ipc::field("Token", &XblResponse::Token),
                 ipc::field("DisplayClaims", &XblResponse::DisplayClaims));
};
struct XstsErrorResponse {
  std::uint64_t XErr = 0;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::accounts::microsoft::xbox",
                                         "XstsErrorResponse"};
  static constexpr auto kFields =
      std::tuple(ipc::field("XErr", &XstsErrorResponse::XErr).defaulted());
};

struct MsTokenResponse {
  std::string access_token;
  std::string refresh_token;
  std::uint64_t expires_in = 0;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::accounts::microsoft::oauth",
                                         "MsTokenResponse"};
  static constexpr auto kFields =
      std::tuple(ipc::field("access_token", &MsTokenResponse::access_token),
                 ipc::field("refresh_token", &MsTokenResponse::refresh_token),
                 ipc::field("expires_in", &MsTokenResponse::expires_in));
};

struct LoginResponse {
  std::string access_token;
  std::uint64_t expires_in = 0;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::accounts::microsoft::mc_services",
                                         "LoginResponse"};
  static constexpr auto kFields =
      std::tuple(ipc::field("access_token", &LoginResponse::access_token),
                 ipc::field("expires_in", &LoginResponse::expires_in));
};

struct CapeEntry {
  std::string id;
  std::string state;
  std::string url;
  std::optional<std::string> alias;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::accounts::microsoft::mc_services",
                                         "CapeEntry"};
  static constexpr auto kFields =
      std::tuple(ipc::field("id", &CapeEntry::id), ipc::field("state", &CapeEntry::state),
                 ipc::field("url", &CapeEntry::url), ipc::field("alias", &CapeEntry::alias));
};
struct SkinEntry {
  std::string id;
  std::string state;
  std::string url;
  std::optional<std::string> variant;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::accounts::microsoft::mc_services",
                                         "SkinEntry"};
  static constexpr auto kFields =
      std::tuple(ipc::field("id", &SkinEntry::id), ipc::field("state", &SkinEntry::state),
                 ipc::field("url", &SkinEntry::url), ipc::field("variant", &SkinEntry::variant));
};
struct ProfileResponse {
  std::string id;
  std::string name;
  std::vector<CapeEntry> capes;
  std::vector<SkinEntry> skins;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::accounts::microsoft::mc_services",
                                         "ProfileResponse"};
  static constexpr auto kFields =
      std::tuple(ipc::field("id", &ProfileResponse::id), ipc::field("name", &ProfileResponse::name),
                 ipc::field("capes", &ProfileResponse::capes).defaulted(),
                 ipc::field("skins", &ProfileResponse::skins).defaulted());
};

// (token, user hash).
using XboxToken = std::pair<std::string, std::string>;

Result<XboxToken> xbl_authenticate(std::string_view ms_access_token);
Result<XboxToken> xsts_authorize(std::string_view xbl_token);
Result<LoginResponse> login_with_xbox(std::string_view uhs, std::string_view xsts_token);
Result<ProfileResponse> fetch_profile(std::string_view access_token);
Result<std::string> dashed_uuid(std::string_view text);

// The compact bodies, members in byte order at every level.
std::string xbl_request_body(std::string_view ms_access_token);
std::string xsts_request_body(std::string_view xbl_token);

// The Microsoft token endpoint with a form body; failures carry `stage`.
Result<MsTokenResponse> redeem_at_token_endpoint(std::string_view stage, std::string form);

// What the chain after the Microsoft token yields.
struct ChainResult {
  LoginResponse login;
  ProfileResponse profile;
  std::string uuid;  // dashed
};
// Xbox Live, XSTS, login, profile and the dashed UUID, in that order.
Result<ChainResult> game_profile_chain(std::string_view ms_access_token);

}  // namespace quarnel::accounts::microsoft
