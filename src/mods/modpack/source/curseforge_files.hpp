#pragma once

#include <optional>
#include <string>

#include "mods/modpack/schema/records.hpp"
#include "mods/modpack/source/endpoints.hpp"

namespace quarnel::mods::modpack {

// Placeholder declaration until the CurseForge half lands.
void resolve_curseforge_files(ModpackSummary& summary, const ModpackEndpoints& endpoints,
                              const std::optional<std::string>& key);

}  // namespace quarnel::mods::modpack
