#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "mods/installed/installed_registry.hpp"

// An instance's mods as one list: the registry's rows reconciled with the jars really in
// <instance>/.minecraft/mods. A row follows its jar by SHA-1 through renames and switching off;
// unknown jars are adopted as rows without catalogue identity; rows whose jar is gone go.
namespace quarnel::mods {

std::filesystem::path mods_dir(const std::filesystem::path& instance_dir);

// The caller holds the registry lock and saves the record when this answers true.
Result<bool> reconcile_on_list(const std::filesystem::path& instance_dir,
                               InstalledRegistry& record);

// Whether the mods folder holds exactly the jars, by name and stamp, that the last listing saw
// (false when unknown): that listing settled the registry with this folder.
bool folder_as_last_listed(const std::filesystem::path& instance_dir);

// Lock, load, upgrade, reconcile, save when something changed. Leaves the external-change flag.
Result<std::vector<InstalledMod>> list_installed(const std::filesystem::path& instance_dir);

// The same, and takes (clears) the external-change flag, answering whether it was set.
Result<std::pair<std::vector<InstalledMod>, bool>> list_taking_external_change(
    const std::filesystem::path& instance_dir);

// The current time as RFC 3339 with "+00:00" and as few fraction digits (0, 3, 6 or 9) as show
// it exactly.
std::string rfc3339_now();

}  // namespace quarnel::mods
