#pragma once

#include <span>
#include <string_view>

#include "ipc/codec.hpp"
#include "util/token_enum.hpp"

namespace quarnel::mods {

// Whether CurseForge is usable, i.e. whether a key can be resolved. An unreadable credential
// store is reported as unknown, never as missing: the user may well have a key stored.
enum class KeyStatus { Missing, Set, SetBuiltin, Unknown, UnknownEmbedded };

inline constexpr util::EnumName<KeyStatus> key_status_names[] = {
    {KeyStatus::Missing, "missing", "Missing"},
    {KeyStatus::Set, "set", "Set"},
    {KeyStatus::SetBuiltin, "set_builtin", "SetBuiltin"},
    {KeyStatus::Unknown, "unknown", "Unknown"},
    {KeyStatus::UnknownEmbedded, "unknown_embedded", "UnknownEmbedded"},
};
inline constexpr std::string_view key_status_docs[] = {
    " No personal key is stored and no fallback key is configured.",
    " A personal key is stored in the credential store.",
    " No personal key; the configured fallback key serves requests.",
    " The credential store could not be read and no fallback key is configured.",
    " The credential store could not be read, but the fallback key still serves requests.",
};

constexpr std::span<const util::EnumName<KeyStatus>> enum_names(KeyStatus) {
  return key_status_names;
}
constexpr std::span<const std::string_view> variant_docs(KeyStatus) { return key_status_docs; }
constexpr ipc::TypeMeta type_meta(KeyStatus) {
  return {"quarnel_lib::mods::platform", "KeyStatus",
          " Whether CurseForge is usable: whether an API key can be resolved."};
}

QUARNEL_TOKEN_ENUM_JSON(KeyStatus)

}  // namespace quarnel::mods

