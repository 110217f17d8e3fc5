/*
 * Turns one line of the game's log into a LogEvent, or into nothing when no known message fits.
 * The line is peeled from the front (white space, bracketed tags, then a parenthesised part or a
 * colon), and the rest is compared with fixed texts. The work is done on views of the caller's
 * line; just the world name or address is copied into the event, so the result outlives the line.
 */
#include "presence/log_scan.hpp"

#include <algorithm>

#include "util/utf8.hpp"

namespace quarnel::presence {

namespace {

// Unicode white space at the front, as the game's own trimming sees it.
std::string_view trim_front(std::string_view s) {
  while (!s.empty()) {
    const std::size_t len = util::utf8_sequence_length(s, 0);
    // A length of 0 has to end the loop, as removing 0 bytes would repeat forever.
    if (len == 0 || !util::is_white_space(util::utf8_code_point(s, 0, len))) break;
    s.remove_prefix(len);
  }
  return s;
}

bool has_white_space(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t len = util::utf8_sequence_length(s, i);
    if (len == 0) {
      ++i;
      continue;
    }
    if (util::is_white_space(util::utf8_code_point(s, i, len))) return true;
    i += len;
  }
  return false;
}

}  // namespace

std::optional<LogEvent> classify_log_line(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  line = trim_front(line);
  // "[12:00:03] [Server thread/INFO]: Stopping server" loses both tags here and its colon below. A
  // bracket that is never closed stays, and the line then matches nothing.
  while (line.starts_with('[')) {
    const auto close = line.find(']');
    if (close == std::string_view::npos) break;
    line = line.substr(close + 1);
    while (line.starts_with(' ')) line.remove_prefix(1);  // only plain spaces after a tag
  }
  if (line.starts_with('(')) {
    const auto close = line.find(')');
    if (close != std::string_view::npos) line = trim_front(line.substr(close + 1));
  } else if (line.starts_with(':')) {
    line = trim_front(line.substr(1));
  }
  if (line.starts_with("Setting user:") || line == "Sound engine started")
    return LogEvent{LogEvent::ClientUp{}};
  if (line.starts_with("Starting integrated minecraft server version"))
    return LogEvent{LogEvent::WorldStarting{}};
  constexpr std::string_view kPreparing = "Preparing level \"";
  if (line.starts_with(kPreparing)) {
    // The prefix already ends in a quote, so a line of just the prefix would otherwise seem
    // closed. An empty name in two quotes is one character longer and gives "".
    if (line.size() <= kPreparing.size() || line.back() != '"') return std::nullopt;
    return LogEvent{LogEvent::WorldPreparing{
        std::string(line.substr(kPreparing.size(), line.size() - kPreparing.size() - 1))}};
  }
  constexpr std::string_view kConnecting = "Connecting to ";
  if (line.starts_with(kConnecting)) {
    const std::string_view rest = line.substr(kConnecting.size());
    const auto comma = rest.rfind(", ");  // an IPv6 host or a name may hold one too
    if (comma == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, comma);
    const std::string_view port = rest.substr(comma + 2);
    // all_of is true for an empty range, so an empty port needs its own test. With "a, b, 25566"
    // the host is "a, b", which is refused for its space.
    if (host.empty() || has_white_space(host) || port.empty() ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    if (port == "25565") return LogEvent{LogEvent::Connecting{std::string(host)}};
    return LogEvent{LogEvent::Connecting{std::string(host) + ":" + std::string(port)}};
  }
  if (line == "Stopping server" || line.starts_with("Stopping singleplayer server") ||
      line.starts_with("Client disconnected with reason"))
    return LogEvent{LogEvent::Left{}};
  return std::nullopt;
}

}  // namespace quarnel::presence
