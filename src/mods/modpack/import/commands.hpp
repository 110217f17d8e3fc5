#pragma once

#include <string>

#include "ipc/dispatcher.hpp"
#include "mods/modpack/schema/records.hpp"

// The pack picker's commands: what a picked, dropped or staged pack file holds.
namespace quarnel::mods::modpack {

// Read-only: a staged file stays for the import.
Result<ModpackSummary> modpack_inspect(std::string path);

void register_modpack_import_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::mods::modpack
