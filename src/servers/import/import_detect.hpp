#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "servers_runtime/server_core.hpp"

// What an imported server folder is: its core, game version and loader version, read from a
// handful of known files, and whether our own start could run it unchanged. Never writes, never
// reaches the network, never fails: what cannot be read counts as absent.
namespace quarnel::servers {

struct DetectedServer {
  std::optional<servers_runtime::ServerCore> core;
  std::optional<std::string> mc_version;
  std::optional<std::string> loader_version;
  friend bool operator==(const DetectedServer&, const DetectedServer&) = default;
};

// A release-like game version id: dotted digits with an optional pre/rc/snapshot suffix.
bool mc_version_prefix(std::string_view id);

// "(MC: x)" of version_history.json's "currentVersion"; none when unreadable or without it.
std::optional<std::string> version_history_candidate(std::string_view json_text);
// The version after the first "Starting minecraft server version " in a log text.
std::optional<std::string> log_version_line(std::string_view log_text);

DetectedServer detect_server_folder(const std::filesystem::path& folder);
bool can_launch_as_is(const std::filesystem::path& folder, servers_runtime::ServerCore core);

}  // namespace quarnel::servers
