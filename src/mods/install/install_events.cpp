/*
 * Turns installer ticks and counts of learned cross ids into events on the page's hub. A sink made
 * by progress_to_event builds one payload with install_progress per tick and emits it at once;
 * progress_to_event_fixed does the same with counters held at 1 of 1. A sink keeps a plain
 * reference to the hub and shares ownership of the counters, so the hub must outlive it.
 */
#include "mods/install/install_events.hpp"

#include <fmt/format.h>

#include "diag/diag.hpp"

namespace quarnel::mods {

ModInstallProgress install_progress(ProgressPhase phase, std::string instance_id,
                                    std::string project_id, std::uint64_t bytes_done,
                                    std::optional<std::uint64_t> bytes_total, std::uint32_t current,
                                    std::uint32_t total) {
  using P = ModInstallProgress;
  // Doubles, so that the page's number type carries the counts.
  const auto done = static_cast<double>(bytes_done);
  // Copying leaves the switch for the return below it, so a value outside the three enumerators is
  // reported as copying as well.
  switch (phase) {
    case ProgressPhase::Downloading: {
      std::optional<double> announced;
      // Without an announced length the field stays empty, which keeps "unknown" apart from a
      // length of 0.
      if (bytes_total) announced = static_cast<double>(*bytes_total);
      return {P::Downloading{std::move(instance_id), std::move(project_id), done, announced,
                             current, total}};
    }
    case ProgressPhase::Verifying:
      return {P::Verifying{std::move(instance_id), std::move(project_id), done, current, total}};
    case ProgressPhase::Copying:
      break;
  }
  return {P::Copying{std::move(instance_id), std::move(project_id), current, total}};
}

InstallProgressSink progress_to_event(ipc::EventHub& hub, std::string instance_id,
                                      std::string project_id,
                                      std::shared_ptr<const InstallCounters> counters) {
  // The ids are owned by the closure, since ticks come after this call returns. The two counters
  // are loaded one after the other, so a tick between two updates can pair a new position with an
  // old total.
  return [&hub, instance_id = std::move(instance_id), project_id = std::move(project_id),
          counters = std::move(counters)](ProgressPhase phase, std::uint64_t bytes_done,
                                          std::optional<std::uint64_t> bytes_total) {
    (void)ipc::emit(hub, install_progress(phase, instance_id, project_id, bytes_done, bytes_total,
                                          counters->current.load(), counters->total.load()));
  };
}

InstallProgressSink progress_to_event_fixed(ipc::EventHub& hub, std::string instance_id,
                                            std::string project_id) {
  auto one = std::make_shared<InstallCounters>();
  one->current = 1;
  one->total = 1;
  return progress_to_event(hub, std::move(instance_id), std::move(project_id), std::move(one));
}

void emit_cross_ids_learned(ipc::EventHub& hub, std::string_view instance_id,
                            std::uint32_t learned) {
  // The send is wrapped in a function so that the tests can reach the failure branch without a
  // hub.
  detail::emit_cross_ids_learned(
      [&hub](const ModsCrossIdsLearned& payload) { return ipc::emit(hub, payload); }, instance_id,
      learned);
}

namespace detail {

void emit_cross_ids_learned(const std::function<ipc::EmitResult(const ModsCrossIdsLearned&)>& emit,
                            std::string_view instance_id, std::uint32_t learned) {
  if (learned == 0) return;
  const auto sent = emit(ModsCrossIdsLearned{std::string(instance_id), learned});
  if (!sent) {
    diag::write(fmt::format("[cross-ids] learned {} in {}, but the views were not told: {}",
                            learned, instance_id, sent.error()));
  }
}

}  // namespace detail
}  // namespace quarnel::mods
