#pragma once

#include <filesystem>
#include <optional>

#include "model/installed_mod.hpp"

// Where an installed row's jar is.
namespace quarnel::mods {

// The jar of a row in the mods folder (with ".disabled" when switched off), or none when the
// row's file name is not one plain segment.
std::optional<std::filesystem::path> row_jar_path(const std::filesystem::path& instance_dir,
                                                  const InstalledMod& row);

}  // namespace quarnel::mods
