#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <tuple>

#include "app/close/close_flow.hpp"
#include "ipc/codec.hpp"
#include "model/restart_block.hpp"

// The tray icon that stands in for the window while a game runs, and the tray's Quit.
namespace quarnel::app {

// The id of the icon the application shows while a game runs.
inline constexpr std::string_view kTrayIconId = "quarnel-tray";

struct TrayLabels {
  std::string open;
  std::string quit;
  std::string tooltip_running;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::tray", "TrayLabels",
      " Texts of the tray icon and its menu in the interface language."};
  static constexpr auto kFields =
      std::tuple(ipc::field("open", &TrayLabels::open), ipc::field("quit", &TrayLabels::quit),
                 ipc::field("tooltip_running", &TrayLabels::tooltip_running));
};

TrayLabels default_tray_labels();

// The window and icon operations, on the UI thread; an error text on failure.
class TrayShell {
 public:
  virtual ~TrayShell() = default;
  virtual bool has_window() = 0;
  virtual std::optional<std::string> hide_window() = 0;
  virtual std::optional<std::string> show_window() = 0;
  virtual std::optional<std::string> unminimize() = 0;
  virtual std::optional<std::string> focus() = 0;
  virtual std::optional<std::string> minimize() = 0;
  // Whether a notification area is there to show an icon in.
  virtual bool tray_host_available() = 0;
  virtual bool icon_exists() = 0;
  // The application's default window icon, which the tray icon shows, is there.
  virtual bool has_default_icon() = 0;
  virtual std::optional<std::string> build_icon(const TrayLabels& labels) = 0;
  virtual void remove_icon() = 0;
  // What a restart would interrupt; blocking.
  virtual data_root::RestartBlock restart_block() = 0;
  virtual std::optional<std::string> emit_refused(data_root::RestartBlock block) = 0;
};

class Tray {
 public:
  Tray(TrayShell& shell, CloseShell& runtime, CloseFlow& close)
      : shell_(shell), runtime_(runtime), close_(close) {}

  // Hides the window to the tray, or minimises it where no tray exists.
  Result<void> hide_to_tray();
  Result<void> restore_from_tray();
  // The game-start "minimise": false when there is no main window; the failure text otherwise.
  bool has_main_window() { return shell_.has_window(); }
  std::optional<std::string> minimise_main_window() { return shell_.minimize(); }
  void restore_window_for(std::string_view reason);
  // The menu's Quit, on the UI thread.
  void request_quit();
  void set_labels(TrayLabels labels);
  TrayLabels current_labels();

 private:
  void refuse(data_root::RestartBlock block);

  TrayShell& shell_;
  CloseShell& runtime_;
  CloseFlow& close_;
  std::mutex labels_mutex_;
  std::optional<TrayLabels> labels_;
};

}  // namespace quarnel::app
