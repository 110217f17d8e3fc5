#include "accounts/skins.hpp"

#include <fstream>
#include <thread>

#include "accounts/microsoft/http.hpp"
#include "diag/diag.hpp"
#include "ipc/record.hpp"
#include "network/request.hpp"
#include "util/base64.hpp"
#include "util/record_reader.hpp"

namespace quarnel::accounts {

namespace fs = std::filesystem;

namespace {

struct SkinMeta {
  std::string texture_url;
  double fetched_at = 0;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::accounts::skins", "SkinMeta"};
  static constexpr auto kFields = std::tuple(ipc::field("texture_url", &SkinMeta::texture_url),
                                             ipc::field("fetched_at", &SkinMeta::fetched_at));
};
struct ProfileWithProperties {
  std::vector<ProfileProperty> properties;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::accounts::skins", "ProfileWithProperties"};
  static constexpr auto kFields =
      std::tuple(ipc::field("properties", &ProfileWithProperties::properties).defaulted());
};
struct TextureEntry {
  std::string url;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::accounts::skins", "TextureEntry"};
  static constexpr auto kFields = std::tuple(ipc::field("url", &TextureEntry::url));
};
struct TextureMap {
  std::optional<TextureEntry> SKIN;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::accounts::skins", "TextureMap"};
  static constexpr auto kFields = std::tuple(ipc::field("SKIN", &TextureMap::SKIN));
};
struct TexturesPayload {
  TextureMap textures;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::accounts::skins", "TexturesPayload"};
  static constexpr auto kFields = std::tuple(ipc::field("textures", &TexturesPayload::textures));
};

// Remote and cache documents: unknown members ignored, a repeated key refused.
template <class T>
std::optional<T> read_lenient(std::string_view text) {
  auto value = ipc::read_record<T>(text, "");
  if (!value) return std::nullopt;
  return std::move(*value);
}

bool write_whole(const fs::path& file, std::string_view bytes, std::error_code& ec) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.flush();
  if (!out) {
    ec = std::make_error_code(std::errc::io_error);
    return false;
  }
  return true;
}

Result<void> write_skin_cache(const fs::path& dir, const AccountSkin& skin, double now) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return error::fail(error::io_error(dir.string(), ec));
  auto png = util::base64_decode(skin.skin_png_base64);
  if (!png) {
    return error::fail(
        error::variants::Io{.path = "<skin png>", .details = "decode: " + png.error()});
  }
  if (!write_whole(dir / (skin.uuid + ".png"), *png, ec))
    return error::fail(error::io_error("<skin png>", ec));
  util::OrderedJson meta;
  ipc::Codec<SkinMeta>::write(meta, SkinMeta{skin.texture_url, now});
  if (!write_whole(dir / (skin.uuid + ".json"), util::dump_compact(meta), ec))
    return error::fail(error::io_error("<skin meta>", ec));
  return {};
}

bool plain_key(std::string_view key) {
  if (key == "." || key == "..") return false;
  for (const char c : key) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> skin_url_from_properties(
    const std::vector<ProfileProperty>& properties) {
  for (const auto& p : properties) {
    if (p.name != "textures") continue;
    auto decoded = util::base64_decode(p.value);
    if (!decoded) return std::nullopt;
    auto payload = read_lenient<TexturesPayload>(*decoded);
    if (!payload || !payload->textures.SKIN) return std::nullopt;
    return payload->textures.SKIN->url;
  }
  return std::nullopt;
}

std::optional<AccountSkin> read_skin_cache(const fs::path& dir, std::string_view uuid,
                                           double max_age, double now) {
  std::string text, png;
  if (util::read_file_bytes(dir / (std::string(uuid) + ".json"), text)) return std::nullopt;
  auto meta = read_lenient<SkinMeta>(text);
  if (!meta || now - meta->fetched_at > max_age) return std::nullopt;
  if (util::read_file_bytes(dir / (std::string(uuid) + ".png"), png)) return std::nullopt;
  return AccountSkin{std::string(uuid), meta->texture_url, util::base64_encode(png)};
}

std::optional<AccountSkin> lookup_account_skin(const fs::path& dir, std::string_view uuid,
                                               bool force) {
  if (uuid.empty()) return std::nullopt;
  for (const char c : uuid) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return std::nullopt;
  }
  const double now = microsoft::now_seconds();
  if (!force) {
    if (auto hit = read_skin_cache(dir, uuid, kSkinCacheSecs, now)) return hit;
  }
  std::string bare(uuid);
  std::erase(bare, '-');
  const std::string url = microsoft::endpoint(kSessionServerVar, kSessionServerDefault) +
                          "/session/minecraft/profile/" + bare;
  auto profile = network::network_get(url, {}, "account_skin");
  if (!profile) {
    diag::write("account_skin: fetch failed for " + std::string(uuid) + ": " +
                profile.error().message());
    return std::nullopt;
  }
  if (profile->status == 204 || profile->status < 200 || profile->status > 299 ||
      profile->body.empty())
    return std::nullopt;
  auto parsed = read_lenient<ProfileWithProperties>(profile->body);
  if (!parsed) return std::nullopt;
  auto texture_url = skin_url_from_properties(parsed->properties);
  if (!texture_url) return std::nullopt;
  auto texture = network::network_get(*texture_url, {}, "account_skin");
  if (!texture) {
    diag::write("account_skin: fetch failed for " + std::string(uuid) + ": " +
                texture.error().message());
    return std::nullopt;
  }
  if (texture->status < 200 || texture->status > 299 || texture->body.empty()) return std::nullopt;
  AccountSkin skin{std::string(uuid), *texture_url, util::base64_encode(texture->body)};
  if (auto written = write_skin_cache(dir, skin, now); !written) {
    diag::write("account_skin: cache write failed for " + std::string(uuid) + ": " +
                written.error().message());
  }
  return skin;
}

std::optional<std::string> lookup_cape_texture(const fs::path& dir, std::string_view url) {
  const std::size_t slash = url.rfind('/');
  const std::string key(slash == std::string_view::npos ? url : url.substr(slash + 1));
  if (key.empty()) return std::nullopt;
  const bool cacheable = plain_key(key);
  if (cacheable) {
    std::string png;
    if (!util::read_file_bytes(dir / (key + ".png"), png)) return util::base64_encode(png);
  }
  auto texture = network::network_get(std::string(url), {}, "account_cape");
  if (!texture || texture->status < 200 || texture->status > 299 || texture->body.empty())
    return std::nullopt;
  if (cacheable) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!ec) write_whole(dir / (key + ".png"), texture->body, ec);
  }
  return util::base64_encode(texture->body);
}

void prefetch_skin(fs::path skins_dir, std::string uuid) {
  std::thread([dir = std::move(skins_dir), uuid = std::move(uuid)] {
    (void)lookup_account_skin(dir, uuid, false);
  }).detach();
}

}  // namespace quarnel::accounts
