#pragma once

#include <string_view>
#include <tuple>

#include "data_root/move/move_phase.hpp"
#include "ipc/codec.hpp"

namespace quarnel::data_root {

// Streamed progress of a move of the data root. The byte counts are 64-bit counters written
// as doubles; a count that is not finite goes out as null.
struct DataMigrationProgress {
  double copied_bytes = 0;
  double total_bytes = 0;
  data_root::MovePhase phase = data_root::MovePhase::Copying;

  static constexpr std::string_view kEvent = "data-migration-progress";
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::commands::data_location",
                                         "DataMigrationProgress",
                                         " Streamed progress of a move of the data folder."};
  static constexpr auto kFields =
      std::tuple(ipc::field("copied_bytes", &DataMigrationProgress::copied_bytes)
                     .doc(" Bytes copied so far in this move."),
                 ipc::field("total_bytes", &DataMigrationProgress::total_bytes)
                     .doc(" Size of the old folder's tree as measured before the move."),
                 ipc::field("phase", &DataMigrationProgress::phase));
};

}  // namespace quarnel::data_root
