/*
 * Keeps a mutex-guarded map from instance id to its run in progress. A caller claims an entry,
 * works while it is held and releases it at the end, while other threads ask for cancellation or
 * query the map.
 */
#include "data_root/blockers/prefill_check.hpp"

namespace quarnel::data_root {

std::shared_ptr<PrefillRun> PrefillRuns::claim(std::string_view instance_id) {
  std::lock_guard lock(mutex_);
  auto [it, inserted] = runs_.try_emplace(std::string(instance_id));
  if (!inserted) return nullptr;
  it->second = std::make_shared<PrefillRun>();
  return it->second;
}

void PrefillRuns::release(std::string_view instance_id, const std::shared_ptr<PrefillRun>& run) {
  std::lock_guard lock(mutex_);
  auto it = runs_.find(instance_id);
  // A late release of an old run must not drop a newer run of the same instance.
  if (it != runs_.end() && it->second == run) runs_.erase(it);
}

bool PrefillRuns::cancel(std::string_view instance_id) {
  std::lock_guard lock(mutex_);
  auto it = runs_.find(instance_id);
  if (it == runs_.end()) return false;
  // Only the flag is set here. The entry stays until release, so active() still says true and a
  // new claim still gets null.
  it->second->cancelled = true;
  return true;
}

bool PrefillRuns::active(std::string_view instance_id) const {
  std::lock_guard lock(mutex_);
  return runs_.find(instance_id) != runs_.end();
}

bool PrefillRuns::any() const {
  std::lock_guard lock(mutex_);
  return !runs_.empty();
}

PrefillRuns& prefill_runs() {
  static PrefillRuns runs;
  return runs;
}

bool prefill_run_active() { return prefill_runs().any(); }

}  // namespace quarnel::data_root
