#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace quarnel::data_root {

// One AI pre-fill run in progress; the run polls `cancelled` between batches.
struct PrefillRun {
  std::atomic<bool> cancelled{false};
};

// The AI pre-fill runs in progress, one per instance at most. A run writes into the
// instance's files for minutes, so restarts and bundle imports must wait for it.
class PrefillRuns {
 public:
  // The new run, or null when the instance already has one.
  std::shared_ptr<PrefillRun> claim(std::string_view instance_id);
  // The run ended (done, failed or cancelled); only that very run is removed.
  void release(std::string_view instance_id, const std::shared_ptr<PrefillRun>& run);
  // Asks the instance's run to stop; false when none runs.
  bool cancel(std::string_view instance_id);
  bool any() const;
  // Whether the instance has a run in progress.
  bool active(std::string_view instance_id) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<PrefillRun>, std::less<>> runs_;
};

// The runs of this process, made on first use.
PrefillRuns& prefill_runs();

// Whether any pre-fill run is in progress. Holds the registry's lock only for the read.
bool prefill_run_active();

}  // namespace quarnel::data_root
