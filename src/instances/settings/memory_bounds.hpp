/*
 * Holds one set of heap limits as a plain record whose field table pairs each JSON name with its
 * member.
 */
#pragma once

#include <cstdint>
#include <string_view>
#include <tuple>

#include "ipc/codec.hpp"

namespace quarnel::instances {

// The heap slider's range, grid and default for this computer, in MiB. u32 keeps every
// value an exact JSON number.
struct MemoryBounds {
  // With these defaults the grid runs from 1024 to 8192 in (8192 - 1024) / 256 = 28 steps; the
  // default of 2048 lies on it, 4 steps above the minimum.
  std::uint32_t min_mb = 1024;
  std::uint32_t max_mb = 8192;
  std::uint32_t default_mb = 2048;
  std::uint32_t recommended_max_mb = 8192;
  std::uint32_t step_mb = 256;
  // Starts false, so a record that nobody filled in does not claim a known amount.
  bool ram_known = false;

  friend bool operator==(const MemoryBounds&, const MemoryBounds&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::commands::instances", "MemoryBounds"};
  static constexpr auto kFields = std::tuple(
      ipc::field("min_mb", &MemoryBounds::min_mb), ipc::field("max_mb", &MemoryBounds::max_mb),
      ipc::field("default_mb", &MemoryBounds::default_mb)
          .doc(" The heap a new instance gets when the user picks none. Exposed so the create\n"
               " form can seed its slider without deriving the policy a second time in the\n"
               " front end."),
      ipc::field("recommended_max_mb", &MemoryBounds::recommended_max_mb),
      ipc::field("step_mb", &MemoryBounds::step_mb),
      ipc::field("ram_known", &MemoryBounds::ram_known));
};

}  // namespace quarnel::instances
