#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "model/installed_mod.hpp"
#include "model/loader_kind.hpp"
#include "model/mod_source.hpp"

// Catalogue identity for jars that arrived without one (pack overrides, imports), found by the
// jars' bytes: Modrinth by SHA-1, CurseForge by fingerprint.
namespace quarnel::mods {

using InstancePlatform = std::pair<instances::LoaderKind, std::string>;  // loader, game version

// None when instance.json cannot be read or understood.
std::optional<InstancePlatform> read_instance_platform(const std::filesystem::path& instance_dir);

// Identifies the candidates and writes their rows; answers how many jars got an identity.
Result<std::uint32_t> identify_by_hash(const std::optional<InstancePlatform>& platform,
                                       const std::filesystem::path& instance_dir,
                                       const std::vector<InstalledMod>& candidates,
                                       const std::string& modrinth_base,
                                       const std::string& curseforge_base,
                                       const std::optional<std::string>& curseforge_key,
                                       ModSource preferred);

// The pack's own jars (listed under mods/ in the pack origin) that still lack an identity.
Result<std::uint32_t> enrich_instance(const std::filesystem::path& instance_dir,
                                      const std::string& modrinth_base,
                                      const std::string& curseforge_base,
                                      const std::optional<std::string>& curseforge_key);

}  // namespace quarnel::mods
