#pragma once

#include "data_root/data_root.hpp"
#include "ipc/event_hub.hpp"

namespace quarnel::app {

// The application as command bodies reach it: the data root and the event hub.
class App {
 public:
  App(data_root::DataRoot root, ipc::EventHub& events) : root_(std::move(root)), events_(events) {}

  const data_root::DataRoot& data_root() const { return root_; }
  ipc::EventHub& events() { return events_; }

 private:
  data_root::DataRoot root_;
  ipc::EventHub& events_;
};

}  // namespace quarnel::app
