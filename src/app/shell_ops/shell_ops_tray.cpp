#include <fmt/format.h>

#include <algorithm>
#include <iterator>

#include "app/shell_ops/shell_ops.hpp"
#include "app/shell_ops/shell_ops_args.hpp"
#include "app/close/tray.hpp"

// The tray area: the page's own tray icons, kept clear of the application's.
namespace quarnel::app {

using namespace shell_args;

std::optional<std::string> ShellOps::tray_options(TrayIcon& tray, const util::Json& options) {
  auto optional_rid = [&](const char* name, std::optional<std::uint32_t>& slot,
                          bool menu) -> std::optional<std::string> {
    const auto it = options.find(name);
    if (it == options.end()) return std::nullopt;
    if (it->is_null()) {
      slot.reset();
      return std::nullopt;
    }
    // An image by its id; a menu as [id, kind].
    const auto rid = count_of(menu && it->is_array() && !it->empty() ? (*it)[0] : *it);
    const auto found = rid ? resources_.find(static_cast<std::uint32_t>(*rid)) : resources_.end();
    const bool fits =
        found != resources_.end() && (menu ? std::holds_alternative<MenuItem>(found->second)
                                           : std::holds_alternative<RgbaImage>(found->second));
    if (!fits) return "resource not found";
    slot = static_cast<std::uint32_t>(*rid);
    return std::nullopt;
  };
  if (auto failed = optional_rid("icon", tray.icon, false)) return failed;
  if (auto failed = optional_rid("menu", tray.menu, true)) return failed;
  if (options.contains("tooltip")) tray.tooltip = text_arg(options, "tooltip");
  if (options.contains("title")) tray.title = text_arg(options, "title");
  if (auto visible = bool_arg(options, "visible")) tray.visible = *visible;
  if (options.contains("tempDirPath") || options.contains("path")) {
    const std::string dir = text_arg(options, options.contains("path") ? "path" : "tempDirPath");
    tray.temp_dir = dir.empty() ? std::nullopt : std::optional(dir);
  }
  for (const char* name : {"iconAsTemplate", "asTemplate"}) {
    if (auto on = bool_arg(options, name)) tray.icon_as_template = *on;
  }
  for (const char* name : {"menuOnLeftClick", "showMenuOnLeftClick", "onLeft"}) {
    if (auto on = bool_arg(options, name)) tray.menu_on_left_click = *on;
  }
  return std::nullopt;
}

std::optional<std::string> ShellOps::show(std::uint32_t rid) {
  const auto& tray = std::get<TrayIcon>(resources_.at(rid));
  PageTray shown{tray.id, std::nullopt, std::nullopt, tray.tooltip, tray.title, tray.visible, {}};
  if (tray.icon) shown.icon = *image(*tray.icon);
  if (tray.menu && resources_.contains(*tray.menu)) {
    shown.menu = resolve(*tray.menu);
    shown.chosen = [this, menu = *tray.menu](const std::string& id) { clicked(menu, id); };
  }
  return shell_.show_tray(shown);
}

std::optional<PluginAnswer> ShellOps::tray_op(std::string_view op, const util::Json& args) {
  auto find_id = [this](const std::string& id) -> std::optional<std::uint32_t> {
    for (const auto& [rid, resource] : resources_) {
      const auto* tray = std::get_if<TrayIcon>(&resource);
      if (tray && tray->id == id) return rid;
    }
    return std::nullopt;
  };
  if (op == "new") {
    const util::Json& options = plugin_options(args);
    TrayIcon tray;
    tray.id = text_arg(options, "id");
    if (tray.id.empty()) tray.id = fmt::format("quarnel-page-tray-{}", next_item_id_++);
    // The application's own icon keeps its id; the page cannot take it over or remove it.
    if (tray.id == kTrayIconId) return PluginAnswer::fail("the tray id " + tray.id + " is taken");
    if (find_id(tray.id)) return PluginAnswer::fail("the tray id " + tray.id + " is taken");
    if (auto failed = tray_options(tray, options)) return PluginAnswer::fail(*failed);
    const std::string id = tray.id;
    const std::uint32_t rid = add(std::move(tray));
    if (auto failed = show(rid)) {
      resources_.erase(rid);
      return PluginAnswer::fail(*failed);
    }
    return PluginAnswer{true, util::Json::array({rid, id})};
  }
  if (op == "get_by_id") {
    const auto rid = find_id(text_arg(args, "id"));
    return PluginAnswer{true, rid ? util::Json(*rid) : util::Json(nullptr)};
  }
  if (op == "remove_by_id") {
    const std::string id = text_arg(args, "id");
    if (const auto rid = find_id(id)) {
      shell_.remove_tray(id);
      resources_.erase(*rid);
    }
    return PluginAnswer{};
  }

  // Each setter names its one member the way the options do.
  static constexpr std::pair<std::string_view, const char*> kSetters[] = {
      {"set_icon", "icon"},
      {"set_menu", "menu"},
      {"set_tooltip", "tooltip"},
      {"set_title", "title"},
      {"set_visible", "visible"},
      {"set_temp_dir_path", "path"},
      {"set_icon_as_template", "asTemplate"},
      {"set_show_menu_on_left_click", "onLeft"},
  };
  util::Json options = util::Json::object();
  if (op == "set_icon_with_as_template") {
    options["icon"] = args.value("icon", util::Json(nullptr));
    options["asTemplate"] = args.value("asTemplate", util::Json(false));
  } else {
    const auto setter = std::find_if(std::begin(kSetters), std::end(kSetters),
                                     [op](const auto& s) { return s.first == op; });
    if (setter == std::end(kSetters)) return std::nullopt;
    options[setter->second] = args.value(setter->second, util::Json(nullptr));
  }
  const auto rid = rid_arg(args);
  const auto it = rid ? resources_.find(*rid) : resources_.end();
  auto* tray = it == resources_.end() ? nullptr : std::get_if<TrayIcon>(&it->second);
  if (!tray) return PluginAnswer::fail("resource not found");
  TrayIcon changed = *tray;
  if (auto failed = tray_options(changed, options)) return PluginAnswer::fail(*failed);
  *tray = std::move(changed);
  if (auto failed = show(*rid)) return PluginAnswer::fail(*failed);
  return PluginAnswer{};
}

}  // namespace quarnel::app
