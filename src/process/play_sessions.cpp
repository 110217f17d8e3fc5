/*
 * Keeps one start time per instance id behind a mutex that each method holds for its whole body,
 * with session_start returning a copy that outlives the lock.
 */
#include "process/play_sessions.hpp"

namespace quarnel::process {

void PlaySessions::start(std::string_view instance_id, double started_unix_ms) {
  std::lock_guard lock(mutex_);
  // A second start for the same id replaces the earlier time.
  started_.insert_or_assign(std::string(instance_id), started_unix_ms);
}

void PlaySessions::end(std::string_view instance_id) {
  std::lock_guard lock(mutex_);
  if (auto it = started_.find(instance_id); it != started_.end()) started_.erase(it);
}

std::optional<double> PlaySessions::session_start(std::string_view instance_id) const {
  std::lock_guard lock(mutex_);
  auto it = started_.find(instance_id);
  if (it == started_.end()) return std::nullopt;
  return it->second;
}

PlaySessions& play_sessions() {
  static PlaySessions sessions;
  return sessions;
}

}  // namespace quarnel::process
