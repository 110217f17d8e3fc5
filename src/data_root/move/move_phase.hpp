#pragma once

#include <span>

#include "ipc/codec.hpp"
#include "util/token_enum.hpp"

namespace quarnel::data_root {

// The stage of a move of the data root; cancelling is possible until Switching.
enum class MovePhase { Copying, Verifying, Switching, Deleting };

inline constexpr util::EnumName<MovePhase> move_phase_names[] = {
    {MovePhase::Copying, "copying", "Copying"},
    {MovePhase::Verifying, "verifying", "Verifying"},
    {MovePhase::Switching, "switching", "Switching"},
    {MovePhase::Deleting, "deleting", "Deleting"},
};

constexpr std::span<const util::EnumName<MovePhase>> enum_names(MovePhase) {
  return move_phase_names;
}
constexpr ipc::TypeMeta type_meta(MovePhase) {
  return {"quarnel_lib::commands::data_location", "MovePhase",
          " The stage of a move of the data folder."};
}

QUARNEL_TOKEN_ENUM_JSON(MovePhase)

}  // namespace quarnel::data_root
