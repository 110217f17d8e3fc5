#include <algorithm>

#include "app/shell_ops/shell_ops.hpp"
#include "app/shell_ops/shell_ops_args.hpp"

// The window area: the window's state, its monitors and the pointer; and the web view in it.
namespace quarnel::app {

using namespace shell_args;

namespace {

util::Json monitor_json(const MonitorInfo& m) {
  util::Json out;
  out["name"] = m.name ? util::Json(*m.name) : util::Json(nullptr);
  out["size"] = size(m.area.width, m.area.height);
  out["position"] = position(m.area.x, m.area.y);
  out["workArea"] = {{"position", position(m.work_area.x, m.work_area.y)},
                     {"size", size(m.work_area.width, m.work_area.height)}};
  out["scaleFactor"] = m.scale;
  return out;
}

util::Json monitor_or_null(const std::vector<MonitorInfo>& all, auto&& pick) {
  const auto it = std::find_if(all.begin(), all.end(), pick);
  return it == all.end() ? util::Json(nullptr) : monitor_json(*it);
}

}  // namespace

std::optional<PluginAnswer> ShellOps::window_op(std::string_view op, const util::Json& args) {
  // There is one window; an operation addressed to another finds none.
  if (const auto label = args.find("label");
      label != args.end() && label->is_string() && label->get<std::string>() != "main") {
    return PluginAnswer::fail("window not found");
  }
  if (op == "get_all_windows") return PluginAnswer{true, util::Json::array({"main"})};
  if (op == "activity_name") return PluginAnswer::fail("activity_name is only known on Android");
  if (op == "scene_identifier") return PluginAnswer::fail("scene_identifier is only known on iOS");
  if (op == "cursor_position") {
    const auto [x, y] = shell_.cursor_position();
    return PluginAnswer{true, position(x, y)};
  }
  if (op.ends_with("monitors") || op.ends_with("monitor") || op == "monitor_from_point") {
    const auto all = shell_.monitors();
    if (op == "available_monitors") {
      util::Json list = util::Json::array();
      for (const auto& m : all) list.push_back(monitor_json(m));
      return PluginAnswer{true, list};
    }
    if (op == "primary_monitor") {
      return PluginAnswer{true, monitor_or_null(all, [](const auto& m) { return m.primary; })};
    }
    if (op == "monitor_from_point") {
      const double x = number_arg(args, "x"), y = number_arg(args, "y");
      return PluginAnswer{true, monitor_or_null(all, [&](const MonitorInfo& m) {
                            return m.area.contains(static_cast<std::int32_t>(x),
                                                   static_cast<std::int32_t>(y));
                          })};
    }
    if (op == "current_monitor") {
      // The monitor under the window's centre; the primary one when it is off every screen.
      const Rect w = shell_.window_state().outer;
      util::Json found = monitor_or_null(all, [&](const MonitorInfo& m) {
        return m.area.contains(w.x + w.width / 2, w.y + w.height / 2);
      });
      if (found.is_null()) found = monitor_or_null(all, [](const auto& m) { return m.primary; });
      return PluginAnswer{true, found};
    }
    return std::nullopt;
  }
  const WindowState s = shell_.window_state();
  util::Json value;
  if (op == "inner_position")
    value = position(s.inner.x, s.inner.y);
  else if (op == "outer_position")
    value = position(s.outer.x, s.outer.y);
  else if (op == "inner_size")
    value = size(s.inner.width, s.inner.height);
  else if (op == "outer_size")
    value = size(s.outer.width, s.outer.height);
  else if (op == "scale_factor")
    value = s.scale;
  else if (op == "title")
    value = s.title;
  else if (op == "theme")
    value = s.theme ? util::Json(*s.theme) : util::Json(nullptr);
  else if (op == "is_maximized")
    value = s.maximized;
  else if (op == "is_minimized")
    value = s.minimized;
  else if (op == "is_visible")
    value = s.visible;
  else if (op == "is_focused")
    value = s.focused;
  else if (op == "is_fullscreen")
    value = s.fullscreen;
  else if (op == "is_decorated")
    value = s.decorated;
  else if (op == "is_resizable")
    value = s.resizable;
  else if (op == "is_maximizable")
    value = s.maximizable;
  else if (op == "is_always_on_top")
    value = s.always_on_top;
  // The window can always be closed, minimised and used.
  else if (op == "is_closable" || op == "is_minimizable" || op == "is_enabled")
    value = true;
  else
    return std::nullopt;
  return PluginAnswer{true, value};
}

std::optional<PluginAnswer> ShellOps::webview_op(std::string_view op, const util::Json& args) {
  if (const auto label = args.find("label");
      label != args.end() && label->is_string() && label->get<std::string>() != "main") {
    return PluginAnswer::fail("webview not found");
  }
  if (op == "get_all_webviews") {
    return PluginAnswer{true, util::Json::array({{{"label", "main"}, {"windowLabel", "main"}}})};
  }
  // The web view fills the window's client area.
  if (op == "webview_position") return PluginAnswer{true, position(0, 0)};
  if (op == "webview_size") {
    const Rect inner = shell_.window_state().inner;
    return PluginAnswer{true, size(inner.width, inner.height)};
  }
  if (op == "internal_toggle_devtools") {
    if (auto failed = shell_.toggle_devtools()) return PluginAnswer::fail(*failed);
    return PluginAnswer{};
  }
  return std::nullopt;
}

}  // namespace quarnel::app
