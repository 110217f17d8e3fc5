#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frontend/asset_table.hpp"

// Answers the page's requests for the application's own origin from the asset table.
namespace quarnel::frontend {

// The origin the desktop window's page is served from.
inline constexpr std::string_view kAppOrigin = "quarnel://localhost";

// The policy every HTML document is served with; script-src gains the table's hashes.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: https:; connect-src 'self' ipc:; object-src 'none'; "
    "base-uri 'self'; frame-ancestors 'none'";

struct AssetResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  const std::string* header(std::string_view name) const;
};

// `address` is the full request address; `origin` is the application origin it is served under
// (and the page origin the response is shared with). An empty origin serves plain paths to
// pages of the same origin, without a CORS header.
AssetResponse serve_asset(const AssetTable& table, std::string_view address,
                          std::string_view origin);

// The key a request path looks up first ("/fonts/fonts.css"), before the fallbacks.
std::string asset_key(std::string_view address, std::string_view origin);

// "text/css" and the like: sniffed from the body, else by the request path's extension.
std::string content_type(std::string_view request_path, std::string_view body);

// The policy with the document's hashes added to script-src.
std::string policy_with_hashes(std::string_view policy,
                               const std::vector<std::string_view>& hashes);

}  // namespace quarnel::frontend
