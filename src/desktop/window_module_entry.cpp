/*
 * Exports the one C symbol by which the program gets at the window code: a table of version marks
 * and factory functions.
 */
#include "desktop/desktop_window.hpp"
#include "desktop/gtk_clipboard.hpp"
#include "desktop/window_module.hpp"
#include "quarnel/build_config.hpp"

extern "C" __attribute__((visibility("default"))) const quarnel::desktop::WindowModule*
quarnel_window_module() {
  using namespace quarnel;
  // Filled by position, so the entries must keep the field order of `WindowModule`. Being static,
  // the table outlives the call.
  static const desktop::WindowModule table{
      desktop::kWindowModuleVersion,
      build::kVersion,
      &desktop::DesktopWindow::init_toolkit,
      [](ipc::Invoker& invoker, ipc::EventHub& hub,
         desktop::WindowOptions options) -> std::unique_ptr<desktop::Window> {
        return std::make_unique<desktop::DesktopWindow>(invoker, hub, std::move(options));
      },
      &desktop::make_gtk_clipboard,
  };
  return &table;
}
