#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/intent.hpp"
#include "data_root/data_root.hpp"
#include "ipc/event_hub.hpp"

namespace quarnel::app {

class CloseFlow;
class Tray;
class WindowModes;

// The application as command bodies reach it: the data root and the event hub.
class App {
 public:
  App(data_root::DataRoot root, ipc::EventHub& events,
      std::optional<LaunchIntent> first_intent = std::nullopt)
      : root_(std::move(root)), events_(events), pending_intent_(std::move(first_intent)) {}

  const data_root::DataRoot& data_root() const { return root_; }
  ipc::EventHub& events() { return events_; }
  PendingIntent& pending_intent() { return pending_intent_; }
  // The window's close flow; none in the headless mode, which has no window to close.
  CloseFlow* close_flow() const { return close_flow_; }
  void set_close_flow(CloseFlow* flow) { close_flow_ = flow; }
  Tray* tray() const { return tray_; }
  WindowModes* window_modes() const { return window_modes_; }
  void set_window_modes(WindowModes* modes) { window_modes_ = modes; }
  void set_tray(Tray* tray) { tray_ = tray; }
  // Runs a closure on the window's main loop; an error text when it cannot. Empty without a
  // window (the headless mode).
  using UiPoster = std::function<std::optional<std::string>(std::function<void()>)>;
  const UiPoster& ui_poster() const { return ui_poster_; }
  void set_ui_poster(UiPoster poster) { ui_poster_ = std::move(poster); }

 private:
  data_root::DataRoot root_;
  ipc::EventHub& events_;
  PendingIntent pending_intent_;
  CloseFlow* close_flow_ = nullptr;
  Tray* tray_ = nullptr;
  WindowModes* window_modes_ = nullptr;
  UiPoster ui_poster_;
};

}  // namespace quarnel::app
