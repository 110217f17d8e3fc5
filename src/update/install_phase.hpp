#pragma once

#include <span>
#include <string_view>
#include <tuple>

#include "ipc/codec.hpp"
#include "util/token_enum.hpp"

namespace quarnel::update {

// The stage of an in-app update install, in the order they are reached; registered as `Phase`.
enum class UpdatePhase { Downloading, Verifying, Launching };

inline constexpr util::EnumName<UpdatePhase> update_phase_names[] = {
    {UpdatePhase::Downloading, "downloading", "Downloading"},
    {UpdatePhase::Verifying, "verifying", "Verifying"},
    {UpdatePhase::Launching, "launching", "Launching"},
};

constexpr std::span<const util::EnumName<UpdatePhase>> enum_names(UpdatePhase) {
  return update_phase_names;
}
constexpr ipc::TypeMeta type_meta(UpdatePhase) {
  return {"quarnel_lib::commands::update", "Phase", " The stage of an in-app update install."};
}

QUARNEL_TOKEN_ENUM_JSON(UpdatePhase)

// Followed by the update button and the progress notice; no event follows a failure.
struct UpdateInstallPhase {
  UpdatePhase phase = UpdatePhase::Downloading;

  static constexpr std::string_view kEvent = "update-install-phase";
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::commands::update", "UpdateInstallPhase",
                                         " The stage that an in-app update install has reached."};
  static constexpr auto kFields = std::tuple(ipc::field("phase", &UpdateInstallPhase::phase));
};

}  // namespace quarnel::update
