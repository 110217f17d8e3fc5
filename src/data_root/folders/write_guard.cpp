/*
 * Maps the recovery flag and the relocation status to an error, recovery first, or to success when
 * neither stands in the way.
 */
#include "data_root/folders/write_guard.hpp"

#include "data_root/move/move_state.hpp"

namespace quarnel::data_root {

Result<void> reject_if_root_unusable(const DataRoot& root) {
  if (root.in_recovery()) return error::fail(error::variants::DataLocationUnavailable{});
  // Both tests below read one snapshot, so they cannot disagree about the status.
  const RelocationStatus status = relocation_snapshot();
  if (std::holds_alternative<RelocationStatus::Running>(status.value)) {
    return error::fail(error::variants::DataRelocationInProgress{.restart_required = false});
  }
  if (std::holds_alternative<RelocationStatus::RestartRequired>(status.value)) {
    return error::fail(error::variants::DataRelocationInProgress{.restart_required = true});
  }
  return {};
}

}  // namespace quarnel::data_root
