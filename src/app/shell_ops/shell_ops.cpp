/*
 * Routes a page's shell operation to the handler of its area and keeps the table of resources that
 * pages refer to by number. Closing a resource is handled here because it applies to images, menus
 * and trays alike.
 */
#include "app/shell_ops/shell_ops.hpp"

#include "app/shell_ops/shell_ops_args.hpp"

// The dispatch to the operation areas and the resource table they share; each area's operations
// are in its own shell_ops_<area>.cpp.
namespace quarnel::app {

using namespace shell_args;

// Returns a reference into `args`, not a copy, so `args` must outlive the result.
const util::Json& plugin_options(const util::Json& args) {
  const auto it = args.find("options");
  return it != args.end() && it->is_object() ? *it : args;
}

std::optional<PluginAnswer> ShellOps::call(std::string_view key, const util::Json& args) {
  const std::size_t bar = key.find('|');
  const std::string_view area = key.substr(0, bar);
  const std::string_view op = bar == std::string_view::npos ? "" : key.substr(bar + 1);
  if (area == "window") return window_op(op, args);
  if (area == "path") return path_op(op, args);
  if (area == "image") return image_op(op, args);
  if (area == "menu") return menu_op(op, args);
  if (area == "event") return event_op(op, args);
  if (area == "app") return app_op(op, args);
  if (area == "webview") return webview_op(op, args);
  if (area == "tray") return tray_op(op, args);
  if (area == "resources" && op == "close") {
    const auto rid = rid_arg(args);
    // A missing id and an unknown one both end at end(), so closing the same resource twice fails
    // the second time.
    const auto it = rid ? resources_.find(*rid) : resources_.end();
    if (it == resources_.end()) return PluginAnswer::fail("resource not found");
    // A closed tray icon leaves the screen too.
    if (const auto* tray = std::get_if<TrayIcon>(&it->second)) shell_.remove_tray(tray->id);
    // Erased last, because `tray` points into this entry.
    resources_.erase(it);
    return PluginAnswer{};
  }
  return std::nullopt;
}

// Null also when the id names a menu or tray; the pointer is valid until that entry is erased.
const RgbaImage* ShellOps::image(std::uint32_t rid) const {
  const auto it = resources_.find(rid);
  return it == resources_.end() ? nullptr : std::get_if<RgbaImage>(&it->second);
}

std::uint32_t ShellOps::add(Resource resource) {
  const std::uint32_t rid = next_rid_++;
  resources_.emplace(rid, std::move(resource));
  return rid;
}

}  // namespace quarnel::app
