/*
 * Defines the event `mods-cross-ids-learned`, which says for which instance a learning pass found
 * something and for how many projects; it carries a count and not the ids, so a receiver has to
 * fetch the new data itself.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "ipc/codec.hpp"

namespace quarnel::mods {

// Views holding the instance's dependency graph or alias map read them again.
struct ModsCrossIdsLearned {
  std::string instance_id;
  std::uint32_t learned = 0;

  static constexpr std::string_view kEvent = "mods-cross-ids-learned";
  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::commands", "ModsCrossIdsLearned",
      " Installed projects had their id on the other catalogue learned."};
  static constexpr auto kFields = std::tuple(
      ipc::field("instance_id", &ModsCrossIdsLearned::instance_id),
      ipc::field("learned", &ModsCrossIdsLearned::learned)
          .doc(" How many installed projects had their id on the other catalogue learned."));
};

}  // namespace quarnel::mods
