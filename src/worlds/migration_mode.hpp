#pragma once

#include <span>
#include <string_view>

#include "ipc/codec.hpp"
#include "util/token_enum.hpp"

namespace quarnel::worlds {

// What the user asked a world migration to do with the source world.
enum class MigrationMode { Copy, Move };

inline constexpr util::EnumName<MigrationMode> migration_mode_names[] = {
    {MigrationMode::Copy, "copy", "Copy"},
    {MigrationMode::Move, "move", "Move"},
};

constexpr std::span<const util::EnumName<MigrationMode>> enum_names(MigrationMode) {
  return migration_mode_names;
}
constexpr ipc::TypeMeta type_meta(MigrationMode) {
  return {"quarnel_lib::worlds::migrate", "MigrationMode",
          " Copy (the default; the source world remains in place) or move."};
}

QUARNEL_TOKEN_ENUM_JSON(MigrationMode)

}  // namespace quarnel::worlds

