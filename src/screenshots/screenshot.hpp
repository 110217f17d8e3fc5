/*
 * Holds one row of a screenshot listing, together with the tables that describe it to the IPC
 * codec.
 */
#pragma once

#include <string>
#include <tuple>

#include "ipc/codec.hpp"

namespace quarnel::screenshots {

// One screenshot file of an instance, as the browser lists it.
struct Screenshot {
  std::string instance_id;
  std::string instance_name;
  std::string file_name;
  // Also 0 when the size could not be read.
  double size_bytes = 0;
  // Whole milliseconds since 1970, which a double holds exactly up to 2^53. Listings are sorted by
  // this value.
  double modified_unix_ms = 0;

  bool operator==(const Screenshot&) const = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::screenshots", "Screenshot",
                                         " One screenshot file of an instance."};
  static constexpr auto kFields = std::tuple(
      ipc::field("instance_id", &Screenshot::instance_id),
      ipc::field("instance_name", &Screenshot::instance_name)
          .doc(" The instance's display name; empty when it could not be found."),
      ipc::field("file_name", &Screenshot::file_name),
      ipc::field("size_bytes", &Screenshot::size_bytes),
      ipc::field("modified_unix_ms", &Screenshot::modified_unix_ms)
          .doc(" Last write time; 0 when unknown."));
};

}  // namespace quarnel::screenshots
