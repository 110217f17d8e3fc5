#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "error/error.hpp"

namespace quarnel::network {

// The hosts the program may talk to, in the order they are tried. Entries starting with "*."
// stand for every proper subdomain of the rest. Entry 5 is the release host build option.
std::span<const std::string_view> builtin_allowed_hosts();

// Environment variable with further comma-separated entries; read at every check.
inline constexpr const char* kExtraAllowedHostsVar = "QUARNEL_EXTRA_ALLOWED_HOSTS";

// True when `entry` admits the already normalised host `host`.
bool host_matches(std::string_view entry, std::string_view host);

// The bare-host test: no scheme, no port.
bool is_host_allowed(std::string_view host);

// The host of an http(s) URL as the URL parser gives it: lower case, IDN in ASCII form, IPv6
// in brackets. None when the URL does not parse or has no host.
std::optional<std::string> url_host(std::string_view url);

// The check every request, download and redirect hop runs before anything is sent. A refusal
// is logged and returned as HostNotAllowed carrying the URL unchanged.
Result<void> ensure_host_allowed(std::string_view url, std::string_view label);

}  // namespace quarnel::network
