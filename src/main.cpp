#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "commands/registry.hpp"
#include "data_root/data_root.hpp"
#include "headless/headless_server.hpp"
#include "ipc/bindings.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/event_hub.hpp"
#include "ipc/events.hpp"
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
  auto root = data_root::open_default();
  if (!root) {
    std::fprintf(stderr, "quarnel: %s\n", root.error().message().c_str());
    return 1;
  }
  ipc::EventHub hub;
  ipc::EventRegistry::shared().install(ipc::payload_types());
  app::App application(std::move(*root), hub);
  ipc::CommandRegistry registry;
  commands::register_all(registry);
  ipc::CallContext context;
  context.app = &application;
  // Channel messages travel like events, under the channel's own name.
  context.channel_sink = [&hub](const std::string& id, util::OrderedJson message) {
    hub.emit(std::string(ipc::kChannelPrefix) + id, util::dump_compact(message));
  };
  ipc::Dispatcher dispatcher(registry, context);
  return headless::run_headless(dispatcher, hub, {});
}

}  // namespace

int main(int argc, char** argv) {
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
