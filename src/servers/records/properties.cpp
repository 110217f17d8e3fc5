/*
 * Turns server.properties text into a list of lines and back, edits and checks values in that
 * list, and answers a few questions about a server from it. Parsing splits a line into key and
 * value only where it has to, so lines that hold no pair pass through to rendering unchanged.
 * Lookups take the last line of a key while edits touch all of its lines, which keeps the two in
 * agreement. Checking is separate from storing: parse_server_properties and set_property accept
 * any value, and only the validating functions consult the rule table.
 */
#include "servers/records/properties.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <system_error>

#include "servers/records/server_names.hpp"
#include "util/file_read.hpp"
#include "util/record_reader.hpp"
#include "util/utf8.hpp"

namespace quarnel::servers::records {

// The loop ends when the text is used up, so a final LF opens no extra empty line: "a=1\n" gives
// one line and "a=1\n\n" gives two. A last line without an LF is still taken.
PropertyLines parse_server_properties(std::string_view text) {
  PropertyLines out;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    // The game ends a line at any CR as well, so a run of them before the LF is no part of the
    // value; keeping all but one would lose one more on every rewrite.
    if (nl != std::string_view::npos) {
      while (line.ends_with('\r')) line.remove_suffix(1);
    }
    const std::string_view rest = util::trim_white_space(line);
    // Trimming both ends is enough for the test: only what starts the line matters.
    const std::size_t eq = line.find('=');
    // The '#' test looks at the trimmed copy, so an indented comment containing '=' is not
    // mistaken for a pair. What gets stored is the untrimmed line.
    if (rest.empty() || rest.front() == '#' || eq == std::string_view::npos) {
      out.emplace_back(std::string(line));
    } else {
      // The split is at the first '=', so "motd=A=B " gives the key "motd" and the value "A=B "
      // with its trailing space. "=x" gives a pair with an empty key.
      out.emplace_back(PropertyPair{std::string(line.substr(0, eq)),
                                    std::string(line.substr(eq + 1))});
    }
  }
  return out;
}

std::string render_server_properties(const PropertyLines& lines) {
  std::string out;
  for (const PropertyLine& line : lines) {
    if (const auto* pair = std::get_if<PropertyPair>(&line)) {
      out += pair->key;
      out += '=';
      out += pair->value;
    } else {
      out += std::get<std::string>(line);
    }
    // The LF is added even when the last line was read without one, so the first rewrite of such a
    // file makes it one byte longer.
    out += '\n';
  }
  return out;
}

std::optional<std::string> property_value(const PropertyLines& lines, std::string_view name) {
  // Walking backwards makes the first match the last line of the key. A key present with nothing
  // after '=' returns an empty string, which differs from nullopt for a missing key.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (const auto* pair = std::get_if<PropertyPair>(&*it); pair && pair->key == name) {
      return pair->value;
    }
  }
  return std::nullopt;
}

// Stores the value unchecked; set_property_checked is the variant that applies the rules.
void set_property(PropertyLines& lines, std::string_view key, std::string_view value) {
  bool found = false;
  for (PropertyLine& line : lines) {
    if (auto* pair = std::get_if<PropertyPair>(&line); pair && pair->key == key) {
      pair->value = std::string(value);
      // There is no break here: stopping at the first match would leave a later duplicate holding
      // the old value, and property_value would return that one.
      found = true;
    }
  }
  if (!found) lines.emplace_back(PropertyPair{std::string(key), std::string(value)});
}

namespace {

// Boolean, GameMode and Difficulty accept fixed lower-case words. Port is 1 to 65535, Unsigned
// spans 32 bits and Signed spans 64 bits.
enum class Rule { Boolean, Port, Unsigned, Signed, GameMode, Difficulty };

struct Curated {
  std::string_view key;
  Rule rule;
};

// Keys are matched exactly, and a key not listed is accepted with whatever value it has. Adding a
// row therefore makes validate_properties refuse files that passed before.
constexpr std::array kCurated = std::to_array<Curated>({
    {"pvp", Rule::Boolean},
    {"log-ips", Rule::Boolean},
    {"hardcore", Rule::Boolean},
    {"white-list", Rule::Boolean},
    {"spawn-npcs", Rule::Boolean},
    {"online-mode", Rule::Boolean},
    {"enable-rcon", Rule::Boolean},
    {"allow-flight", Rule::Boolean},
    {"allow-nether", Rule::Boolean},
    {"enable-query", Rule::Boolean},
    {"spawn-animals", Rule::Boolean},
    {"enable-status", Rule::Boolean},
    {"spawn-monsters", Rule::Boolean},
    {"force-gamemode", Rule::Boolean},
    {"enforce-whitelist", Rule::Boolean},
    {"accepts-transfers", Rule::Boolean},
    {"sync-chunk-writes", Rule::Boolean},
    {"generate-structures", Rule::Boolean},
    {"hide-online-players", Rule::Boolean},
    {"enable-command-block", Rule::Boolean},
    {"use-native-transport", Rule::Boolean},
    {"broadcast-rcon-to-ops", Rule::Boolean},
    {"require-resource-pack", Rule::Boolean},
    {"enable-jmx-monitoring", Rule::Boolean},
    {"enforce-secure-profile", Rule::Boolean},
    {"broadcast-console-to-ops", Rule::Boolean},
    {"prevent-proxy-connections", Rule::Boolean},
    {"server-port", Rule::Port},
    {"query.port", Rule::Port},
    {"rcon.port", Rule::Port},
    {"max-players", Rule::Unsigned},
    {"rate-limit", Rule::Unsigned},
    {"view-distance", Rule::Unsigned},
    {"max-world-size", Rule::Unsigned},
    {"spawn-protection", Rule::Unsigned},
    {"simulation-distance", Rule::Unsigned},
    {"op-permission-level", Rule::Unsigned},
    {"player-idle-timeout", Rule::Unsigned},
    {"pause-when-empty-seconds", Rule::Unsigned},
    {"function-permission-level", Rule::Unsigned},
    {"max-chained-neighbor-updates", Rule::Unsigned},
    {"entity-broadcast-range-percentage", Rule::Unsigned},
    {"max-tick-time", Rule::Signed},
    {"network-compression-threshold", Rule::Signed},
    {"gamemode", Rule::GameMode},
    {"difficulty", Rule::Difficulty},
});

// Sign, then digits only; the magnitude must fit `limit` (the negative side one further).
bool integer_ok(std::string_view v, bool allow_minus, unsigned long long min_abs_negative,
                unsigned long long max) {
  bool negative = false;
  if (!v.empty() && (v.front() == '+' || (allow_minus && v.front() == '-'))) {
    negative = v.front() == '-';
    v.remove_prefix(1);
  }
  if (v.empty()) return false;
  // The callers that do not allow a minus pass 0 as the negative bound; it is never used, since
  // negative then stays false.
  const unsigned long long limit = negative ? min_abs_negative : max;
  unsigned long long value = 0;
  for (const char c : v) {
    if (c < '0' || c > '9') return false;
    const unsigned digit = static_cast<unsigned>(c - '0');
    // Tests before multiplying, so value never passes the limit or wraps. With limit 65535 and
    // value 6553, the digit 5 gives (65535 - 5) / 10 = 6553 and passes, while 6 gives 6552 and is
    // refused. The limits in use are far above 9, so the subtraction cannot wrap either.
    if (value > (limit - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

// integer_ok has already refused empty text, other characters and anything above 65535, so front()
// is valid and the sum below cannot overflow. Leading zeros are harmless: "0025565" is 25565.
std::optional<std::uint16_t> parse_port(std::string_view v, bool allow_zero) {
  if (!integer_ok(v, false, 0, 65535)) return std::nullopt;
  if (v.front() == '+') v.remove_prefix(1);
  unsigned value = 0;
  for (const char c : v) value = value * 10 + static_cast<unsigned>(c - '0');
  if (value == 0 && !allow_zero) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

bool one_of(std::string_view v, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), v) != words.end();
}

}  // namespace

bool curated_value_ok(std::string_view key, std::string_view value) {
  const auto it = std::find_if(kCurated.begin(), kCurated.end(),
                               [&](const Curated& c) { return c.key == key; });
  if (it == kCurated.end()) return true;
  switch (it->rule) {
    case Rule::Boolean: return value == "true" || value == "false";
    case Rule::Port: return parse_port(value, false).has_value();
    case Rule::Unsigned: return integer_ok(value, false, 0, std::numeric_limits<std::uint32_t>::max());
    case Rule::Signed:
      // The magnitude of the lowest 64-bit value, one more than the highest, so
      // "-9223372036854775808" passes while the same digits without the minus do not.
      return integer_ok(value, true, 9223372036854775808ULL,
                        static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max()));
    case Rule::GameMode: return one_of(value, {"survival", "creative", "adventure", "spectator"});
    case Rule::Difficulty: return one_of(value, {"peaceful", "easy", "normal", "hard"});
  }
  // Reached only if a rule matches none of the cases above.
  return false;
}

Result<void> validate_properties(const PropertyLines& lines) {
  // Each line of a repeated key is checked, including earlier ones that property_value would pass
  // over. Lines kept as plain text are skipped.
  for (const PropertyLine& line : lines) {
    const auto* pair = std::get_if<PropertyPair>(&line);
    if (pair && !curated_value_ok(pair->key, pair->value)) {
      return error::fail(error::variants::ServerInvalidProperty{
          .key = pair->key, .value = pair->value, .reason = "value out of range or not allowed"});
    }
  }
  return {};
}

Result<void> set_property_checked(PropertyLines& lines, std::string_view key,
                                  std::string_view value) {
  // The check comes before the edit, so a refusal leaves the lines as they were.
  if (!curated_value_ok(key, value)) {
    return error::fail(error::variants::ServerInvalidProperty{
        .key = std::string(key),
        .value = std::string(value),
        .reason = "value out of range or not allowed"});
  }
  set_property(lines, key, value);
  return {};
}

Result<std::string> read_text_if_exists(const std::filesystem::path& file, std::uint64_t cap) {
  std::string text;
  if (const std::error_code ec = util::read_file_bytes(file, text, cap)) {
    // Only a missing file becomes empty text; callers can parse that like a file with no lines.
    if (ec == std::errc::no_such_file_or_directory) return std::string();
    return error::fail(error::io_failure(file.string(), util::file_read_text(ec, cap)));
  }
  if (!util::valid_utf8(text)) {
    return error::fail(error::io_failure(file.string(), "stream did not contain valid UTF-8"));
  }
  return text;
}

namespace {
// Folds a missing file, a read error, an oversized file and invalid UTF-8 into one "none", leaving
// each reader to choose its own fallback.
std::optional<PropertyLines> read_lines(const std::filesystem::path& runtime) {
  std::string text;
  if (util::read_file_bytes(runtime / "server.properties", text, kServerTextCap) || !util::valid_utf8(text)) {
    return std::nullopt;
  }
  return parse_server_properties(text);
}
}  // namespace

std::optional<std::uint16_t> read_server_port(const std::filesystem::path& runtime) {
  const auto lines = read_lines(runtime);
  if (!lines) return std::nullopt;
  const auto value = property_value(*lines, "server-port");
  if (!value) return std::nullopt;
  // Zero is accepted when reading although curated_value_ok refuses it for this key. The value is
  // not trimmed, so "server-port= 25565" yields none.
  return parse_port(*value, true);
}

bool read_online_mode(const std::filesystem::path& runtime) {
  const auto lines = read_lines(runtime);
  if (!lines) return true;
  // An empty optional compares unequal to "false", so a missing key also reads as online.
  return property_value(*lines, "online-mode") != "false";
}

std::string server_level_name(std::string_view properties_text) {
  const auto value = property_value(parse_server_properties(properties_text), "level-name");
  // This is a view into value, which has to stay alive until the string is copied out in the
  // return.
  const std::string_view trimmed = value ? util::trim_white_space(*value) : std::string_view{};
  return trimmed.empty() ? std::string("world") : std::string(trimmed);
}

std::filesystem::path server_world_dir(const std::filesystem::path& runtime,
                                       std::string_view properties_text) {
  const std::string name = server_level_name(properties_text);
  // The fallback keeps the result directly under runtime: a level name of "../saves" or "a/b" ends
  // up as "world".
  return runtime / (is_plain_file_name(name) ? name : std::string("world"));
}

}  // namespace quarnel::servers::records
