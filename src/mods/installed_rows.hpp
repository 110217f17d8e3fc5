#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include "error/error.hpp"
#include "mods/installed_mod.hpp"

// How identity and dependency work reads an instance's installed rows. One seam, so the
// reconciled listing can take the place of the plain registry read.
namespace quarnel::mods {

using InstalledLister =
    std::function<Result<std::vector<InstalledMod>>(const std::filesystem::path& instance_dir)>;

// An empty lister puts the plain registry read back.
void set_installed_lister(InstalledLister lister);
// The instance's rows in registry order; takes the registry lock itself.
Result<std::vector<InstalledMod>> list_installed_rows(const std::filesystem::path& instance_dir);

// The jar of a row in the mods folder (with ".disabled" when switched off), or none when the
// row's file name is not one plain segment.
std::optional<std::filesystem::path> row_jar_path(const std::filesystem::path& instance_dir,
                                                  const InstalledMod& row);

}  // namespace quarnel::mods
