/*
 * Decides whether a URL's host may be contacted. ensure_host_allowed takes the host out with
 * url_host, is_host_allowed normalises it and tries the environment's entries before the built-in
 * ones, and host_matches applies a single entry. A URL that yields no host is refused like an
 * unlisted one.
 */
#include "network/allowlist.hpp"

#include <array>
#include <cstdlib>

#include "network/log.hpp"
#include "network/url.hpp"
#include "quarnel/build_config.hpp"
#include "util/ascii.hpp"
#include "util/utf8.hpp"

namespace quarnel::network {

namespace {

// Entries must be lower case without a trailing dot, because only the host is normalised before
// the comparison. An empty entry admits nothing, as host_matches refuses empty hosts.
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

}  // namespace

std::span<const std::string_view> builtin_allowed_hosts() { return kBuiltin; }

bool host_matches(std::string_view entry, std::string_view host) {
  if (host.empty()) return false;
  if (entry.size() >= 2 && entry.starts_with("*.")) {
    const std::string_view suffix = entry.substr(2);
    // For *.minecraft.net the host needs at least 15 characters, which leaves room for a label and
    // the dot before the 13 of the suffix; .minecraft.net has 14 and fails.
    if (suffix.empty() || host.size() < entry.size() || !host.ends_with(suffix)) return false;
    // Without the dot, evilminecraft.net would pass as a subdomain.
    return host[host.size() - suffix.size() - 1] == '.';
  }
  return host == entry;
}

bool is_host_allowed(std::string_view raw_host) {
  while (!raw_host.empty() && raw_host.back() == '.') raw_host.remove_suffix(1);
  std::string host(raw_host);
  host = util::ascii_lower(host);
  if (host.empty()) return false;

  // One invalid byte discards the whole variable, well-formed entries included.
  if (const char* extra = std::getenv(kExtraAllowedHostsVar); extra && util::valid_utf8(extra)) {
    std::string_view rest(extra);
    while (true) {
      const auto comma = rest.find(',');
      std::string entry(util::trim_white_space(rest.substr(0, comma)));
      if (!entry.empty()) {
        entry = util::ascii_lower(entry);
        if (host_matches(entry, host)) return true;
      }
      // Tested after the entry, so the text behind the last comma still counts.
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
  auto parts = read_url(url);
  // Only absolute http(s) URLs count.
  if (!parts || (parts->scheme != "http" && parts->scheme != "https")) return std::nullopt;
  if (!parts->host || parts->host->empty()) return std::nullopt;
  return std::move(*parts->host);
}

Result<void> ensure_host_allowed(std::string_view url, std::string_view label) {
  if (auto host = url_host(url); host && is_host_allowed(*host)) return {};
  log_line(fmt::format("network: {} refused{}host not on allowlist: {}", label, kDash, url));
  return error::fail(error::variants::HostNotAllowed{.url = std::string(url)});
}

}  // namespace quarnel::network
