#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "util/token_enum.hpp"

// The firewall allow rule of a server's port, and firewall.json: the ports whose rule we asked
// for and have not removed, so that a port change or a deletion can take them away again.
namespace quarnel::servers {

enum class FirewallState { Allowed, NeedsRule, Unknown, NotApplicable };

inline constexpr util::EnumName<FirewallState> firewall_state_names[] = {
    {FirewallState::Allowed, "allowed", "Allowed"},
    {FirewallState::NeedsRule, "needs_rule", "NeedsRule"},
    {FirewallState::Unknown, "unknown", "Unknown"},
    {FirewallState::NotApplicable, "not_applicable", "NotApplicable"},
};
constexpr std::span<const util::EnumName<FirewallState>> enum_names(FirewallState) {
  return firewall_state_names;
}
constexpr ipc::TypeMeta type_meta(FirewallState) {
  return {"quarnel_lib::servers_runtime::firewall", "FirewallState",
          " Whether the host firewall lets players reach the server's port."};
}
QUARNEL_TOKEN_ENUM_JSON(FirewallState)

std::string firewall_rule_name(std::uint16_t port);

// Sorted, each port once; a missing or unreadable file is an empty list.
std::vector<std::uint16_t> read_firewall_ports(const std::filesystem::path& server_dir);
void record_firewall_port(const std::filesystem::path& server_dir, std::uint16_t port);
void forget_firewall_port(const std::filesystem::path& server_dir, std::uint16_t port);

FirewallState server_firewall_state(const std::filesystem::path& runtime);
// Io {"<firewall>", ...} without a known port or when the request cannot be made.
Result<void> add_server_firewall_rule(const std::filesystem::path& server_dir,
                                      const std::filesystem::path& runtime);
// Never fails.
void remove_firewall_rule(const std::filesystem::path& server_dir, std::uint16_t port);
void remove_server_firewall_rules(const std::filesystem::path& server_dir,
                                  const std::filesystem::path& runtime);

}  // namespace quarnel::servers
