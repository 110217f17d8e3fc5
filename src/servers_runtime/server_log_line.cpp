#include "servers_runtime/server_log_line.hpp"

#include "util/json.hpp"
#include "util/record_writer.hpp"

namespace quarnel::servers_runtime {

std::string ServerLogLine::wire_text(const ServerLogLine& event) {
  std::string out;
  out.reserve(event.server_id.size() + event.line.size() + 32);
  out += "{\"server_id\":";
  if (util::append_json_string(out, event.server_id) == std::string_view::npos) {
    out += ",\"line\":";
    if (util::append_json_string(out, event.line) == std::string_view::npos) {
      out += '}';
      return out;
    }
  }
  // Bytes that are not UTF-8 take the generic writer's replacement characters.
  return util::dump_compact(ipc::to_wire(event));
}

}  // namespace quarnel::servers_runtime
