#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "desktop/window_module.hpp"

namespace quarnel::ipc {
class Invoker;
class EventHub;
}  // namespace quarnel::ipc

// The desktop window: GTK 3 with a WebKitGTK web view showing the embedded front end from
// quarnel://localhost, built into the window module (window_module.hpp). GTK stays out of this
// header.
namespace quarnel::desktop {

class DesktopWindow final : public Window {
 public:
  DesktopWindow(ipc::Invoker& invoker, ipc::EventHub& hub, WindowOptions options);
  ~DesktopWindow() override;

  // Initialises GTK (false without a display) and builds the window.
  static bool init_toolkit(int& argc, char**& argv);

  // Window
  Result<void> create() override;
  void set_close_flow(app::CloseFlow* flow) override { close_flow_ = flow; }
  void set_tray(app::Tray* tray) override { tray_ = tray; }
  void run() override;
  std::optional<std::string> set_icon(std::span<const std::uint8_t> rgba, int size) override;
  // The tray icon's image file, written from the default icon.
  std::filesystem::path tray_icon_file() const;

  // Runs `script` in the page; the result comes back as JSON text (or an error text).
  void evaluate(const std::string& script, std::function<void(bool ok, std::string)> done);

  // CloseShell
  app::Relocation relocation() override;
  data_root::CloseLosses close_losses() override;
  void run_blocking(std::function<void()> work) override;
  void after(std::chrono::milliseconds delay, std::function<void()> work) override;
  std::optional<std::string> post_ui(std::function<void()> work) override;
  void restore_window() override;
  Result<void> emit_ask(const app::CloseConfirmNeeded& ask) override;
  void native_dialog(const app::NativeCloseTexts& texts, std::function<void(bool)> answer) override;
  void exit_app() override;

  // TrayShell
  bool has_window() override;
  std::optional<std::string> hide_window() override;
  std::optional<std::string> show_window() override;
  std::optional<std::string> unminimize() override;
  std::optional<std::string> focus() override;
  std::optional<std::string> minimize() override;
  bool tray_host_available() override;
  bool icon_exists() override;
  bool has_default_icon() override;
  std::optional<std::string> build_icon(const app::TrayLabels& labels) override;
  void remove_icon() override;
  data_root::RestartBlock restart_block() override;
  std::optional<std::string> emit_refused(data_root::RestartBlock block) override;

  // WindowOps, from any thread: each runs on the UI thread and is waited for.
  bool exists() override;
  Result<double> scale_factor() override;
  std::optional<bool> is_maximized() override;
  std::optional<std::string> unmaximize() override;
  Result<std::pair<double, double>> inner_size() override;
  std::optional<std::string> set_min_size(double width, double height) override;
  std::optional<std::string> set_size(double width, double height) override;
  std::optional<std::string> set_resizable(bool on) override;
  std::optional<std::string> set_maximizable(bool on) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  app::CloseFlow* close_flow_ = nullptr;
  app::Tray* tray_ = nullptr;
};

}  // namespace quarnel::desktop
