#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace quarnel::ipc {

// Broadcasts named events with JSON payloads to every listener (the window, or the headless
// mode's WebSocket clients). Emitting never blocks on a slow listener: listeners queue.
class EventHub {
 public:
  using Listener = std::function<void(std::string_view event, const std::string& payload_json)>;

  std::uint64_t subscribe(Listener listener);
  void unsubscribe(std::uint64_t id);
  void emit(std::string_view event, const std::string& payload_json);

 private:
  using Listeners = std::map<std::uint64_t, Listener>;
  std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  // Replaced, never changed in place: an emit takes the current list under the lock in one
  // pointer copy, however many listeners there are.
  std::shared_ptr<const Listeners> listeners_ = std::make_shared<const Listeners>();
};

}  // namespace quarnel::ipc
