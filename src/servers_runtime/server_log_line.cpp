/*
 * Builds the JSON text of one console line by hand, and starts over with the generic record writer
 * when either string cannot be appended directly.
 */
#include "servers_runtime/server_log_line.hpp"

#include "util/json.hpp"
#include "util/record_writer.hpp"

namespace quarnel::servers_runtime {

std::string ServerLogLine::wire_text(const ServerLogLine& event) {
  std::string out;
  write_wire_text(out, event.server_id, event.line);
  return out;
}

void ServerLogLine::write_wire_text(std::string& out, std::string_view server_id,
                                    std::string_view line) {
  out.clear();
  // The fixed text takes 22 bytes and the two strings' quotes 4, so 32 leaves 6 for escapes before
  // the buffer must grow.
  out.reserve(server_id.size() + line.size() + 32);
  out += "{\"server_id\":";
  if (util::append_json_string(out, server_id) == std::string_view::npos) {
    out += ",\"line\":";
    if (util::append_json_string(out, line) == std::string_view::npos) {
      out += '}';
      return;
    }
  }
  // Bytes that are not UTF-8 take the generic writer's replacement characters.
  out = util::dump_compact(
      ipc::to_wire(ServerLogLine{.server_id = std::string(server_id), .line = std::string(line)}));
}

}  // namespace quarnel::servers_runtime
