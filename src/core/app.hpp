#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

#include "data_root/data_root.hpp"
#include "ipc/event_hub.hpp"

namespace quarnel::core {

// The application as command bodies reach it: the data root and the event hub. A higher layer
// keeps its own state here as a part found by its type (the shell's window, tray and pending
// intent), so this context names nothing above it.
class App {
 public:
  App(data_root::DataRoot root, ipc::EventHub& events) : root_(std::move(root)), events_(events) {}
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const data_root::DataRoot& data_root() const { return root_; }
  ipc::EventHub& events() { return events_; }

  // The part of type T, made on first use and kept for the App's life.
  template <class T>
  T& part() {
    std::lock_guard lock(parts_mutex_);
    auto& slot = parts_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return *static_cast<T*>(slot.get());
  }

 private:
  data_root::DataRoot root_;
  ipc::EventHub& events_;
  std::mutex parts_mutex_;
  std::map<std::type_index, std::shared_ptr<void>> parts_;
};

}  // namespace quarnel::core
