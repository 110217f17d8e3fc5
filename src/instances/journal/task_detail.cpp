/*
 * Turns raw hash text and download URLs into optional row values by slicing views of the input,
 * and answers nothing when no usable part is left.
 */
#include "instances/journal/task_detail.hpp"

#include <algorithm>

#include "util/ascii.hpp"

namespace quarnel::instances {

std::optional<std::string> detail_sha1(std::string_view verified) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const auto first = verified.find_first_not_of(kSpace);
  // Blank text stops here, because substr throws std::out_of_range for a start of npos.
  if (first == std::string_view::npos) return std::nullopt;
  const auto last = verified.find_last_not_of(kSpace);
  return std::string(verified.substr(first, last - first + 1));
}

std::optional<std::string> detail_host(std::string_view url) {
  const auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  const auto sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0 || !is_alpha(url[0])) return std::nullopt;
  for (char c : url.substr(0, sep)) {
    if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
      return std::nullopt;
  }
  std::string_view authority = url.substr(sep + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // The last @ ends the user information, so "a@b@host" gives "host".
  if (const auto at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  std::string_view host;
  // A bracketed IPv6 host is cut at its closing bracket, since its own colons would pass for a
  // port.
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  if (host.empty()) return std::nullopt;
  return util::ascii_lower(host);
}

}  // namespace quarnel::instances
