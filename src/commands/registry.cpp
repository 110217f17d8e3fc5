#include "commands/registry.hpp"

#include "commands/data_location.hpp"
#include "commands/greet.hpp"
#include "commands/instances.hpp"
#include "commands/integrity.hpp"
#include "commands/java.hpp"
#include "commands/journal.hpp"
#include "commands/settings.hpp"
#include "commands/shell.hpp"
#include "commands/versions.hpp"

namespace quarnel::commands {

void register_all(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&greet>("greet", ipc::Mode::Sync, {"name"}, ""));
  register_version_commands(registry);
  register_featured_server_command(registry);
  register_log_retention_command(registry);
  register_journal_commands(registry);
  register_loader_commands(registry);
  register_instance_commands(registry);
  register_java_commands(registry);
  register_integrity_commands(registry);
  register_running_instances_command(registry);
  register_window_commands(registry);
  register_tray_commands(registry);
  register_close_commands(registry);
  register_settings_commands(registry);
  register_data_location_commands(registry);
  register_intent_commands(registry);
  register_shortcut_commands(registry);
  register_ui_report_commands(registry);
  register_restart_commands(registry);
}

}  // namespace quarnel::commands
