#include "network/allowlist.hpp"

#include <curl/curl.h>

#include <array>
#include <cstdlib>
#include <memory>

#include "network/log.hpp"
#include "quarnel/build_config.hpp"

namespace quarnel::network {

namespace {

constexpr std::array<std::string_view, 38> kBuiltin = {
    "*.minecraft.net",
    "*.mojang.com",
    "piston-meta.mojang.com",
    "piston-data.mojang.com",
    build::kReleaseHost,
    "api.modrinth.com",
    "api.curseforge.com",
    "meta.fabricmc.net",
    "maven.fabricmc.net",
    "meta.quiltmc.org",
    "maven.quiltmc.org",
    "maven.minecraftforge.net",
    "files.minecraftforge.net",
    "maven.neoforged.net",
    "cdn.modrinth.com",
    "edge.forgecdn.net",
    "mediafilez.forgecdn.net",
    "api.mclo.gs",
    "mclo.gs",
    "api.feed-the-beast.com",
    "dist.creeper.host",
    "vanillatweaks.net",
    "api.atlauncher.com",
    "download.nodecdn.net",
    "login.microsoftonline.com",
    "login.live.com",
    "user.auth.xboxlive.com",
    "xsts.auth.xboxlive.com",
    "api.minecraftservices.com",
    "api.ipify.org",
    "api.papermc.io",
    "fill-data.papermc.io",
    "api.purpurmc.org",
    "hangar.papermc.io",
    "hangarcdn.papermc.io",
    "api.anthropic.com",
    "generativelanguage.googleapis.com",
    "api.groq.com",
};

void ascii_lower(std::string& s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

bool is_unicode_space(std::string_view s, std::size_t at, std::size_t& len) {
  const auto b = static_cast<unsigned char>(s[at]);
  if (b == ' ' || (b >= 0x09 && b <= 0x0D)) return len = 1, true;
  // The multi-byte white space of Unicode: U+0085, U+00A0, U+1680, U+2000..200A, U+2028,
  // U+2029, U+202F, U+205F, U+3000.
  auto rest = s.substr(at);
  if (rest.starts_with("\xC2\x85") || rest.starts_with("\xC2\xA0")) return len = 2, true;
  if (rest.size() >= 3) {
    const auto b1 = static_cast<unsigned char>(rest[1]);
    const auto b2 = static_cast<unsigned char>(rest[2]);
    if (b == 0xE1 && b1 == 0x9A && b2 == 0x80) return len = 3, true;
    if (b == 0xE2 && b1 == 0x80 &&
        ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF))
      return len = 3, true;
    if (b == 0xE2 && b1 == 0x81 && b2 == 0x9F) return len = 3, true;
    if (b == 0xE3 && b1 == 0x80 && b2 == 0x80) return len = 3, true;
  }
  return false;
}

std::string_view trim_unicode(std::string_view s) {
  std::size_t len = 0;
  while (!s.empty() && is_unicode_space(s, 0, len)) s.remove_prefix(len);
  // Trailing: look back at the last 1 to 3 bytes.
  for (bool cut = true; cut && !s.empty();) {
    cut = false;
    for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
      if (is_unicode_space(s, s.size() - n, len) && len == n) {
        s.remove_suffix(n);
        cut = true;
        break;
      }
    }
  }
  return s;
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80           ? 1
                    : (b >> 5) == 0x6  ? 2
                    : (b >> 4) == 0xE  ? 3
                    : (b >> 3) == 0x1E ? 4
                                       : 0;
    if (n == 0 || i + n > s.size()) return false;
    std::uint32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    const bool overlong =
        (n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

}  // namespace

std::span<const std::string_view> builtin_allowed_hosts() { return kBuiltin; }

bool host_matches(std::string_view entry, std::string_view host) {
  if (host.empty()) return false;
  if (entry.size() >= 2 && entry.starts_with("*.")) {
    const std::string_view suffix = entry.substr(2);
    if (suffix.empty() || host.size() < entry.size() || !host.ends_with(suffix)) return false;
    return host[host.size() - suffix.size() - 1] == '.';
  }
  return host == entry;
}

bool is_host_allowed(std::string_view raw_host) {
  while (!raw_host.empty() && raw_host.back() == '.') raw_host.remove_suffix(1);
  std::string host(raw_host);
  ascii_lower(host);
  if (host.empty()) return false;

  if (const char* extra = std::getenv(kExtraAllowedHostsVar); extra && valid_utf8(extra)) {
    std::string_view rest(extra);
    while (true) {
      const auto comma = rest.find(',');
      std::string entry(trim_unicode(rest.substr(0, comma)));
      if (!entry.empty()) {
        ascii_lower(entry);
        if (host_matches(entry, host)) return true;
      }
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  for (std::string_view entry : kBuiltin) {
    if (host_matches(entry, host)) return true;
  }
  return false;
}

std::optional<std::string> url_host(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  if (!handle) return std::nullopt;
  const std::string text(url);
  // Only absolute http(s) URLs count; curl would otherwise guess a scheme or accept others.
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* scheme = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return std::nullopt;
  std::string s(scheme);
  curl_free(scheme);
  ascii_lower(s);
  if (s != "http" && s != "https") return std::nullopt;
  char* host = nullptr;
  unsigned flags = 0;
#ifdef CURLU_PUNYCODE
  flags |= CURLU_PUNYCODE;
#endif
  if (curl_url_get(handle.get(), CURLUPART_HOST, &host, flags) != CURLUE_OK) return std::nullopt;
  std::string h(host);
  curl_free(host);
  ascii_lower(h);
  if (h.empty()) return std::nullopt;
  return h;
}

Result<void> ensure_host_allowed(std::string_view url, std::string_view label) {
  if (auto host = url_host(url); host && is_host_allowed(*host)) return {};
  log_line(fmt::format("network: {} refused{}host not on allowlist: {}", label, kDash, url));
  return error::fail(error::variants::HostNotAllowed{.url = std::string(url)});
}

}  // namespace quarnel::network
