#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <tl/expected.hpp>

#include "app/close/close_flow.hpp"
#include "app/close/tray.hpp"
#include "app/window/window_modes.hpp"

namespace quarnel::ipc {
class Invoker;
class EventHub;
}  // namespace quarnel::ipc

namespace quarnel::platform {
class Clipboard;
}

// The desktop window is a module of its own, quarnel-window.so beside the program, opened only
// when the program opens its window: headless runs, --version, --export-bindings, a hand-over to
// the running copy and the uninstaller never map GTK, WebKitGTK or the tray library.
//
// The module is built with the program and links nothing of it: its references to the program's
// own code (the hub, the command road, the shell operations, the log) bind to the program's
// objects when it is opened. The program exports exactly those symbols (window_imports.py lists
// them at build time and the link fails when one is missing), so every global exists once.
// GTK stays out of this header; the program reaches the window through `Window` alone.
namespace quarnel::desktop {

struct WindowOptions {
  std::filesystem::path webview_dir;  // cookies, caches and local storage
  // Run once the page has finished loading (the smoke test uses it).
  std::function<void()> on_loaded;
  // 32 x 32 straight RGBA: the icon of windows that set none, and of the tray.
  std::span<const std::uint8_t> default_icon;
  // Where the tray icon's image file is put for the notification area to read.
  std::filesystem::path tray_icon_dir;
  // What a close would lose and what blocks a restart now; nothing and unknown when unset.
  std::function<data_root::CloseLosses()> losses_source;
  std::function<data_root::RestartBlock()> restart_block_source;
};

class Window : public app::CloseShell, public app::TrayShell, public app::WindowOps {
 public:
  ~Window() override = default;
  // Builds the window and starts loading the page.
  virtual Result<void> create() = 0;
  virtual void set_close_flow(app::CloseFlow* flow) = 0;
  virtual void set_tray(app::Tray* tray) = 0;
  // Runs the event loop until the application exits.
  virtual void run() = 0;
  // Gives the main window a square straight-RGBA icon; an error text on failure.
  virtual std::optional<std::string> set_icon(std::span<const std::uint8_t> rgba, int size) = 0;
};

// Raised whenever `WindowModule` or `Window` changes.
inline constexpr std::uint32_t kWindowModuleVersion = 1;

// What the module's entry point answers.
struct WindowModule {
  std::uint32_t version;
  const char* program_version;  // the build::kVersion of the build the module came from
  // Initialises GTK; false without a display.
  bool (*init_toolkit)(int& argc, char**& argv);
  std::unique_ptr<Window> (*make_window)(ipc::Invoker& invoker, ipc::EventHub& hub,
                                         WindowOptions options);
  // The window's GTK clipboard.
  std::shared_ptr<platform::Clipboard> (*make_clipboard)();
};

inline constexpr const char* kWindowModuleFile = "quarnel-window.so";
inline constexpr const char* kWindowModuleEntry = "quarnel_window_module";

// Opens the module beside the running program's own file (/proc/self/exe, so an installed copy
// finds its own) and checks that it belongs to this build: its table, or why it cannot be used.
// The module stays loaded for the life of the process.
tl::expected<const WindowModule*, std::string> load_window_module();

}  // namespace quarnel::desktop

// The module's entry point.
extern "C" const quarnel::desktop::WindowModule* quarnel_window_module();
