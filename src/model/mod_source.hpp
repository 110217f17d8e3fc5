/*
 * Gives each catalogue value a wire token, its enumerator spelling and a line of documentation.
 * The names sit in one table and the docs in another, and overloads picked by the enum's type hand
 * both, with the type's exported identity, to the shared codec code.
 */
#pragma once

#include <nlohmann/json.hpp>
#include <span>

#include "ipc/codec.hpp"
#include "util/token_enum.hpp"

namespace quarnel::mods {

// The catalogue a project, version, file or installed item comes from.
enum class ModSource { Modrinth, Curseforge, Ftb, Atlauncher, Hangar, VanillaTweaks };

inline constexpr util::EnumName<ModSource> mod_source_names[] = {
    {ModSource::Modrinth, "modrinth", "Modrinth"},
    {ModSource::Curseforge, "curseforge", "Curseforge"},
    {ModSource::Ftb, "ftb", "Ftb"},
    {ModSource::Atlauncher, "atlauncher", "Atlauncher"},
    {ModSource::Hangar, "hangar", "Hangar"},
    {ModSource::VanillaTweaks, "vanilla_tweaks", "VanillaTweaks"},
};

constexpr std::span<const util::EnumName<ModSource>> enum_names(ModSource) {
  return mod_source_names;
}

constexpr ipc::TypeMeta type_meta(ModSource) {
  return {"quarnel_lib::mods::platform", "ModSource",
          " The catalogue a project, version, file or installed item comes from."};
}

// These lines carry no enumerator, so position alone ties them to ModSource: the sixth line
// belongs to VanillaTweaks. Insert or move a value here and in the enum together.
inline constexpr std::string_view mod_source_docs[] = {
    " The Modrinth catalogue.",
    " The CurseForge catalogue (needs the user's API key).",
    " The FTB modpack catalogue; modpacks only, no mod browser.",
    " The ATLauncher modpack catalogue; modpacks only, no mod browser.",
    " The Hangar registry of Bukkit-family server plugins.",
    " A datapack builder, not a registry: no project ids, version ids or file hashes.",
};

constexpr std::span<const std::string_view> variant_docs(ModSource) { return mod_source_docs; }

QUARNEL_TOKEN_ENUM_JSON(ModSource)

}  // namespace quarnel::mods

