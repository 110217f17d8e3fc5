#include "presence/log_scan.hpp"

#include <gtest/gtest.h>

namespace quarnel::presence {
namespace {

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
  };
  for (const auto& [line, expected] : cases)
    EXPECT_EQ(describe(scan_log_tail_for_world(line)), expected) << line;
}

}  // namespace
}  // namespace quarnel::presence
