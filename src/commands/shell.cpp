/*
 * Implements the shell's front-end commands and adds them to a command registry. Each register
 * function binds a body to its wire name, mode, argument names and documentation, which also feed
 * the generated descriptions. The bodies stay thin: they read a build option, drain the app's
 * intent slot or hand a report to the logger.
 */
#include "commands/shell.hpp"

#include "quarnel/build_config.hpp"

namespace quarnel::commands {

app::FeaturedServer featured_server() {
  // The address is a build option; a build without one offers no server to ping.
  return {"Quarnel", build::kFeaturedServer};
}

std::optional<app::LaunchIntent> take_pending_intent(app::App& app) {
  auto intent = app.pending_intent().take();
  // With nothing pending the data root is never consulted.
  if (!intent) return intent;
  return app::resolve_instance_ref(std::move(*intent), app.data_root().instances_dir());
}

void log_ui_error(app::UiErrorLevel level, std::string signature, std::string tag,
                  std::string message, std::optional<std::string> stack) {
  // The budget is supplied here and not by the caller, so the front end has no say in it.
  app::log_ui_report(app::ui_report_budget(), level, signature, tag, message, stack);
}

void register_featured_server_command(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&featured_server>(
      "featured_server", ipc::Mode::Sync,
      " The featured server, pinned first in every instance's server list."));
}

void register_intent_commands(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&take_pending_intent>(
      "take_pending_intent", ipc::Mode::Sync, {"app"},
      " Drain the pending launch intent, if any. Called by the frontend once on mount (covers a\n"
      " cold start — the OS spawned us with a `quarnel://` URL or a shortcut's `--launch` in "
      "argv,\n"
      " whatever the webview load order) and again on every `intent-pending` event (covers a\n"
      " second launch whose argv the single-instance guard forwarded into the running process).\n"
      " Take-once, so a mount drain and an event drain that race cannot both act on the same\n"
      " intent."));
}

void register_ui_report_commands(ipc::CommandRegistry& registry) {
  // Names pair with parameters by position. Several neighbours are plain strings, so a swapped
  // pair would still compile.
  registry.add(ipc::def_command<&log_ui_error>("log_ui_error", ipc::Mode::Async,
                                               {"level", "signature", "tag", "message", "stack"},
                                               " Append one UI error report to `quarnel.log`."));
}

}  // namespace quarnel::commands
