#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "ipc/codec.hpp"

namespace quarnel::servers_runtime {

struct ServerLogLine {
  std::string server_id;
  std::string line;  // without its line ending

  static constexpr std::string_view kEvent = "server-log-line";
  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::servers_runtime::runtime", "ServerLogLine",
      " One line of server console output (stdout or stderr), streamed to the user interface."};
  static constexpr auto kFields = std::tuple(ipc::field("server_id", &ServerLogLine::server_id),
                                             ipc::field("line", &ServerLogLine::line));

  // The JSON text `to_wire` would give, written directly: a busy server emits one per line.
  static std::string wire_text(const ServerLogLine& event);
  // The same text written into `out` (its old contents replaced), so that a reader reuses its
  // buffers from one read to the next.
  static void write_wire_text(std::string& out, std::string_view server_id, std::string_view line);
};

}  // namespace quarnel::servers_runtime
