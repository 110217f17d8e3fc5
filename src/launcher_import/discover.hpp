#pragma once

#include <filesystem>
#include <optional>

#include "instances/foreign_instance.hpp"
#include "launcher_import/model.hpp"

// Finding other launchers' instances on this machine, and reading one folder the user picked.
namespace quarnel::launcher_import {

DiscoverResult discover_foreign_instances();
std::optional<ForeignInstance> inspect_foreign_folder(const std::filesystem::path& folder);
bool looks_like_game_folder(const std::filesystem::path& folder);
ForeignInstance read_raw_game_folder(const std::filesystem::path& folder);

}  // namespace quarnel::launcher_import
