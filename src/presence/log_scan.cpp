#include "presence/log_scan.hpp"

#include <algorithm>

namespace quarnel::presence {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim_front(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  return s;
}

}  // namespace

std::optional<LogEvent> scan_log_tail_for_world(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  line = trim_front(line);
  while (line.starts_with('[')) {
    const auto close = line.find(']');
    if (close == std::string_view::npos) break;
    line = trim_front(line.substr(close + 1));
  }
  if (line.starts_with('(')) {
    const auto close = line.find(')');
    if (close != std::string_view::npos) line = trim_front(line.substr(close + 1));
  } else if (line.starts_with(':')) {
    line = trim_front(line.substr(1));
  }
  if (line.size() <= 12) return std::nullopt;
  if (line.starts_with("Setting user:") || line == "Sound engine started")
    return LogEvent{LogEvent::ClientUp{}};
  if (line.starts_with("Starting integrated minecraft server version"))
    return LogEvent{LogEvent::WorldStarting{}};
  constexpr std::string_view kPreparing = "Preparing level \"";
  if (line.starts_with(kPreparing)) {
    if (line.size() <= kPreparing.size() || line.back() != '"') return std::nullopt;
    return LogEvent{LogEvent::WorldPreparing{
        std::string(line.substr(kPreparing.size(), line.size() - kPreparing.size() - 1))}};
  }
  constexpr std::string_view kConnecting = "Connecting to ";
  if (line.starts_with(kConnecting)) {
    const std::string_view rest = line.substr(kConnecting.size());
    const auto comma = rest.find(", ");
    if (comma == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, comma);
    const std::string_view port = rest.substr(comma + 2);
    if (host.empty() || std::any_of(host.begin(), host.end(), is_space) || port.empty() ||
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
