#pragma once

#include <optional>
#include <string>

#include "app/app.hpp"
#include "app/featured_server.hpp"
#include "app/intent.hpp"
#include "app/ui_report.hpp"
#include "ipc/dispatcher.hpp"

// Commands of the application shell: the featured server, launch intents and UI reports.
namespace quarnel::commands {

app::FeaturedServer featured_server();
std::optional<app::LaunchIntent> take_pending_intent(app::App& app);
void log_ui_error(app::UiErrorLevel level, std::string signature, std::string tag,
                  std::string message, std::optional<std::string> stack);

void register_featured_server_command(ipc::CommandRegistry& registry);
void register_intent_commands(ipc::CommandRegistry& registry);
void register_ui_report_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::commands
