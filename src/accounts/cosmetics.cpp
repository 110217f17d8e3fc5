/*
 * Reads and changes the skin and capes of a signed-in account at the Minecraft services. The four
 * commands that change something share services_request, which obtains a token, sends one request
 * and turns a refusal into an error that names the stage. After a skin change the cached skin is
 * looked up again, while cape changes leave the caches alone. The two picture lookups work on
 * cache folders under the data root and are given no account token.
 */
#include "accounts/cosmetics.hpp"

#include "accounts/microsoft/http.hpp"
#include "accounts/microsoft/signin.hpp"
#include "accounts/png.hpp"
#include "accounts/store.hpp"
#include "util/ascii.hpp"
#include "util/base64.hpp"

namespace quarnel::accounts {

namespace {

// The common request: a usable token, then one authenticated request; the token is in no error.
Result<std::monostate> services_request(const core::App& app, std::string_view account_id,
                                        std::string method, std::string_view path,
                                        std::string_view stage, network::Headers extra,
                                        std::optional<std::string> body) {
  // Fetched for each request from the account id, so the front end never has to pass a token. If
  // none can be had, nothing is sent.
  auto token = microsoft::fresh_access_token(app.data_root(), account_id);
  if (!token) return error::fail(std::move(token.error()));
  network::Headers headers{{"Authorization", "Bearer " + *token}};
  for (auto& h : extra) headers.push_back(std::move(h));
  // The path is appended as it stands, so it has to begin with a slash; the default base ends
  // without one.
  auto reply = microsoft::send_once(
      std::move(method),
      microsoft::endpoint(kMcServicesBaseVar, kMcServicesDefaultBase) + std::string(path),
      std::move(headers), std::move(body));
  if (!reply) return error::fail(std::move(reply.error()));
  // A reply that arrived can still be a refusal. Status 403, for instance, gives details that
  // start with "HTTP 403: ", followed by the prepared body text.
  if (!reply->ok()) {
    return error::fail(
        error::variants::AuthFailed{.stage = std::string(stage),
                                    .details = "HTTP " + std::to_string(reply->status) + ": " +
                                               microsoft::body_for_details(reply->body)});
  }
  return std::monostate{};
}

// Returns nothing on purpose: the change at the service has already succeeded, and a problem with
// the local picture must not make it look failed.
void refresh_cached_skin(const core::App& app, std::string_view account_id) {
  std::optional<std::string> uuid;
  {
    // The inner block releases the lock before the skin lookup, so other account commands needn't
    // wait for it. The UUID is copied out because `a` points into `store`, which ends here too.
    auto lock = lock_account_store();
    auto store = load_accounts(app.data_root().account_json_path());
    if (!store) return;
    if (const Account* a = store->find(account_id)) uuid = a->uuid;
  }
  // Passes true where account_skin passes false, since a picture cached before the change is now
  // out of date.
  if (uuid) (void)lookup_account_skin(app.data_root().skins_dir(), *uuid, true);
}

}  // namespace

// States are compared in lower case, so "ACTIVE" and "active" both count. Capes keep the order of
// the profile.
Cosmetics cosmetics_from_profile(const microsoft::ProfileResponse& profile) {
  Cosmetics out;
  for (const auto& cape : profile.capes) {
    out.capes.push_back(
        CapeInfo{cape.id, cape.alias, cape.url, util::ascii_lower(cape.state) == "active"});
  }
  for (const auto& skin : profile.skins) {
    // With an inactive slim skin followed by an active classic one, the first is skipped and the
    // result is Classic.
    if (util::ascii_lower(skin.state) != "active") continue;
    if (skin.variant && util::ascii_lower(*skin.variant) == "slim")
      out.active_variant = SkinVariant::Slim;
    // Only the first active skin decides. If it has no variant, or one other than "slim", the
    // default Classic stays.
    break;
  }
  return out;
}

// Builds two form parts, the variant and the image. The returned type names the boundary as it is;
// in the body two dashes go before it, and the last one also has two after it.
std::pair<std::string, std::string> build_skin_multipart(SkinVariant variant,
                                                         std::string_view png) {
  const std::string boundary(kSkinBoundary);
  // An empty line ends the headers of each part. The line break before a boundary belongs to the
  // boundary, so the image arrives without extra bytes.
  const std::string head =
      "--" + boundary + "\r\nContent-Disposition: form-data; name=\"variant\"\r\n\r\n" +
      std::string(variant == SkinVariant::Slim ? "slim" : "classic") + "\r\n--" + boundary +
      "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"skin.png\""
      "\r\nContent-Type: image/png\r\n\r\n";
  const std::string tail = "\r\n--" + boundary + "--\r\n";
  std::string body;
  // Reserves the exact final size, so the image isn't copied again while the body grows. Appending
  // goes by length, which keeps zero bytes inside the PNG.
  body.reserve(head.size() + png.size() + tail.size());
  body += head;
  body += png;
  body += tail;
  return {"multipart/form-data; boundary=" + boundary, std::move(body)};
}

Result<std::monostate> upload_skin(core::App& app, std::string account_id, std::string png_base64,
                                   SkinVariant variant) {
  // Decoding and the PNG check come before the token and the request, so a bad image fails without
  // any network traffic.
  auto png = util::base64_decode(png_base64);
  if (!png)
    return error::fail(
        error::variants::CosmeticImageInvalid{.details = "bad base64: " + png.error()});
  if (auto checked = check_skin_png(*png); !checked) return error::fail(std::move(checked.error()));
  // Type and body must come from the same call, because the receiver splits the body at the
  // boundary named in the type.
  auto [type, body] = build_skin_multipart(variant, *png);
  auto sent = services_request(app, account_id, "POST", "/minecraft/profile/skins", "upload_skin",
                               {{"Content-Type", type}}, std::move(body));
  // Leaves before the refresh, so a refused upload doesn't touch the cached skin.
  if (!sent) return sent;
  refresh_cached_skin(app, account_id);
  return std::monostate{};
}

Result<std::monostate> reset_skin(core::App& app, std::string account_id) {
  auto sent = services_request(app, account_id, "DELETE", "/minecraft/profile/skins/active",
                               "reset_skin", {}, std::nullopt);
  if (!sent) return sent;
  // A reset changes the visible skin just as an upload does, so the cached one is renewed here
  // too.
  refresh_cached_skin(app, account_id);
  return std::monostate{};
}

Result<std::monostate> set_active_cape(core::App& app, std::string account_id, std::string cape_id) {
  // The JSON library quotes and escapes the id: `abc` is sent as {"capeId":"abc"}. No cache needs
  // renewing afterwards, as cape textures are kept by URL.
  util::Json body = {{"capeId", cape_id}};
  return services_request(app, account_id, "PUT", "/minecraft/profile/capes/active",
                          "set_active_cape", {{"Content-Type", "application/json"}}, body.dump());
}

Result<std::monostate> clear_active_cape(core::App& app, std::string account_id) {
  return services_request(app, account_id, "DELETE", "/minecraft/profile/capes/active",
                          "clear_active_cape", {}, std::nullopt);
}

// Goes past services_request, which discards the reply's body, because the profile itself is
// needed here.
Result<Cosmetics> get_cosmetics(core::App& app, std::string account_id) {
  auto token = microsoft::fresh_access_token(app.data_root(), account_id);
  if (!token) return error::fail(std::move(token.error()));
  auto profile = microsoft::fetch_profile(*token);
  if (!profile) return error::fail(std::move(profile.error()));
  return cosmetics_from_profile(*profile);
}

// Takes the game UUID, not the local account id, so it needs no stored account.
Result<std::optional<AccountSkin>> account_skin(core::App& app, std::string uuid) {
  return lookup_account_skin(app.data_root().skins_dir(), uuid, false);
}

Result<std::optional<std::string>> cape_texture(core::App& app, std::string url) {
  return lookup_cape_texture(app.data_root().capes_dir(), url);
}

// These commands are all registered as Async, since they may have to wait for the network.
void register_cosmetics_commands(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&account_skin>(
      "account_skin", ipc::Mode::Async, {"app", "uuid"},
      " The current skin of a game profile, from a six-hour cache or the session service; null\n"
      " on any problem."));
  registry.add(ipc::def_command<&get_cosmetics>(
      "get_cosmetics", ipc::Mode::Async, {"app", "account_id"},
      " The capes the account owns, which is worn, and its skin's player model."));
  registry.add(ipc::def_command<&cape_texture>(
      "cape_texture", ipc::Mode::Async, {"app", "url"},
      " A cape texture as base64, cached by its URL; null on any problem."));
  registry.add(ipc::def_command<&set_active_cape>("set_active_cape", ipc::Mode::Async,
                                                  {"app", "account_id", "cape_id"}, ""));
  registry.add(ipc::def_command<&clear_active_cape>("clear_active_cape", ipc::Mode::Async,
                                                    {"app", "account_id"}, ""));
  registry.add(ipc::def_command<&upload_skin>(
      "upload_skin", ipc::Mode::Async, {"app", "account_id", "png_base64", "variant"},
      " Uploads a 64x64 or 64x32 PNG skin with its player model."));
  registry.add(
      ipc::def_command<&reset_skin>("reset_skin", ipc::Mode::Async, {"app", "account_id"}, ""));
}

}  // namespace quarnel::accounts
