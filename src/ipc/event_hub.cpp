#include "ipc/event_hub.hpp"

namespace quarnel::ipc {

std::uint64_t EventHub::subscribe(Listener listener, BatchListener batch) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_id_++;
  auto next = std::make_shared<Listeners>(*listeners_);
  next->emplace(id, Entry{std::move(listener), std::move(batch)});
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

std::shared_ptr<const EventHub::Listeners> EventHub::snapshot() {
  std::lock_guard lock(mutex_);
  return listeners_;
}

// Listeners are called outside the lock so that one may subscribe or unsubscribe.
void EventHub::emit(std::string_view event, const std::string& payload_json) {
  for (const auto& [id, entry] : *snapshot()) entry.one(event, payload_json);
}

void EventHub::emit_all(std::string_view event, std::span<const std::string> payloads_json) {
  if (payloads_json.empty()) return;
  for (const auto& [id, entry] : *snapshot()) {
    if (entry.batch) {
      entry.batch(event, payloads_json);
    } else {
      for (const std::string& payload : payloads_json) entry.one(event, payload);
    }
  }
}

}  // namespace quarnel::ipc
