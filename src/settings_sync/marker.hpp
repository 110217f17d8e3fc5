#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "error/error.hpp"

// The running-game marker `quarnel/settings-sync/running.json`: the game a launch started, so a
// later launcher run can tell that a game it lost track of may still be running.
namespace quarnel::settings_sync {

struct Marker {
  std::uint32_t pid = 0;
  std::uint64_t started_unix_ms = 0;
  std::string session;
};

// This launcher run's id, made once on first use.
const std::string& launcher_session_id();

std::filesystem::path running_marker_path(const std::filesystem::path& instance_dir);
std::string render_marker(const Marker& marker);
tl::expected<Marker, std::string> parse_marker(std::string_view text);
// This run's marker for `pid`.
Result<void> write_running_marker(const std::filesystem::path& instance_dir, std::uint32_t pid,
                                  std::uint64_t started_unix_ms);
Result<void> running_marker_remove(const std::filesystem::path& instance_dir);

}  // namespace quarnel::settings_sync
