#include "servers/admin/port_change.hpp"

#include <string>
#include <variant>

#include "core/app.hpp"
#include "servers/admin/firewall.hpp"
#include "servers/running/log_status.hpp"
#include "servers/records/properties.hpp"
#include "servers/running/runtime.hpp"
#include "servers/records/server_lookup.hpp"
#include "servers_runtime/server_registry.hpp"
#include "util/record_writer.hpp"

namespace quarnel::servers {

namespace {

namespace fs = std::filesystem;

Result<std::monostate> server_change_port(core::App& app, std::string id, std::uint16_t port) {
  if (servers_runtime::server_claims().under_maintenance(id))
    return error::fail(error::variants::ServerMaintenanceInProgress{.id = id});
  auto paths = records::existing_server(app.data_root(), id);
  if (!paths) return error::fail(std::move(paths.error()));
  const fs::path file = paths->runtime / "server.properties";
  auto text = records::read_text_if_exists(file, records::kServerTextCap);
  if (!text) return error::fail(std::move(text.error()));
  const auto old_port = records::read_server_port(paths->runtime);
  auto lines = records::parse_server_properties(*text);
  if (auto set = records::set_property_checked(lines, "server-port", std::to_string(port)); !set)
    return error::fail(std::move(set.error()));
  std::error_code ec;
  fs::create_directories(paths->runtime, ec);
  if (ec) return error::fail(error::io_error(paths->runtime.string(), ec));
  if ((ec = util::replace_file(file, records::render_server_properties(lines))))
    return error::fail(error::io_error("<server.properties>", ec));
  // Only a port no longer in effect loses its rule.
  if (old_port && records::read_server_port(paths->runtime) != old_port) remove_firewall_rule(paths->dir, *old_port);
  mark_log_handled(*paths);
  return std::monostate{};
}

}  // namespace

void register_server_port_command(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&server_change_port>(
      "server_change_port", ipc::Mode::Async, {"app", "id", "port"},
      " Changes the server's listen port in `server.properties` and drops the firewall rule of the\n"
      " port it no longer uses."));
}

}  // namespace quarnel::servers
