#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "model/installed_mod.hpp"
#include "model/loader_kind.hpp"
#include "mods/installed/mod_compat.hpp"

// The network-free first layer of the compatibility check: each enabled mod's own jar judged
// against the instance's loader and game version.
namespace quarnel::mods::local {

Result<std::vector<ModLocalCompat>> scan_mods_folder(
    const std::filesystem::path& instance_dir, const std::string& mc_version,
    instances::LoaderKind loader, const std::optional<std::string>& loader_version,
    const std::optional<std::filesystem::path>& cache_file);

}  // namespace quarnel::mods::local
