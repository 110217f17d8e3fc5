#pragma once

#include <optional>
#include <tuple>

#include "ipc/codec.hpp"
#include "model/settings_sync_failure.hpp"

namespace quarnel::settings_sync {

// Why a sync did not happen, as the user interface says it; the raw error goes to the log only.
struct SyncFailure {
  std::optional<Kind> kind;      // none: the sync settings themselves
  std::optional<SyncFile> file;  // none: not a file problem
  FileReason reason = FileReason::Other;
  friend bool operator==(const SyncFailure&, const SyncFailure&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::settings_sync::failure", "SyncFailure",
      " Why a sync did not happen, as the user interface says it."};
  static constexpr auto kFields =
      std::tuple(ipc::field("kind", &SyncFailure::kind)
                     .doc(" The kind that was syncing; none: the sync settings."),
                 ipc::field("file", &SyncFailure::file).doc(" The file; none: not a file problem."),
                 ipc::field("reason", &SyncFailure::reason));
};

}  // namespace quarnel::settings_sync
