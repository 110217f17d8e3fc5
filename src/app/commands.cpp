/*
 * Implements the application shell's commands as thin handlers and registers them with the
 * dispatcher. Handlers for closing, the tray and window modes fetch their object from shell(app)
 * and forward the call; when that pointer is null they do nothing and answer false, an empty
 * success or nothing at all. The shortcut, intent and log handlers gather what the called function
 * needs, such as folders or the report budget. Each register function ties handlers to their
 * command name, mode, parameter names and description.
 */
#include "app/commands.hpp"

#include <future>

#include "app/shell.hpp"
#include "platform/current_exe.hpp"

namespace quarnel::app {

namespace {

// A result without a value, as the command layer sends "nothing".
Result<std::monostate> as_nothing(Result<void> outcome) {
  // The two Result types differ in their value, so the error has to be moved into a new one.
  if (!outcome) return error::fail(std::move(outcome.error()));
  return std::monostate{};
}

}  // namespace

core::FeaturedServer featured_server() {
  // A build without the option answers an empty address, which the page takes as no server.
  return core::featured_server().value_or(core::FeaturedServer{"Quarnel", ""});
}

// The intent leaves its slot before it is resolved, so a second call finds nothing even if the
// first caller drops the answer. An empty slot returns early, because resolving needs an intent to
// work on.
std::optional<app::LaunchIntent> take_pending_intent(core::App& app) {
  auto intent = shell(app).pending_intent.take();
  if (!intent) return intent;
  return app::resolve_instance_ref(std::move(*intent), app.data_root().instances_dir());
}

void log_ui_error(app::UiErrorLevel level, std::string signature, std::string tag,
                  std::string message, std::optional<std::string> stack) {
  // The budget comes from ui_report_budget() on each call; this handler keeps no count of its own.
  app::log_ui_report(app::ui_report_budget(), level, signature, tag, message, stack);
}

// Without a close flow the answer is false, which tells the front end to close its dialog.
bool app_close_ask_shown(core::App& app, std::uint32_t generation) {
  CloseFlow* flow = shell(app).close_flow;
  return flow && flow->ask_shown(generation);
}

// Turns the flow's callback into a plain return value: the calling thread waits on a promise until
// confirm reports its outcome.
Result<std::monostate> app_confirm_close(core::App& app, std::uint32_t generation,
                                         data_root::CloseLosses shown) {
  app::CloseFlow* flow = shell(app).close_flow;
  // With no close flow this reports success, though nothing was asked to exit.
  if (!flow) return std::monostate{};
  std::promise<Result<void>> outcome;
  // The callback holds a reference to the local promise, so this function must not return before
  // it has run; get() below ensures that. It has to be called exactly once: without a call the
  // wait never ends, and a second set_value throws.
  flow->confirm(generation, shown, [&outcome](Result<void> r) { outcome.set_value(std::move(r)); });
  return as_nothing(outcome.get_future().get());
}

// Returns nothing, so the caller can't tell a cancelled question from a missing flow.
void app_cancel_close(core::App& app, std::uint32_t generation) {
  if (CloseFlow* flow = shell(app).close_flow) flow->cancel(generation);
}

// Labels sent while there is no close flow are dropped, not kept for later.
void close_set_labels(core::App& app, app::CloseLabels labels) {
  if (CloseFlow* flow = shell(app).close_flow) flow->set_labels(std::move(labels));
}

bool shortcut_supported() { return true; }

// Looks up the two paths a shortcut needs and leaves the rest to create_shortcut.
Result<std::string> shortcut_create(core::App& app, app::ShortcutTarget target, std::string label) {
  // Starts out as the failure and is overwritten when a desktop folder is found, so a missing
  // folder travels on as an ordinary error.
  Result<std::filesystem::path> desktop =
      error::fail(error::variants::Io{.path = "<desktop_dir>", .details = "no home folder"});
  if (auto dir = app::desktop_dir()) desktop = std::move(*dir);
  std::error_code ec;
  Result<std::filesystem::path> exe = platform::current_exe(ec);
  // The error code decides: once it is set, whatever path current_exe returned is replaced by an
  // Io error.
  if (ec) exe = error::fail(error::variants::Io{.path = "<current_exe>", .details = ec.message()});
  // Both paths go in as Results, unchecked here, so create_shortcut is where a missing desktop or
  // program path gets handled.
  return app::create_shortcut(app, target, label, desktop, exe);
}

std::string shortcut_default_name(std::string instance_name, app::ShortcutTarget target) {
  return app::default_shortcut_label(instance_name, target);
}

void register_shortcut_commands(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&shortcut_supported>(
      "shortcut_supported", ipc::Mode::Sync,
      " Whether this system supports desktop shortcuts. The front end hides its entry point when\n"
      " false rather than offer a button that can only fail."));
  // The names in braces follow the handler's parameters in order, app included. Change them
  // together with the signature.
  registry.add(ipc::def_command<&shortcut_create>(
      "shortcut_create", ipc::Mode::Sync, {"app", "target", "label"},
      " Creates a desktop shortcut that starts the launcher straight into `target`; returns the\n"
      " created file's full path."));
  registry.add(ipc::def_command<&shortcut_default_name>(
      "shortcut_default_name", ipc::Mode::Sync, {"instance_name", "target"},
      " The default shortcut name for `target`, the same stem `shortcut_create` makes from it."));
}

// An absent content_height is passed on as absent; no default is chosen here.
Result<std::monostate> window_set_compact(core::App& app, bool compact,
                                          std::optional<double> content_height) {
  WindowModes* modes = shell(app).window_modes;
  if (!modes) return std::monostate{};
  return as_nothing(modes->set_compact(compact, content_height));
}

Result<std::monostate> window_set_expanded_floor(core::App& app, double height, bool hug) {
  WindowModes* modes = shell(app).window_modes;
  if (!modes) return std::monostate{};
  return as_nothing(modes->set_expanded_floor(height, hug));
}

void register_window_commands(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&window_set_compact>(
      "window_set_compact", ipc::Mode::Async, {"app", "compact", "content_height"},
      " Resize the main window between the full launcher and the compact launch-pad strip. Pure\n"
      " window-layer op; persisting the choice is the caller's job (the frontend writes\n"
      " GeneralSettings.compact_mode)."));
  registry.add(ipc::def_command<&window_set_expanded_floor>(
      "window_set_expanded_floor", ipc::Mode::Async, {"app", "height", "hug"},
      " Apply (and arm) the expanded window's min-height floor — the measured sidebar content\n"
      " height. `hug` is true only for the one-shot startup application (resize to the content\n"
      " height); later content-change applications pass false (grow only when buttons would\n"
      " clip)."));
}

// Labels sent while there is no tray object are lost.
void tray_set_labels(core::App& app, app::TrayLabels labels) {
  if (Tray* tray = shell(app).tray) tray->set_labels(std::move(labels));
}

void register_tray_commands(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&tray_set_labels>(
      "tray_set_labels", ipc::Mode::Async, {"app", "labels"},
      " Stores the tray icon's texts in the interface language for the next time the icon is\n"
      " built; an icon on screen keeps its texts."));
}

// The close commands other than close_set_labels carry the generation of the question they answer,
// so a late reply can be told apart from one to the current question. app_confirm_close blocks the
// thread it runs on until the flow answers; weigh that before changing its mode.
void register_close_commands(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&close_set_labels>(
      "close_set_labels", ipc::Mode::Async, {"app", "labels"},
      " Stores the native close dialog's texts in the interface language; the front end sends\n"
      " them at start and after every change of language."));
  registry.add(ipc::def_command<&app_close_ask_shown>(
      "app_close_ask_shown", ipc::Mode::Async, {"app", "generation"},
      " The front end's close dialog for `generation` is on screen. False when that question\n"
      " was superseded, answered, or taken over by the native dialog: close the dialog then."));
  registry.add(ipc::def_command<&app_confirm_close>(
      "app_confirm_close", ipc::Mode::Async, {"app", "generation", "shown"},
      " The user confirmed closing with the losses `shown`. Exits, or raises a new question when\n"
      " something new started meanwhile. Fails with `data_relocation_in_progress` during a data\n"
      " move."));
  registry.add(ipc::def_command<&app_cancel_close>(
      "app_cancel_close", ipc::Mode::Async, {"app", "generation"},
      " The user kept the application open; the question of `generation` is over."));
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
  // log_ui_error takes no app, so its name list starts directly with the level.
  registry.add(ipc::def_command<&log_ui_error>("log_ui_error", ipc::Mode::Async,
                                               {"level", "signature", "tag", "message", "stack"},
                                               " Append one UI error report to `quarnel.log`."));
}

}  // namespace quarnel::app
