#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "error/error.hpp"

namespace quarnel::mods {

// Looks the instance's Modrinth jars up on CurseForge (by fingerprint, confirmed by SHA-1) and
// its CurseForge jars up on Modrinth (by SHA-1), and stores what it learns in cross-ids.json.
// Answers how many (project, other catalogue) links are new or changed.
Result<std::uint32_t> learn_cross_ids(const std::filesystem::path& instance_dir,
                                      const std::string& modrinth_base,
                                      const std::string& curseforge_base,
                                      const std::optional<std::string>& curseforge_key,
                                      std::int64_t now);

// Forgets every refusal of a CurseForge key (tests).
void reset_refused_key_memo();

}  // namespace quarnel::mods
