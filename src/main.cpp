#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include "accounts/microsoft/signin.hpp"
#include "app/lifecycle/app_context.hpp"
#include "app/integration/app_icon.hpp"
#include "app/lifecycle/exit.hpp"
#include "app/window/game_window_action.hpp"
#include "app/intents/intent.hpp"
#include "app/shell.hpp"
#include "app/intents/single_instance.hpp"
#include "app/lifecycle/startup.hpp"
#include "commands/events.hpp"
#include "commands/registry.hpp"
#include "core/app.hpp"
#include "data_root/blockers/blockers.hpp"
#include "data_root/data_root.hpp"
#include "data_root/location/resolve.hpp"
#include "data_root/cleanup/uninstall.hpp"
#include "desktop/window_module.hpp"
#include "diag/diag.hpp"
#include "forge/install.hpp"
#include "settings_sync/engine/hooks.hpp"
#include "frontend/asset_server.hpp"
#include "headless/headless_server.hpp"
#include "instances/settings/gpu_follow_up.hpp"
#include "instances/settings/settings_commands.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/event_hub.hpp"
#include "ipc/events.hpp"
#include "launch/console_xml.hpp"
#include "mods/catalogues/key_store.hpp"
#include "platform/clipboard.hpp"
#include "platform/credential_store.hpp"
#include "platform/restart.hpp"
#include "quarnel/build_config.hpp"
#include "update/install.hpp"

namespace {

using namespace quarnel;

// Writes the front end's typed bindings to `path`; the program does nothing else.
int export_bindings(const char* path) {
  const std::string text = commands::bindings_text();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) {
    std::fprintf(stderr, "quarnel: cannot write %s\n", path);
    return 1;
  }
  return 0;
}

// The headless server's files come from the same asset server as the window's.
headless::AssetHook embedded_asset_hook() {
  return [](std::string_view path) -> std::optional<headless::Asset> {
    frontend::AssetResponse served = frontend::serve_asset(frontend::embedded_assets(), path, "");
    headless::Asset asset;
    asset.status = served.status;
    asset.body = std::move(served.body);
    for (auto& [name, value] : served.headers) {
      if (name == "Content-Type") {
        asset.content_type = std::move(value);
      } else {
        asset.headers.emplace_back(std::move(name), std::move(value));
      }
    }
    return asset;
  };
}

// The application's life, in the order start-up needs its pieces.
int run(bool headless, int argc, char** argv) {
  // The compiled-in context, built on a thread with a large stack.
  const app::AppContext context = app::build_context_on_start_thread();
  // The uninstaller's clean-up mode runs instead of the application and ends the process; it
  // removes the saved sign-ins and other secrets from the credential store too.
  if (auto code = data_root::run_uninstall_cleanup(argc, argv, &platform::delete_secret))
    return *code;

  ipc::CommandRegistry registry;
  commands::register_all(registry);
  // The version installer reaches Forge and NeoForge through its hooks.
  forge::install_forge_hooks();
  // Launches, exits, saved-server edits and new instances reach settings sync through its hooks.
  settings_sync::install_settings_sync();
  // Dependency resolution reads jars with the descriptor reader.
  const std::vector<std::string> args(argv, argv + argc);
  const std::optional<app::LaunchIntent> intent = app::parse_launch_intent(args);
  // An in-app update starts the new copy with this run's own arguments.
  std::vector<std::string> own_args;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--after-update") {
      ++i;
      continue;
    }
    own_args.push_back(args[i]);
  }
  update::set_exit_request([] { std::raise(SIGTERM); }, own_args);

  // The desktop copy runs once per user; a second start hands over its command line and ends.
  // Headless servers are independent of each other.
  std::optional<app::InstanceGuard> guard;
  std::string guard_problem;
  // The window and GTK come from their own module, opened only here (desktop/window_module.hpp).
  const desktop::WindowModule* window_module = nullptr;
  if (!headless) {
    guard.emplace(app::instance_socket_dir());
    switch (guard->start(args, guard_problem)) {
      case app::InstanceGuard::Role::HandedOver:
        return 0;
      case app::InstanceGuard::Role::Running:
        break;
      case app::InstanceGuard::Role::Alone:
        guard.reset();
        break;
    }
    auto loaded = desktop::load_window_module();
    if (!loaded) {
      std::fprintf(stderr, "quarnel: cannot load the window (%s); try --headless\n",
                   loaded.error().c_str());
      return 1;
    }
    window_module = *loaded;
    if (!window_module->init_toolkit(argc, argv)) {
      std::fprintf(stderr, "quarnel: no display to open the window on; try --headless\n");
      return 1;
    }
  }
  data_root::StartUp up = data_root::start_up();

  ipc::EventHub hub;
  core::App application(up.root, hub);
  if (intent) app::shell(application).pending_intent.store(*intent);
  if (auto values = instances::gpu_values_path(up.root)) {
    instances::set_settings_follow_up(instances::gpu_settings_follow_up(
        up.root, std::make_shared<platform::FileGpuValueStore>(*values)));
  }
  app::install_launch_window_hooks();
  ipc::CallContext call_context;
  call_context.app = &application;
  // Channel frames travel like events, under the channel's own name.
  call_context.channel_sink = [&hub](const std::string& id, util::OrderedJson frame) {
    hub.emit(std::string(ipc::kChannelPrefix) + id, util::dump_compact(frame));
  };
  int code = 0;
  {
    ipc::Dispatcher dispatcher(registry, call_context);
    std::unique_ptr<desktop::Window> window;
    std::optional<app::CloseFlow> close_flow;
    std::optional<app::Tray> tray;
    std::optional<app::WindowModes> window_modes;
    app::StartupHooks hooks;
    hooks.event_types = commands::event_payload_types();
    hooks.events = &hub;
    mods::use_curseforge_key_store();
    hooks.read_curseforge_key = [] { mods::curseforge_key(); };
    if (!headless) {
      window = window_module->make_window(
          dispatcher, hub,
          desktop::WindowOptions{
              up.root.webview_dir(), {}, context.default_window_icon, up.root.home() / "icons",
              [&up] { return data_root::current_close_losses(up.root); },
              [&up] { return data_root::current_restart_block(up.root); }});
      close_flow.emplace(*window);
      update::set_exit_request(
          [&window] { (void)window->post_ui([&window] { window->exit_app(); }); }, own_args);
      window->set_close_flow(&*close_flow);
      app::shell(application).close_flow = &*close_flow;
      tray.emplace(*window, *window, *close_flow);
      window->set_tray(&*tray);
      app::shell(application).tray = &*tray;
      window_modes.emplace(*window);
      app::shell(application).window_modes = &*window_modes;
      app::shell(application).ui_poster = [&window](std::function<void()> work) {
        return window->post_ui(std::move(work));
      };
      hooks.create_window = [&window] { return window->create(); };
      platform::set_clipboard(window_module->make_clipboard());
      hooks.set_window_icon = [&window] {
        return window->set_icon(app::window_icon(), app::kWindowIconSize);
      };
    }
    const auto started = app::run_startup(up, hooks);
    if (!started) {
      std::fprintf(stderr, "quarnel: start-up failed: %s\n", started.error().message().c_str());
      return 1;
    }
    // Background work nothing served waits for, once the program answers.
    const auto later = [&] {
      app::run_later_startup(up, hooks, *started);
      // Keep Microsoft sign-ins fresh for as long as the program runs.
      accounts::microsoft::start_background_refresh(up.root);
    };
    if (!headless && !guard) diag::write("[single-instance] " + guard_problem);
    if (guard) {
      guard->deliver_to([&](std::vector<std::string> forwarded) {
        app::on_second_instance(
            app::shell(application).pending_intent,
            [&window, &tray] {
              auto posted = window->post_ui([&tray] {
                if (auto restored = tray->restore_from_tray(); !restored) {
                  diag::write("[single-instance] failed to restore window: " +
                              restored.error().message());
                }
              });
              if (posted) diag::write("[single-instance] failed to restore window: " + *posted);
            },
            [&hub] { (void)app::emit_intent_pending(hub); }, forwarded);
      });
    }
    if (window) {
      later();
      window->run();
    } else {
      code = headless::run_headless(dispatcher, hub, embedded_asset_hook(), later);
    }
    app::on_exit_requested(up.root);
    guard.reset();  // its thread reaches the window and the application, which go next
    app::shell(application).close_flow = nullptr;
    app::shell(application).tray = nullptr;
    app::shell(application).window_modes = nullptr;
    app::shell(application).ui_poster = {};
  }
  app::on_final_exit(up.root);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // A game's XML console, decoded into its launch log by a process of its own that outlives the
  // launcher (launch/console_xml.hpp): nothing else runs, no data root, no log.
  if (argc == 2 && argv[1] == launch::kConsoleMode) return launch::run_console(0, 1);
  platform::remember_command_line(argc, argv);
  bool headless = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--version") {
      std::printf("quarnel %s\n", build::kVersion);
      return 0;
    }
    if (arg == "--export-bindings") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "quarnel: --export-bindings needs a file\n");
        return 2;
      }
      return export_bindings(argv[i + 1]);
    }
    if (arg == "--install") {
      std::optional<std::filesystem::path> prefix;
      if (i + 2 < argc && std::string_view(argv[i + 1]) == "--prefix") prefix = argv[i + 2];
      return update::install_from_unpacked(prefix);
    }
    // The copy that updated itself is still ending: let it go before the hand-over.
    if (arg == "--after-update" && i + 1 < argc) {
      update::wait_for_previous_copy(std::strtol(argv[i + 1], nullptr, 10));
      ++i;
      continue;
    }
    if (arg == "--headless") headless = true;
  }
  return run(headless, argc, argv);
}
