#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "commands/registry.hpp"
#include "commands/settings.hpp"
#include "data_root/data_root.hpp"
#include "data_root/recovery.hpp"
#include "data_root/resolve.hpp"
#include "data_root/uninstall.hpp"
#include "headless/headless_server.hpp"
#include "instances/gpu_follow_up.hpp"
#include "ipc/bindings.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/event_hub.hpp"
#include "ipc/events.hpp"
#include "platform/restart.hpp"
#include "quarnel/build_config.hpp"

namespace {

using namespace quarnel;

// Writes the front end's typed bindings to `path`; the program does nothing else.
int export_bindings(const char* path) {
  ipc::CommandRegistry registry;
  commands::register_all(registry);
  ipc::TypeCatalog catalog;
  const auto descs = registry.describe(catalog);
  std::vector<std::pair<std::string, ipc::TypeDesc>> events;
  for (auto& e : ipc::event_list(catalog)) events.emplace_back(e.name, std::move(e.payload));
  const std::string text = ipc::write_bindings(descs, events, catalog);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) {
    std::fprintf(stderr, "quarnel: cannot write %s\n", path);
    return 1;
  }
  return 0;
}

int run(bool headless) {
  (void)headless;  // the window comes with the desktop shell; until then every run serves headless
  // Until the launcher log exists, the start-up lines go to standard error.
  data_root::StartUp up = data_root::start_up();
  for (const auto& line : up.lines) std::fprintf(stderr, "%s\n", line.c_str());
  ipc::EventHub hub;
  ipc::EventRegistry::shared().install(ipc::payload_types());
  app::App application(up.root, hub);
  if (auto values = instances::gpu_values_path(up.root)) {
    commands::set_settings_follow_up(commands::gpu_settings_follow_up(
        up.root, std::make_shared<platform::FileGpuValueStore>(*values)));
  }
  ipc::CommandRegistry registry;
  commands::register_all(registry);
  ipc::CallContext context;
  context.app = &application;
  // Channel messages travel like events, under the channel's own name.
  context.channel_sink = [&hub](const std::string& id, util::OrderedJson message) {
    hub.emit(std::string(ipc::kChannelPrefix) + id, util::dump_compact(message));
  };
  int code = 0;
  {
    ipc::Dispatcher dispatcher(registry, context);
    code = headless::run_headless(dispatcher, hub, {});
  }
  if (auto line = data_root::remove_owned_session(up.root))
    std::fprintf(stderr, "%s\n", line->c_str());
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  platform::remember_command_line(argc, argv);
  if (auto code = data_root::run_uninstall_cleanup(argc, argv)) return *code;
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
    if (arg == "--headless") headless = true;
  }
  return run(headless);
}
