#include "ipc/event_hub.hpp"

#include <vector>

namespace quarnel::ipc {

std::uint64_t EventHub::subscribe(Listener listener) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_id_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void EventHub::unsubscribe(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  listeners_.erase(id);
}

void EventHub::emit(std::string_view event, const std::string& payload_json) {
  std::vector<Listener> targets;
  {
    std::lock_guard lock(mutex_);
    targets.reserve(listeners_.size());
    for (const auto& [id, listener] : listeners_) targets.push_back(listener);
  }
  // Called outside the lock so a listener may subscribe or unsubscribe.
  for (const auto& listener : targets) listener(event, payload_json);
}

}  // namespace quarnel::ipc
