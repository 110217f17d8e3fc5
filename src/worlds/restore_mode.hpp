#pragma once

#include <span>
#include <string_view>

#include "ipc/codec.hpp"
#include "util/token_enum.hpp"

namespace quarnel::worlds {

// Replace: the backup takes the world folder's place and keeps its name. AsCopy: it is
// restored beside the world under a suffixed folder name.
enum class RestoreMode { Replace, AsCopy };

inline constexpr util::EnumName<RestoreMode> restore_mode_names[] = {
    {RestoreMode::Replace, "replace", "Replace"},
    {RestoreMode::AsCopy, "as_copy", "AsCopy"},
};

constexpr std::span<const util::EnumName<RestoreMode>> enum_names(RestoreMode) {
  return restore_mode_names;
}
constexpr ipc::TypeMeta type_meta(RestoreMode) { return {"quarnel_lib::worlds", "RestoreMode"}; }

QUARNEL_TOKEN_ENUM_JSON(RestoreMode)

}  // namespace quarnel::worlds

