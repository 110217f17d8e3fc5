#pragma once

#include <span>
#include <string_view>

#include "ipc/codec.hpp"
#include "util/token_enum.hpp"

// The small value sets of the mod platform model besides ModSource. Each reads its token or
// the single-key object form, like every value set of the model.
namespace quarnel::mods {

// What a search or an install targets.
enum class ContentKind { Mod, ResourcePack, Shader, Plugin, Datapack };

inline constexpr util::EnumName<ContentKind> content_kind_names[] = {
    {ContentKind::Mod, "mod", "Mod"},
    {ContentKind::ResourcePack, "resource_pack", "ResourcePack"},
    {ContentKind::Shader, "shader", "Shader"},
    {ContentKind::Plugin, "plugin", "Plugin"},
    {ContentKind::Datapack, "datapack", "Datapack"},
};
inline constexpr std::string_view content_kind_docs[] = {
    " A game mod (the default).",
    " A resource pack.",
    " A shader pack.",
    " A Bukkit-family server plugin (Paper, Purpur).",
    " A data pack; discovery only. Installs, lists, updates and removals go through the\n"
    " datapack library, so the asset commands refuse this kind.",
};

constexpr std::span<const util::EnumName<ContentKind>> enum_names(ContentKind) {
  return content_kind_names;
}
constexpr std::span<const std::string_view> variant_docs(ContentKind) { return content_kind_docs; }
constexpr ipc::TypeMeta type_meta(ContentKind) {
  return {"quarnel_lib::mods::platform", "ContentKind",
          " What kind of content a search or an install targets. `Mod` is the historical\n"
          " default, so payloads that omit it keep working."};
}

QUARNEL_TOKEN_ENUM_JSON(ContentKind)

// The order of a catalogue search; each client maps it onto its own sort parameter.
enum class ModSort { Relevance, Downloads, Updated };

inline constexpr util::EnumName<ModSort> mod_sort_names[] = {
    {ModSort::Relevance, "relevance", "Relevance"},
    {ModSort::Downloads, "downloads", "Downloads"},
    {ModSort::Updated, "updated", "Updated"},
};

constexpr std::span<const util::EnumName<ModSort>> enum_names(ModSort) { return mod_sort_names; }
constexpr ipc::TypeMeta type_meta(ModSort) {
  return {"quarnel_lib::mods::platform", "ModSort", " The order of a catalogue search."};
}

QUARNEL_TOKEN_ENUM_JSON(ModSort)

// How a build depends on another project, as its catalogue declares it.
enum class DepKind { Required, Optional, Incompatible, Embedded };

inline constexpr util::EnumName<DepKind> dep_kind_names[] = {
    {DepKind::Required, "required", "Required"},
    {DepKind::Optional, "optional", "Optional"},
    {DepKind::Incompatible, "incompatible", "Incompatible"},
    {DepKind::Embedded, "embedded", "Embedded"},
};
inline constexpr std::string_view dep_kind_docs[] = {
    " The version needs the other project.",
    " The version can use the other project but does not need it.",
    " The version must not run beside the other project.",
    " The other project is embedded in the version's own file.",
};

constexpr std::span<const util::EnumName<DepKind>> enum_names(DepKind) { return dep_kind_names; }
constexpr std::span<const std::string_view> variant_docs(DepKind) { return dep_kind_docs; }
constexpr ipc::TypeMeta type_meta(DepKind) {
  return {"quarnel_lib::mods::platform", "DepKind",
          " How a version depends on another project, as the catalogue declares it."};
}

QUARNEL_TOKEN_ENUM_JSON(DepKind)

}  // namespace quarnel::mods

