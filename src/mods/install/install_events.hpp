#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ipc/events.hpp"
#include "mods/identity/mods_cross_ids_learned.hpp"
#include "mods/install/mod_install_progress.hpp"

// What the mod code hands its installer and its cross-catalogue passes, so that their work
// reaches the page as "mod-install-progress" and "mods-cross-ids-learned" events.
namespace quarnel::mods {

enum class ProgressPhase : std::uint8_t { Downloading = 0, Verifying = 1, Copying = 2 };

// The position of one install operation in its set; the operation raises them, its sinks read
// them at every tick. `total` stays 0 while the set is still being resolved.
struct InstallCounters {
  std::atomic<std::uint32_t> current{0};
  std::atomic<std::uint32_t> total{0};
};

// One tick of one jar: the bytes so far and, while downloading, the announced length if any.
using InstallProgressSink =
    std::function<void(ProgressPhase, std::uint64_t bytes_done, std::optional<std::uint64_t>)>;

// The payload of one tick; the byte arguments a phase has no member for are dropped.
ModInstallProgress install_progress(ProgressPhase phase, std::string instance_id,
                                    std::string project_id, std::uint64_t bytes_done,
                                    std::optional<std::uint64_t> bytes_total, std::uint32_t current,
                                    std::uint32_t total);

// Every call sends one event (no throttling); a failed delivery is dropped.
InstallProgressSink progress_to_event(ipc::EventHub& hub, std::string instance_id,
                                      std::string project_id,
                                      std::shared_ptr<const InstallCounters> counters);
// The same with `current` and `total` both 1, for a single file restored on its own.
InstallProgressSink progress_to_event_fixed(ipc::EventHub& hub, std::string instance_id,
                                            std::string project_id);

// Nothing when `learned` is 0; a failed delivery is logged, the caller's work stands.
void emit_cross_ids_learned(ipc::EventHub& hub, std::string_view instance_id,
                            std::uint32_t learned);

namespace detail {
void emit_cross_ids_learned(const std::function<ipc::EmitResult(const ModsCrossIdsLearned&)>& emit,
                            std::string_view instance_id, std::uint32_t learned);
}  // namespace detail

}  // namespace quarnel::mods
