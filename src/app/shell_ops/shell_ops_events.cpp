#include <algorithm>
#include <cctype>

#include "app/shell_ops/shell_ops.hpp"
#include "app/shell_ops/shell_ops_args.hpp"

// The event area: the page's own events, sent back to the page.
namespace quarnel::app {

using namespace shell_args;

namespace {

bool valid_event_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' ||
           c == '_';
  });
}

}  // namespace

std::optional<PluginAnswer> ShellOps::event_op(std::string_view op, const util::Json& args) {
  const std::string event = text_arg(args, "event");
  if (!valid_event_name(event)) {
    return PluginAnswer::fail(
        "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  }
  // Events reach the page through one function of its own, so listening needs no record here.
  if (op == "listen") return PluginAnswer{true, next_listener_++};
  if (op == "unlisten") return PluginAnswer{};
  const std::string payload = util::dump_compact(args.value("payload", util::Json(nullptr)));
  if (op == "emit") {
    shell_.emit(event, payload);
    return PluginAnswer{};
  }
  if (op == "emit_to") {
    // The target is a label, or {kind, label}; only "main" (or any) has a page to reach.
    const util::Json target = args.value("target", util::Json(nullptr));
    const bool main = (target.is_string() && target == "main") ||
                      (target.is_object() &&
                       (text_arg(target, "kind") == "Any" || text_arg(target, "label") == "main"));
    if (main) shell_.emit(event, payload);
    return PluginAnswer{};
  }
  return std::nullopt;
}

}  // namespace quarnel::app
