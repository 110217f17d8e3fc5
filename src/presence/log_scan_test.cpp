/*
 * Runs a table of log lines through classify_log_line and compares the results as short texts. The
 * rows cover accepted messages, near misses that must give nothing, and the differences between
 * the kinds of trimming. A new message or trimming rule needs just another row, as long as
 * describe knows the event.
 */
#include "presence/log_scan.hpp"

#include <gtest/gtest.h>

namespace quarnel::presence {
namespace {

// Flattens an event into one string, with the world name or address after a colon, so that the
// table can hold plain text. The branches are chosen at compile time by the alternative's type. A
// new alternative needs its own branch, because no return follows the last one.
std::string describe(const std::optional<LogEvent>& e) {
  if (!e) return "none";
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, LogEvent::ClientUp>) return "up";
        if constexpr (std::is_same_v<T, LogEvent::WorldStarting>) return "starting";
        if constexpr (std::is_same_v<T, LogEvent::WorldPreparing>) return "world:" + v.name;
        if constexpr (std::is_same_v<T, LogEvent::Connecting>) return "server:" + v.address;
        if constexpr (std::is_same_v<T, LogEvent::Left>) return "left";
      },
      e->value);
}

// Some rows differ by little on purpose. "Sound engine started." gives nothing because that
// message must match whole, while "Stopping singleplayer server as player logged out" passes
// because just its start is compared. In "[::1], x, 25566" the last comma leaves the host "[::1],
// x", refused for its space.
TEST(LogScan, GameLinesTellWhereThePlayerIs) {
  const std::pair<const char*, const char*> cases[] = {
      {"[12:00:01] [Render thread/INFO]: Setting user: Steve\r\n", "up"},
      {"[12:00:01] [main/INFO] (Minecraft) Sound engine started", "up"},
      {"[12:00:02] [Server thread/INFO]: Starting integrated minecraft server version 1.20.4",
       "starting"},
      {"[12:00:03] [Server thread/INFO]: Preparing level \"My World\"", "world:My World"},
      {"[x]: Preparing level \"\"", "world:"},
      {"[x]: Preparing level \"unterminated", "none"},
      {"[x]: Connecting to mc.example.org, 25565", "server:mc.example.org"},
      {"[x]: Connecting to 10.0.0.1, 25570", "server:10.0.0.1:25570"},
      {"[x]: Connecting to bad host, 25565", "none"},
      {"[x]: Connecting to host, 25a", "none"},
      {"[x]: Stopping server", "left"},
      {"[x]: Client disconnected with reason: timeout", "left"},
      {"[x]: short", "none"},
      {"[unclosed", "none"},
      {"", "none"},
      // the classifier's own table
      {"[12:34:56] [Server thread/INFO]: Starting integrated minecraft server version 1.20.1",
       "starting"},
      {"[12:34:56] [Server thread/INFO]: Preparing level \"New World\"", "world:New World"},
      {"[12:34:56] [Server thread/INFO]: Preparing level \"New World", "none"},
      {"Connecting to 192.168.1.20, 25565", "server:192.168.1.20"},
      {"Connecting to 192.168.1.20, 25566", "server:192.168.1.20:25566"},
      {"Connecting to 192.168.1.20, 25a65", "none"},
      {"Connecting to 192.168.1.20", "none"},
      {"Sound engine started.", "none"},
      {"Stopping server now", "none"},
      {"Stopping singleplayer server as player logged out", "left"},
      {"[12:34:56] [unterminated", "none"},
      {" \t ", "none"},
      {"Setting user: Steve\r\n", "up"},
      // the differences that matter
      {"\xE3\x80\x80\xC2\xA0Setting user: Steve", "up"},  // Unicode white space in front
      {"[x]\tSetting user: Steve", "none"},               // only spaces skipped after a tag
      {"[x]: Connecting to a, b, 25566", "none"},          // the last ", " splits: host "a, b"
      {"[x]: Connecting to [::1], x, 25566", "none"},
      {"[x]: Connecting to a,b, 25566", "server:a,b:25566"},
      {"[x]: Connecting to h\xC2\xA0x, 25565", "none"},
  };
  // describe returns a std::string, so this compares characters and not pointers. The streamed
  // line names the failing row.
  for (const auto& [line, expected] : cases)
    EXPECT_EQ(describe(classify_log_line(line)), expected) << line;
}

}  // namespace
}  // namespace quarnel::presence
