#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/close_flow.hpp"

namespace quarnel::ipc {
class Invoker;
class EventHub;
}  // namespace quarnel::ipc

// The desktop window: GTK 3 with a WebKitGTK web view showing the embedded front end from
// quarnel://localhost. GTK stays inside this file's implementation.
namespace quarnel::desktop {

struct WindowOptions {
  std::filesystem::path webview_dir;  // cookies, caches and local storage
  // Run once the page has finished loading (the smoke test uses it).
  std::function<void()> on_loaded;
};

class DesktopWindow : public app::CloseShell {
 public:
  DesktopWindow(ipc::Invoker& invoker, ipc::EventHub& hub, WindowOptions options);
  ~DesktopWindow() override;

  // Initialises GTK (false without a display) and builds the window.
  static bool init_toolkit(int& argc, char**& argv);
  Result<void> create();
  void set_close_flow(app::CloseFlow* flow) { close_flow_ = flow; }
  // Runs the event loop until the application exits.
  void run();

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

  std::function<data_root::CloseLosses()> losses_source;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  app::CloseFlow* close_flow_ = nullptr;
};

}  // namespace quarnel::desktop
