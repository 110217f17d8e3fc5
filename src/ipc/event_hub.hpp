#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace quarnel::ipc {

// Broadcasts named events with JSON payloads to every listener (the window, or the headless
// mode's WebSocket clients). Emitting never blocks on a slow listener: listeners queue.
class EventHub {
 public:
  using Listener = std::function<void(std::string_view event, const std::string& payload_json)>;
  // Takes a burst of one event's payloads in one call; a listener without one takes them one
  // by one.
  using BatchListener =
      std::function<void(std::string_view event, std::span<const std::string> payloads_json)>;

  std::uint64_t subscribe(Listener listener, BatchListener batch = {});
  void unsubscribe(std::uint64_t id);
  void emit(std::string_view event, const std::string& payload_json);
  // Several events of one name, in order, in one pass over the listeners.
  void emit_all(std::string_view event, std::span<const std::string> payloads_json);

 private:
  struct Entry {
    Listener one;
    BatchListener batch;
  };
  using Listeners = std::map<std::uint64_t, Entry>;
  std::shared_ptr<const Listeners> snapshot();
  std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  // Replaced, never changed in place: an emit takes the current list under the lock in one
  // pointer copy, however many listeners there are.
  std::shared_ptr<const Listeners> listeners_ = std::make_shared<const Listeners>();
};

}  // namespace quarnel::ipc
