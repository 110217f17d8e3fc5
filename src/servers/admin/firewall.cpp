#include "servers/admin/firewall.hpp"

#include <algorithm>

#include "platform/firewall.hpp"
#include "servers/records/properties.hpp"
#include "servers/records/server_file.hpp"
#include "util/json.hpp"
#include "util/record_reader.hpp"
#include "util/record_writer.hpp"

namespace quarnel::servers {

namespace fs = std::filesystem;

std::string firewall_rule_name(std::uint16_t port) {
  return "Quarnel Minecraft Server (TCP " + std::to_string(port) + ")";
}

namespace {

std::vector<std::uint16_t> read_ports_unlocked(const fs::path& server_dir) {
  std::vector<std::uint16_t> ports;
  std::string text;
  if (util::read_file_bytes(server_dir / "firewall.json", text)) return ports;
  const auto json = util::Json::parse(text, nullptr, false);
  if (!json.is_array()) return ports;
  for (const auto& item : json) {
    if (item.is_number_unsigned() && item.get<std::uint64_t>() <= 65535) {
      ports.push_back(static_cast<std::uint16_t>(item.get<std::uint64_t>()));
    }
  }
  std::sort(ports.begin(), ports.end());
  ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
  return ports;
}

void write_ports_unlocked(const fs::path& server_dir, const std::vector<std::uint16_t>& ports) {
  std::error_code ec;
  fs::create_directories(server_dir, ec);
  (void)util::replace_file(server_dir / "firewall.json", util::Json(ports).dump());
}

}  // namespace

std::vector<std::uint16_t> read_firewall_ports(const fs::path& server_dir) {
  auto guard = records::lock_server_files(server_dir);
  return read_ports_unlocked(server_dir);
}

void record_firewall_port(const fs::path& server_dir, std::uint16_t port) {
  auto guard = records::lock_server_files(server_dir);
  auto ports = read_ports_unlocked(server_dir);
  if (std::find(ports.begin(), ports.end(), port) != ports.end()) return;
  ports.push_back(port);
  std::sort(ports.begin(), ports.end());
  write_ports_unlocked(server_dir, ports);
}

void forget_firewall_port(const fs::path& server_dir, std::uint16_t port) {
  auto guard = records::lock_server_files(server_dir);
  auto ports = read_ports_unlocked(server_dir);
  const auto size = ports.size();
  std::erase(ports, port);
  if (ports.size() != size) write_ports_unlocked(server_dir, ports);
}

FirewallState server_firewall_state(const fs::path& runtime) {
  auto firewall = platform::current_firewall();
  if (!firewall->applicable()) return FirewallState::NotApplicable;
  const auto port = records::read_server_port(runtime);
  if (!port) return FirewallState::Unknown;
  return firewall->rule_exists(firewall_rule_name(*port)) ? FirewallState::Allowed
                                                          : FirewallState::NeedsRule;
}

Result<void> add_server_firewall_rule(const fs::path& server_dir, const fs::path& runtime) {
  auto firewall = platform::current_firewall();
  // Nothing to ask for: no rule is added and no port recorded.
  if (!firewall->applicable()) return {};
  const auto port = records::read_server_port(runtime);
  if (!port) {
    return error::fail(
        error::io_failure("<firewall>", "server.properties not found — start the server first"));
  }
  if (auto asked = firewall->request_add(firewall_rule_name(*port), *port); !asked) {
    return error::fail(error::io_failure("<firewall>", "elevation spawn: " + asked.error()));
  }
  record_firewall_port(server_dir, *port);
  return {};
}

void remove_firewall_rule(const fs::path& server_dir, std::uint16_t port) {
  auto firewall = platform::current_firewall();
  const std::string name = firewall_rule_name(port);
  if (firewall->applicable() && firewall->rule_exists(name)) (void)firewall->request_delete(name);
  forget_firewall_port(server_dir, port);
}

void remove_server_firewall_rules(const fs::path& server_dir, const fs::path& runtime) {
  auto ports = read_firewall_ports(server_dir);
  if (const auto current = records::read_server_port(runtime);
      current && std::find(ports.begin(), ports.end(), *current) == ports.end()) {
    ports.push_back(*current);
  }
  for (const auto port : ports) remove_firewall_rule(server_dir, port);
}

}  // namespace quarnel::servers
