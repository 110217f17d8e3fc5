/*
 * Answers a web address from a table of brotli-packed files. serve_asset turns the address into a
 * table key, tries a few fallback names, unpacks the entry found and chooses its content type.
 * HTML pages also get a Content-Security-Policy with the hashes of the table's scripts and of
 * their own inline scripts. Lookup is a binary search, so the table's entries must be sorted by
 * path.
 */
#include "frontend/asset_server.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "frontend/asset_build.hpp"
#include "util/ascii.hpp"
#include "util/lossy_utf8.hpp"

namespace quarnel::frontend {
namespace {

// Returns -1 for a character that is not a hex digit, which percent_decode uses to leave a broken
// escape alone.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // An escape needs two more characters. "%41" becomes 4 * 16 + 1 = 65, the letter A, while "%4"
    // at the end or "%zz" is copied unchanged.
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// Recognises a body by its first bytes and returns an empty view when nothing fits, which sends
// content_type on to the file extension.
std::string_view sniff(std::string_view body) {
  auto starts = [&](std::string_view magic) { return body.starts_with(magic); };
  if (starts("\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts("\xFF\xD8\xFF")) return "image/jpeg";
  if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
  if (starts("wOFF") || starts("wOF2")) return "application/font-woff";
  if (body.size() >= 12 && starts("RIFF") && body.substr(8, 4) == "WEBP") return "image/webp";
  // The length is given because the literal starts with a NUL; without it the view would be empty
  // and every body would match.
  if (starts(std::string_view("\0\0\1\0", 4))) return "image/vnd.microsoft.icon";
  if (starts("%PDF-")) return "application/pdf";
  std::size_t i = 0;
  while (i < body.size() && std::isspace(static_cast<unsigned char>(body[i]))) ++i;
  // Sixteen bytes are enough: the longest tag, "<!doctype html", has 14, and one more is needed to
  // see what follows it.
  const std::string head = util::ascii_lower(body.substr(i, 16));
  for (std::string_view tag : {"<!doctype html", "<html", "<head", "<body", "<script", "<!--"}) {
    if (head.starts_with(tag)) {
      const std::size_t end = tag.size();
      // The tag name must end here, so "<header>" is not taken for "<head". A comment opener needs
      // no such end.
      if (tag == "<!--" || end == head.size() || head[end] == '>' ||
          std::isspace(static_cast<unsigned char>(head[end]))) {
        return "text/html";
      }
    }
  }
  return {};
}

// Uses the text after the last dot, in any case. A name without a dot or with an unknown extension
// counts as HTML.
std::string_view by_extension(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return "text/html";
  const std::string ext = util::ascii_lower(path.substr(dot + 1));
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kTypes{{
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"htm", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"woff", "application/font-woff"},
      {"woff2", "application/font-woff"},
      {"bin", "application/octet-stream"},
  }};
  for (const auto& [e, type] : kTypes)
    if (e == ext) return type;
  return "text/html";
}

}  // namespace

// Compares names without regard to case and returns the first match. The pointer refers into
// headers and is good only while that list is unchanged.
const std::string* AssetResponse::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (util::ascii_lower(n) == util::ascii_lower(name)) return &v;
  return nullptr;
}

const AssetEntry* AssetTable::find(std::string_view key) const {
  auto it = std::lower_bound(entries.begin(), entries.end(), key,
                             [](const AssetEntry& e, std::string_view k) { return e.path < k; });
  // lower_bound gives the first entry not below the key, which may be a different one, so the path
  // is checked for equality.
  if (it == entries.end() || it->path != key) return nullptr;
  return &*it;
}

// nullopt covers both a key that is not in the table and data that does not unpack.
std::optional<std::string> AssetTable::get(std::string_view key) const {
  const AssetEntry* entry = find(key);
  if (!entry) return std::nullopt;
  return brotli_decompress(entry->data);
}

// The table-wide script hashes apply to every page, while inline hashes are added only for the
// page named. The views point into the table's data.
std::vector<std::string_view> AssetTable::csp_hashes(std::string_view html_path) const {
  std::vector<std::string_view> out(script_hashes.begin(), script_hashes.end());
  for (const auto& doc : inline_hashes) {
    if (doc.path == html_path) out.insert(out.end(), doc.hashes.begin(), doc.hashes.end());
  }
  return out;
}

std::string asset_key(std::string_view address, std::string_view origin) {
  address = address.substr(0, address.find_first_of("?#"));
  std::string_view path = address.starts_with(origin) ? address.substr(origin.size()) : "";
  if (path.ends_with('/')) path.remove_suffix(1);
  // Decoding comes after the query is cut and before the path is split, so "%3F" stays part of a
  // name while "%2F" separates parts.
  std::string decoded = util::lossy_utf8(percent_decode(path));
  if (decoded.empty()) return "/index.html";
  if (decoded.front() == '/') decoded.erase(0, 1);
  std::string key;
  std::size_t start = 0;
  while (start <= decoded.size()) {
    // When no separator is left, min turns npos into the end of the text, and the next start lies
    // past it and ends the loop.
    const std::size_t end = std::min(decoded.find_first_of("/\\", start), decoded.size());
    const std::string_view part = std::string_view(decoded).substr(start, end - start);
    if (!part.empty() && part != ".") {
      key += '/';
      key += part;
    }
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

std::string content_type(std::string_view request_path, std::string_view body) {
  const std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  // SVG files skip the look at the body, because one that opens with a comment would be taken for
  // HTML.
  if (!util::ascii_lower(path).ends_with(".svg")) {
    const std::string_view sniffed = sniff(body);
    if (!sniffed.empty()) return std::string(sniffed);
  }
  // Only the last path segment is passed on, so a dot in a folder name is not read as an
  // extension: "/v1.2/page" is looked up as "page".
  return std::string(by_extension(
      path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1)));
}

// Rebuilds the policy one directive at a time with single spaces. With one hash H, "img-src
// x;script-src y" becomes "img-src x; script-src 'self' y H". Other directives keep their words,
// and no script-src is added to a policy that has none.
std::string policy_with_hashes(std::string_view policy,
                               const std::vector<std::string_view>& hashes) {
  std::string out;
  std::size_t start = 0;
  while (start < policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    std::string_view directive = policy.substr(start, end - start);
    start = end + 1;
    std::vector<std::string_view> words;
    for (std::size_t i = 0; i < directive.size();) {
      while (i < directive.size() && std::isspace(static_cast<unsigned char>(directive[i]))) ++i;
      std::size_t j = i;
      while (j < directive.size() && !std::isspace(static_cast<unsigned char>(directive[j]))) ++j;
      if (j > i) words.push_back(directive.substr(i, j - i));
      i = j;
    }
    // A closing or doubled semicolon leaves an empty directive, which is dropped.
    if (words.empty()) continue;
    if (words[0] == "script-src" && !hashes.empty()) {
      if (std::find(words.begin() + 1, words.end(), "'self'") == words.end()) {
        words.insert(words.begin() + 1, "'self'");
      }
      words.insert(words.end(), hashes.begin(), hashes.end());
    }
    if (!out.empty()) out += "; ";
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (i) out += ' ';
      out += words[i];
    }
  }
  return out;
}

// Tries the exact key, then a page of that name, then a folder's index, and last the root page.
// For "/about" that is "/about", "/about.html", "/about/index.html" and "/index.html", so an
// unknown address gets the root page if the table has one.
AssetResponse serve_asset(const AssetTable& table, std::string_view address,
                          std::string_view origin) {
  AssetResponse response;
  const std::string key = asset_key(address, origin);
  const std::string candidates[] = {key, key + ".html", key + "/index.html", "/index.html"};
  const AssetEntry* entry = nullptr;
  for (const auto& candidate : candidates) {
    if ((entry = table.find(candidate))) break;
  }
  std::optional<std::string> body;
  if (entry) body = brotli_decompress(entry->data);
  // Reached when not even the root page exists or when the entry found does not unpack; the body
  // text tells the two apart.
  if (!body) {
    response.status = 500;
    if (!origin.empty()) response.headers.emplace_back("Access-Control-Allow-Origin", origin);
    response.headers.emplace_back("Content-Type", "text/plain");
    response.body = entry ? "asset could not be unpacked: " + std::string(entry->path)
                          : "asset not found: " + key;
    return response;
  }
  if (!origin.empty()) response.headers.emplace_back("Access-Control-Allow-Origin", origin);
  // The type is worked out from the requested path and not from the entry that a fallback chose,
  // with the body's first bytes looked at before the extension.
  const std::string_view request_path =
      address.starts_with(origin) ? address.substr(origin.size()) : std::string_view("/");
  response.headers.emplace_back("Content-Type", content_type(request_path, *body));
  // Tests the path of the entry served, so a page reached through a fallback also gets the policy,
  // with its own inline hashes.
  if (entry->path.ends_with(".html")) {
    response.headers.emplace_back(
        "Content-Security-Policy",
        policy_with_hashes(kContentSecurityPolicy, table.csp_hashes(entry->path)));
  }
  response.body = std::move(*body);
  return response;
}

}  // namespace quarnel::frontend
