#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

// The one URL reader: libcurl's URL API, with the normalisations of a browser's URL parser that
// callers rely on (scheme and host in lower case, `scheme:` without "//" has no host).
namespace quarnel::network {

struct UrlParts {
  std::string scheme;               // lower case
  std::optional<std::string> host;  // ASCII lower case, IDN in ASCII form; none without "//"
  std::string path;                 // as written, dot segments resolved
  std::optional<std::string> query; // as written, without the "?"
};

// Absolute URLs of any scheme. Failure: the parser's description of the fault.
tl::expected<UrlParts, std::string> read_url(std::string_view url);

// `text` with every "%" and two hexadecimal digits replaced by that byte; other "%" stay.
std::string percent_decode(std::string_view text);

// A query decoded as form data: "&"-separated pairs split at the first "=", "+" for a space,
// percent escapes decoded, ill-formed UTF-8 replaced. Empty pairs are skipped.
std::vector<std::pair<std::string, std::string>> form_decode(std::string_view query);

}  // namespace quarnel::network
