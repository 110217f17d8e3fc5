#pragma once

#include <span>

#include "ipc/codec.hpp"
#include "util/token_enum.hpp"

namespace quarnel::data_root {

// What stops the application from closing or restarting right now. Only an exact None lets
// an action go on; Unknown refuses like Running and Busy. A bare string on the wire.
enum class RestartBlock { None, Running, Busy, Unknown };

inline constexpr util::EnumName<RestartBlock> restart_block_names[] = {
    {RestartBlock::None, "none", "None"},
    {RestartBlock::Running, "running", "Running"},
    {RestartBlock::Busy, "busy", "Busy"},
    {RestartBlock::Unknown, "unknown", "Unknown"},
};

constexpr std::span<const util::EnumName<RestartBlock>> enum_names(RestartBlock) {
  return restart_block_names;
}

QUARNEL_TOKEN_ENUM_JSON(RestartBlock)

constexpr ipc::TypeMeta type_meta(RestartBlock) {
  return {"quarnel_lib::data_root::blockers", "RestartBlock"};
}

}  // namespace quarnel::data_root
