// Argument decoding of commands with rich arguments, through the real command table and the
// dispatcher. The input is a command name, a line feed and the call's JSON arguments as the
// headless transport reads them. Only commands whose bodies stay on this machine and inside the
// scratch data root are called.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "commands/registry.hpp"
#include "core/app.hpp"
#include "ipc/event_hub.hpp"
#include "scratch.hpp"
#include "util/record_reader.hpp"

namespace {

using namespace quarnel;

constexpr std::string_view kCommands[] = {
    "app_settings_patch_general", "app_settings_mark_tour_completed",
    "instance_journal_read",      "instance_report_read",
    "instance_java_requirement",  "tray_set_labels",
    "close_set_labels",           "shortcut_default_name",
    "window_set_compact",         "window_set_expanded_floor",
    "server_raise_heap",          "server_lower_heap",
};

struct Harness {
  ipc::EventHub events;
  core::App app{data_root::DataRoot(fuzz::scratch_dir()), events};
  ipc::CommandRegistry registry;
  std::unique_ptr<ipc::Dispatcher> dispatcher;
  Harness() {
    commands::register_all(registry);
    ipc::CallContext context;
    context.app = &app;
    dispatcher = std::make_unique<ipc::Dispatcher>(registry, context, 1);
  }
};

Harness& harness() {
  static Harness* h = new Harness;  // its worker outlives any one input
  return *h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\n');
  if (cut == std::string_view::npos) return 0;
  const std::string_view name = input.substr(0, cut);
  bool allowed = false;
  for (const auto command : kCommands) allowed = allowed || command == name;
  if (!allowed) return 0;
  auto arguments = util::parse_record_text(input.substr(cut + 1), util::RepeatedKeys::KeepLast);
  if (!arguments) return 0;
  const auto answer = ipc::invoke_and_wait(*harness().dispatcher, name, arguments->root());
  if (answer.json.empty()) __builtin_trap();  // every answer is JSON text
  return 0;
}
