/*
 * Declares the command handlers of the application shell next to the functions that register them.
 * Handlers are free functions that take the App first when they need its state, and start-up code
 * makes them reachable by passing one registry to the register functions. Those returning Result
 * can report a failure to the caller; the void ones can't.
 */
#pragma once

#include <optional>
#include <string>

#include "app/close/close_flow.hpp"
#include "app/intents/intent.hpp"
#include "app/integration/shortcut.hpp"
#include "app/close/tray.hpp"
#include "app/about/ui_report.hpp"
#include "app/window/window_modes.hpp"
#include "core/app.hpp"
#include "core/featured_server.hpp"
#include "ipc/dispatcher.hpp"

// Commands of the application shell: the featured server, launch intents and UI reports.
namespace quarnel::app {

core::FeaturedServer featured_server();
std::optional<app::LaunchIntent> take_pending_intent(core::App& app);
void log_ui_error(app::UiErrorLevel level, std::string signature, std::string tag,
                  std::string message, std::optional<std::string> stack);

bool app_close_ask_shown(core::App& app, std::uint32_t generation);
// The monostate stands for "nothing" on success. The call returns only after the close flow has
// given its outcome.
Result<std::monostate> app_confirm_close(core::App& app, std::uint32_t generation,
                                         data_root::CloseLosses shown);
void app_cancel_close(core::App& app, std::uint32_t generation);
void close_set_labels(core::App& app, app::CloseLabels labels);

bool shortcut_supported();
// The string is the created file's full path.
Result<std::string> shortcut_create(core::App& app, app::ShortcutTarget target, std::string label);
std::string shortcut_default_name(std::string instance_name, app::ShortcutTarget target);

void register_shortcut_commands(ipc::CommandRegistry& registry);
Result<std::monostate> window_set_compact(core::App& app, bool compact,
                                          std::optional<double> content_height);
Result<std::monostate> window_set_expanded_floor(core::App& app, double height, bool hug);
void register_window_commands(ipc::CommandRegistry& registry);
// Affects the next icon built, not one already on screen.
void tray_set_labels(core::App& app, app::TrayLabels labels);
void register_tray_commands(ipc::CommandRegistry& registry);
void register_close_commands(ipc::CommandRegistry& registry);
void register_featured_server_command(ipc::CommandRegistry& registry);
void register_intent_commands(ipc::CommandRegistry& registry);
void register_ui_report_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::app
