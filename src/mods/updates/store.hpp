#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "mods/updates/update_check.hpp"

// The instance's last update check, <instance>/quarnel/update-check.json. Neither operation
// fails its caller: a save that goes wrong and a file that cannot be used are logged, and an
// unusable file reads as no stored check.
namespace quarnel::mods::updates {

std::filesystem::path update_check_path(const std::filesystem::path& instance_dir);

// Whole seconds since the epoch as a u32: 0 before 1970, saturated after 2106.
std::uint32_t checked_at_secs(std::chrono::system_clock::time_point at);

// The file's bytes: indented, keys in their declared order, no newline at the end.
std::optional<std::string> update_check_text(const StoredUpdateCheck& check, std::string& failure);

void save_update_check(const std::filesystem::path& instance_dir, const StoredUpdateCheck& check);
std::optional<StoredUpdateCheck> load_update_check(const std::filesystem::path& instance_dir);

}  // namespace quarnel::mods::updates
