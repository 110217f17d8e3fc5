/*
 * Decides what a web page shown in the window may do: which shell operations it may call, whether
 * its messages are accepted and where its navigations lead. Plugin keys are split into area and
 * operation and looked up in one constant table, which also yields the list of granted keys.
 * Messages and navigations share one origin test, and a link that leaves the application must also
 * match a short list of URL patterns. No function keeps state, so they can be called in any order.
 */
#include "app/shell_ops/permissions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace quarnel::app {
namespace {

struct Area {
  std::string_view name;
  // Exactly one space must separate the names, also where adjacent literals join. A missing space
  // fuses two names into one, and a doubled space adds an empty name that a key without an
  // operation would match.
  std::string_view operations;  // space-separated
};

// The granted operations, by area (104 in all); nothing else is granted.
constexpr std::array<Area, 12> kGrants{{
    {"app",
     "bundle_type identifier name register_listener remove_listener "
     "supports_multiple_windows version shell_version"},
    {"clipboard-manager", "write_image"},
    {"dialog", "message open save"},
    {"event", "emit emit_to listen unlisten"},
    {"image", "from_bytes from_path new rgba size"},
    {"menu",
     "append create_default get insert is_checked is_enabled items new popup prepend "
     "remove remove_at set_accelerator set_as_app_menu set_as_help_menu_for_nsapp "
     "set_as_window_menu set_as_windows_menu_for_nsapp set_checked set_enabled set_icon "
     "set_text text"},
    {"opener", "open_url reveal_item_in_dir"},
    {"path", "basename dirname extname is_absolute join normalize resolve resolve_directory"},
    {"resources", "close"},
    {"tray",
     "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template "
     "set_menu set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip "
     "set_visible"},
    {"webview", "get_all_webviews internal_toggle_devtools webview_position webview_size"},
    {"window",
     "activity_name available_monitors current_monitor cursor_position get_all_windows "
     "inner_position inner_size internal_toggle_maximize is_always_on_top is_closable "
     "is_decorated is_enabled is_focused is_fullscreen is_maximizable is_maximized "
     "is_minimizable is_minimized is_resizable is_visible monitor_from_point "
     "outer_position outer_size primary_monitor scale_factor scene_identifier theme "
     "title close maximize minimize start_dragging toggle_maximize unmaximize"},
}};

// Calls `f` with each space-separated operation until it answers true.
template <class F>
bool any_operation(std::string_view operations, F f) {
  while (!operations.empty()) {
    const std::size_t space = operations.find(' ');
    // With no space left, find gives npos and substr takes the whole remainder, so the last name
    // is visited too.
    if (f(operations.substr(0, space))) return true;
    if (space == std::string_view::npos) break;
    operations.remove_prefix(space + 1);
  }
  return false;
}

// Compares whole names, so "icon" is not granted by "set_icon".
bool listed(std::string_view operations, std::string_view op) {
  return any_operation(operations, [op](std::string_view o) { return o == op; });
}

// '*' matches any run of characters, '/' included; the pattern covers the whole text.
bool wildcard(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return text.empty();
  if (pattern.front() == '*') {
    // Tries the shortest run first. The bound includes text.size() so that '*' can take everything
    // left: "tel:*" on "tel:+1" fails with "+1" and then "1" left over, and succeeds once nothing
    // is left.
    for (std::size_t i = 0; i <= text.size(); ++i)
      if (wildcard(pattern.substr(1), text.substr(i))) return true;
    return false;
  }
  // The emptiness test must come first, because front() on an empty view is undefined.
  return !text.empty() && pattern.front() == text.front() &&
         wildcard(pattern.substr(1), text.substr(1));
}

}  // namespace

std::optional<std::string> refuse_plugin_command(std::string_view key, std::string_view window,
                                                 bool from_app_origin) {
  // The min keeps substr from throwing on a key shorter than the prefix; the area is then empty
  // and is reported as not found.
  std::string_view rest = key.substr(std::min(key.size(), kPluginPrefix.size()));
  const std::size_t bar = rest.find('|');
  const std::string_view area = rest.substr(0, bar);
  // "plugin:window" has no bar, so the area is "window" and the operation is empty. No grant
  // matches that, and the refusal is the ACL text.
  const std::string_view op = bar == std::string_view::npos ? "" : rest.substr(bar + 1);
  const auto it =
      std::find_if(kGrants.begin(), kGrants.end(), [&](const Area& a) { return a.name == area; });
  if (it == kGrants.end()) return fmt::format("plugin {} not found", area);
  if (window != "main" || !from_app_origin || !listed(it->operations, op)) {
    return fmt::format("Command {} not allowed by ACL", key);
  }
  return std::nullopt;
}

std::vector<std::string> granted_commands() {
  std::vector<std::string> keys;
  for (const Area& area : kGrants) {
    any_operation(area.operations, [&](std::string_view op) {
      keys.push_back(fmt::format("{}{}|{}", kPluginPrefix, area.name, op));
      // Answering false keeps the walk going, so the area's remaining operations are listed too.
      return false;
    });
  }
  return keys;
}

bool opener_url_allowed(std::string_view url) {
  for (std::string_view pattern : {"mailto:*", "tel:*", "http://*", "https://*"}) {
    if (wildcard(pattern, url)) return true;
  }
  return false;
}

bool page_origin_is_ours(std::string_view uri) {
  constexpr std::string_view kOrigin = "quarnel://localhost";
  if (!uri.starts_with(kOrigin)) return false;
  // "quarnel://localhost.example" or "quarnel://localhost:1" name another origin.
  const std::string_view rest = uri.substr(kOrigin.size());
  // Only a path, query or fragment may follow, since each of these ends the host part.
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::optional<std::string> refuse_page_message(std::string_view page_uri, std::string_view key,
                                               std::string_view expected_key) {
  if (!page_origin_is_ours(page_uri)) {
    return "refused: the page is not the application's own";
  }
  // Without the emptiness test, an empty key would equal an expected key that is not set yet.
  if (expected_key.empty() || key != expected_key) {
    return "refused: the message does not carry the window's key";
  }
  return std::nullopt;
}

Navigation judge_navigation(std::string_view uri, bool new_window, bool user_gesture) {
  // The own origin is settled first, so a page of ours asked for in a new window is dropped even
  // after a user gesture.
  if (page_origin_is_ours(uri)) return new_window ? Navigation::Drop : Navigation::Load;
  if (user_gesture && opener_url_allowed(uri)) return Navigation::OpenOutside;
  return Navigation::Drop;
}

}  // namespace quarnel::app
