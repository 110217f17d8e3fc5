#include "ipc/event_hub.hpp"

namespace quarnel::ipc {

std::uint64_t EventHub::subscribe(Listener listener) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_id_++;
  auto next = std::make_shared<Listeners>(*listeners_);
  next->emplace(id, std::move(listener));
  listeners_ = std::move(next);
  return id;
}

void EventHub::unsubscribe(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  if (!listeners_->contains(id)) return;
  auto next = std::make_shared<Listeners>(*listeners_);
  next->erase(id);
  listeners_ = std::move(next);
}

void EventHub::emit(std::string_view event, const std::string& payload_json) {
  std::shared_ptr<const Listeners> targets;
  {
    std::lock_guard lock(mutex_);
    targets = listeners_;
  }
  // Called outside the lock so a listener may subscribe or unsubscribe.
  for (const auto& [id, listener] : *targets) listener(event, payload_json);
}

}  // namespace quarnel::ipc
