/*
 * Defines the progress event of scans and repairs and the means by which it becomes JSON. The
 * enum's token table, its lookup function and the macro work together for the phase, while the
 * record's spec and field list describe the rest. A new phase or field must be added to its table
 * as well as to the type, or it has no JSON name.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "instances/verify_category.hpp"
#include "ipc/codec.hpp"
#include "util/token_enum.hpp"

namespace quarnel::verify {

// Records the instance file stores.
using instances::VerifyCategory;

// The stage a scan or repair reports.
enum class VerifyPhase { Manifest, Hashing, Repairing, Complete };

inline constexpr util::EnumName<VerifyPhase> verify_phase_names[] = {
    {VerifyPhase::Manifest, "manifest", "Manifest"},
    {VerifyPhase::Hashing, "hashing", "Hashing"},
    {VerifyPhase::Repairing, "repairing", "Repairing"},
    {VerifyPhase::Complete, "complete", "Complete"},
};

// The argument is there only to pick the overload by type; its value is not used.
constexpr std::span<const util::EnumName<VerifyPhase>> enum_names(VerifyPhase) {
  return verify_phase_names;
}
constexpr ipc::TypeMeta type_meta(VerifyPhase) {
  return {"quarnel_lib::verify::progress", "VerifyPhase",
          " The stage that a verify progress event reports."};
}

QUARNEL_TOKEN_ENUM_JSON(VerifyPhase)

// How far a scan or repair of an instance's files has come. Only written, never read.
struct VerifyProgress {
  std::string instance_id;
  VerifyPhase phase = VerifyPhase::Manifest;
  std::uint32_t files_done = 0;
  std::uint32_t files_total = 0;
  double bytes_done = 0;
  std::optional<VerifyCategory> current_category;

  static constexpr std::string_view kEvent = "verify-progress";
  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::verify::progress", "VerifyProgress",
      " Progress of verifying or repairing an instance's files."};
  // These strings are the keys a receiver sees, so renaming one changes the event for its readers.
  static constexpr auto kFields =
      std::tuple(ipc::field("instance_id", &VerifyProgress::instance_id),
                 ipc::field("phase", &VerifyProgress::phase),
                 ipc::field("files_done", &VerifyProgress::files_done),
                 ipc::field("files_total", &VerifyProgress::files_total),
                 ipc::field("bytes_done", &VerifyProgress::bytes_done)
                     .doc(" Cumulative bytes within the current phase."),
                 ipc::field("current_category", &VerifyProgress::current_category));
};

}  // namespace quarnel::verify
