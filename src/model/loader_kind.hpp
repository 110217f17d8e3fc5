/*
 * Ties each mod loader to a lower-case token and its enumerator spelling in one table, which the
 * shared token-enum JSON support reads through enum_names. The overloads ignore their argument's
 * value: it only picks the function by type.
 */
#pragma once

#include <nlohmann/json.hpp>
#include <span>

#include "ipc/codec.hpp"
#include "util/token_enum.hpp"

namespace quarnel::instances {

// The mod loader of an instance or of a build.
enum class LoaderKind { Vanilla, Fabric, Quilt, Forge, NeoForge };

inline constexpr util::EnumName<LoaderKind> loader_kind_names[] = {
    {LoaderKind::Vanilla, "vanilla", "Vanilla"},    {LoaderKind::Fabric, "fabric", "Fabric"},
    {LoaderKind::Quilt, "quilt", "Quilt"},          {LoaderKind::Forge, "forge", "Forge"},
    {LoaderKind::NeoForge, "neoforge", "NeoForge"},
};

constexpr std::span<const util::EnumName<LoaderKind>> enum_names(LoaderKind) {
  return loader_kind_names;
}

constexpr ipc::TypeMeta type_meta(LoaderKind) {
  return {"quarnel_lib::instances::schema", "LoaderKind"};
}

QUARNEL_TOKEN_ENUM_JSON(LoaderKind)

}  // namespace quarnel::instances

