/*
 * Pulls mod ids and jar file names out of raw log text with fixed expressions and one line-by-line
 * scan. scan_cited_mods gathers ids from three kinds of message and merges them into one list,
 * while parse_mismatched_mod_list reads only the channels rejected for their server side version.
 * The two share collect_channel_mod_ids and differ in the expression they pass to it. Nothing is
 * kept between calls except the expressions, which are set up on first use.
 */
#include "logs/diagnose/cited.hpp"

#include <algorithm>

#include "logs/diagnose/fixed_re.hpp"
#include "util/ascii.hpp"
#include "util/utf8.hpp"

namespace quarnel::logs {

namespace {

// \s in the log tools' sense: Unicode white space.
#define QUARNEL_LOG_SPACE R"([\t\n\x0B\f\r\x{85}\p{Z}])"

const re2::RE2& client_channels() {
  static const re2::RE2& re = fixed_expression(R"(Channels \[([^\]]+)\] rejected their client side version number)");
  return re;
}
const re2::RE2& server_channels() {
  static const re2::RE2& re = fixed_expression(R"(Channels \[([^\]]+)\] rejected their server side version number)");
  return re;
}
// Captures the namespace in front of the next colon: "Missing required datapack registries:
// abc:things" gives "abc".
const re2::RE2& datapack_registry() {
  static const re2::RE2& re =
      fixed_expression(R"(Missing required datapack registr(?:y|ies):)" QUARNEL_LOG_SPACE R"(*([a-z0-9_.-]+):)");
  return re;
}
// The token stops at white space and at a slash but not at a backslash, so a path written with
// backslashes comes whole and extract_corrupt_jar has to cut it.
const re2::RE2& jar_token() {
  static const re2::RE2& re = fixed_expression(R"([^\t\n\x0B\f\r\x{85}\p{Z}/]*\.jar)");
  return re;
}
const re2::RE2& mod_named() {
  static const re2::RE2& re = fixed_expression(R"(Mod '[^']+' \(([^)]+)\))");
  return re;
}

#undef QUARNEL_LOG_SPACE

std::string_view trimmed(std::string_view s) { return util::trim_white_space(s); }

bool holds_ci(const std::vector<std::string>& ids, std::string_view id) {
  return std::any_of(ids.begin(), ids.end(), [&](const std::string& have) { return util::ascii_iequals(have, id); });
}

// Reduces a comma-separated channel list to the part before the colon, once per id: "abc:main,
// def:net, ABC:x" gives abc and def. A piece without a colon is taken whole, and an empty one is
// skipped.
std::vector<std::string> collect_channel_mod_ids(const re2::RE2& re, std::string_view text) {
  std::vector<std::string> ids;
  for_each_match(re, text, [&](std::string_view, std::string_view list) {
    while (true) {
      const auto comma = list.find(',');
      std::string_view piece = list.substr(0, comma);
      piece = trimmed(piece.substr(0, piece.find(':')));
      if (!piece.empty() && !holds_ci(ids, piece)) ids.emplace_back(piece);
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
  });
  return ids;
}

// Moves `at` back (or forward) onto the start of a UTF-8 character.
std::size_t back_to_boundary(std::string_view text, std::size_t at) {
  while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}
std::size_t forward_to_boundary(std::string_view text, std::size_t at) {
  while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  return at;
}

}  // namespace

std::vector<std::string> parse_mismatched_mod_list(std::string_view text) {
  // Without this phrase the result is empty, even if a rejected channel list is present.
  if (text.find("mismatched mod list") == std::string_view::npos) return {};
  return collect_channel_mod_ids(server_channels(), text);
}

std::vector<CitedMod> scan_cited_mods(std::string_view text) {
  std::vector<std::string> channels, registries, registry_data;
  if (text.find("mismatched mod list") != std::string_view::npos)
    channels = collect_channel_mod_ids(client_channels(), text);
  if (text.find("Missing required datapack registr") != std::string_view::npos) {
    for_each_match(datapack_registry(), text, [&](std::string_view, std::string_view ns) {
      ns = trimmed(ns);
      if (!ns.empty() && !holds_ci(registries, ns)) registries.emplace_back(ns);
    });
  }
  constexpr std::string_view kBlock = "Missing registry data for impl connection";
  if (text.find(kBlock) != std::string_view::npos) {
    // Set by the header line and cleared by the first line that ends the block, so a later header
    // opens a new one.
    bool open = false;
    std::string_view rest = text;
    while (!rest.empty()) {
      const auto lf = rest.find('\n');
      std::string_view line = rest.substr(0, lf);
      rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
      if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
      if (line.find(kBlock) != std::string_view::npos) {
        open = true;
        continue;
      }
      if (!open) continue;
      // A blank line, or one that is not indented, ends the block.
      const std::string_view trimmed_line = util::trim_white_space(line);
      // The trimmed view points into the line, so equal start pointers mean no white space was
      // removed in front.
      if (trimmed_line.empty() || trimmed_line.data() == line.data()) {
        open = false;
        continue;
      }
      const std::string_view lead_stripped = line.substr(static_cast<std::size_t>(trimmed_line.data() - line.data()));
      // Needs the colon and the space, so colons inside the key are passed over: "x:y: abc:z"
      // leaves "abc:z", then "abc".
      const auto sep = lead_stripped.find(": ");
      if (sep == std::string_view::npos) continue;
      std::string_view id = lead_stripped.substr(sep + 2);
      id = trimmed(id.substr(0, id.find(':')));
      if (!id.empty() && !holds_ci(registry_data, id)) registry_data.emplace_back(id);
    }
  }
  std::vector<std::string> seen;
  std::vector<CitedMod> out;
  // An id found in several lists comes out once, at the place and in the spelling of the earliest
  // list.
  for (const auto* list : {&channels, &registries, &registry_data}) {
    for (const auto& id : *list) {
      if (holds_ci(seen, id)) continue;
      seen.push_back(id);
      out.push_back(CitedMod{id, std::nullopt, mods::repair::CitedKind::Missing});
    }
  }
  return out;
}

std::optional<std::string> extract_corrupt_jar(std::string_view text) {
  const auto a = text.find("Invalid or corrupt jarfile");
  const auto b = text.find("java.util.zip.ZipException");
  if (a == std::string_view::npos && b == std::string_view::npos) return std::nullopt;
  // npos is the largest value, so min picks the marker that was found when the other is absent.
  const std::size_t anchor = std::min(a, b);
  // The comparison keeps the unsigned subtraction from wrapping when the marker is in the first
  // 600 bytes.
  const std::size_t lo = back_to_boundary(text, anchor < 600 ? 0 : anchor - 600);
  const std::size_t hi = forward_to_boundary(text, std::min(text.size(), anchor + 600));
  const std::string_view window = text.substr(lo, hi - lo);
  std::optional<std::string_view> best;
  std::size_t best_distance = 0;
  for_each_match(jar_token(), window, [&](std::string_view token, std::string_view) {
    const std::size_t start = lo + static_cast<std::size_t>(token.data() - window.data());
    // Distance runs from the token's middle, as an offset in the whole text, to the marker's
    // start. With the marker at 1000, a token at 1100 to 1120 is 110 away. On a tie the earlier
    // token stays.
    const std::size_t mid = (start + start + token.size()) / 2;
    const std::size_t distance = mid > anchor ? mid - anchor : anchor - mid;
    if (!best || distance < best_distance) {
      best = token;
      best_distance = distance;
    }
  });
  if (!best) return std::nullopt;
  std::string_view name = *best;
  if (const auto cut = name.find_last_of("/\\"); cut != std::string_view::npos) name.remove_prefix(cut + 1);
  if (name.empty() || name == ".jar") return std::nullopt;
  return std::string(name);
}

std::vector<std::string> extract_conflict_mods(std::string_view text) {
  std::vector<std::string> ids;
  for_each_match(mod_named(), text, [&](std::string_view, std::string_view id) {
    id = trimmed(id);
    // Compared byte for byte, unlike holds_ci, so ids that differ only in case are both kept.
    if (!id.empty() && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.emplace_back(id);
  });
  return ids;
}

}  // namespace quarnel::logs
