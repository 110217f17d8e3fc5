/*
 * Lists the catalogues an item can come from and ties each to a fixed lower-case token and a
 * spelled-out name.
 */
#pragma once

#include <nlohmann/json.hpp>
#include <span>

#include "util/token_enum.hpp"

namespace quarnel::mods {

// The catalogue a project, version, file or installed item comes from.
enum class ModSource { Modrinth, Curseforge, Ftb, Atlauncher, Hangar, VanillaTweaks };

// The table is kept in step with the enum by hand, so a new catalogue needs a row here too.
inline constexpr util::EnumName<ModSource> mod_source_names[] = {
    {ModSource::Modrinth, "modrinth", "Modrinth"},
    {ModSource::Curseforge, "curseforge", "Curseforge"},
    {ModSource::Ftb, "ftb", "Ftb"},
    {ModSource::Atlauncher, "atlauncher", "Atlauncher"},
    {ModSource::Hangar, "hangar", "Hangar"},
    {ModSource::VanillaTweaks, "vanilla_tweaks", "VanillaTweaks"},
};

// The unnamed argument carries no value; its type alone selects this overload.
constexpr std::span<const util::EnumName<ModSource>> enum_names(ModSource) {
  return mod_source_names;
}

QUARNEL_TOKEN_ENUM_JSON(ModSource)

}  // namespace quarnel::mods
