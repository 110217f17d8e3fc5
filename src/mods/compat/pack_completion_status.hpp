#pragma once

#include <filesystem>
#include <optional>

#include "mods/compat/pack_completion.hpp"

namespace quarnel::mods {

// What the self-completing pack of an instance has yet to fetch, from its
// `.minecraft/config/missing_mods_checker.json`; none without a usable manifest. Only reads.
std::optional<PackCompletion> pack_completion_status(const std::filesystem::path& instance_dir);

}  // namespace quarnel::mods
