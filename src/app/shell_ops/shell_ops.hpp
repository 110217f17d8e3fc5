#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "util/json.hpp"

// The window shell's own operations that need no toolkit logic of their own: window and
// monitor reads, paths, images, menus, events, application and web-view information. The
// toolkit is reached only through `PluginShell`, so all of this runs against a fake in tests.
// Each area's operations are in shell_ops_<area>.cpp.
namespace quarnel::app {

// Physical pixels.
struct Rect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool contains(std::int32_t px, std::int32_t py) const {
    return px >= x && py >= y && px < x + width && py < y + height;
  }
};

struct MonitorInfo {
  std::optional<std::string> name;
  Rect area;
  Rect work_area;
  double scale = 1;
  bool primary = false;
};

struct WindowState {
  std::string title;
  Rect outer;  // the frame on screen
  Rect inner;  // the client area
  double scale = 1;
  bool maximized = false;
  bool minimized = false;
  bool visible = false;
  bool focused = false;
  bool fullscreen = false;
  bool decorated = false;
  bool resizable = true;
  bool maximizable = true;
  bool always_on_top = false;
  std::optional<std::string> theme;  // "light" or "dark"; absent when the desktop does not say
};

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // row-major, 4 bytes a pixel
};

// A menu as the toolkit draws it: resources resolved, children in order.
struct MenuNode {
  std::string kind;  // "Menu", "Submenu", "MenuItem", "Check", "Icon" or "Predefined"
  std::string id;
  std::string text;
  std::string predefined;  // the predefined item's name ("Copy", "Separator", ...)
  bool enabled = true;
  bool checked = false;
  std::optional<std::string> accelerator;
  std::vector<MenuNode> items;
};

// A tray icon the page made, as the toolkit shows it.
struct PageTray {
  std::string id;
  std::optional<RgbaImage> icon;  // absent: the application's icon
  std::optional<MenuNode> menu;
  std::string tooltip;
  std::string title;
  bool visible = true;
  std::function<void(const std::string&)> chosen;  // a menu item's id
};

// What the toolkit provides; called on the UI thread.
class PluginShell {
 public:
  virtual ~PluginShell() = default;
  virtual WindowState window_state() = 0;
  virtual std::vector<MonitorInfo> monitors() = 0;
  virtual std::pair<std::int32_t, std::int32_t> cursor_position() = 0;
  // PNG, JPEG, ICO and the other formats the toolkit reads; absent when unreadable.
  virtual std::optional<RgbaImage> decode_image(std::span<const std::uint8_t> bytes) = 0;
  // Shows `menu` at `at` (window coordinates, logical) or at the pointer; a chosen item's id
  // goes to `chosen`.
  virtual void popup_menu(const MenuNode& menu, std::optional<std::pair<double, double>> at,
                          std::function<void(const std::string&)> chosen) = 0;
  virtual void emit(std::string_view event, std::string payload_json) = 0;
  // Shows the icon, or brings the one with its id up to date; the failure in words.
  virtual std::optional<std::string> show_tray(const PageTray& tray) = 0;
  virtual void remove_tray(const std::string& id) = 0;
  virtual std::optional<std::string> toggle_devtools() = 0;
  virtual std::string toolkit_version() = 0;
};

// The answer of one operation: the value, or the rejection text.
struct PluginAnswer {
  bool ok = true;
  util::Json value;
  static PluginAnswer fail(std::string text) { return {false, util::Json(std::move(text))}; }
};

// A dialog's settings: the `options` member where the page sends one, else the arguments.
const util::Json& plugin_options(const util::Json& args);

// The page's menus and images live here under numeric resource ids until it closes them.
class ShellOps {
 public:
  explicit ShellOps(PluginShell& shell) : shell_(shell) {}
  // `key` is "<area>|<operation>", already checked against the grants. Absent when the
  // operation is not one of these (the caller's own, or not built).
  std::optional<PluginAnswer> call(std::string_view key, const util::Json& args);

  // The image under `rid`, for operations of the caller that take one.
  const RgbaImage* image(std::uint32_t rid) const;

 private:
  struct MenuItem {
    MenuNode node;  // its own fields; `node.items` stays empty, children are `children`
    std::vector<std::uint32_t> children;
    std::optional<std::string> channel;  // where clicks go, "__CHANNEL__:<id>"
    std::optional<std::uint32_t> icon;
  };
  struct TrayIcon {
    std::string id;
    std::optional<std::uint32_t> icon;
    std::optional<std::uint32_t> menu;
    std::string tooltip;
    std::string title;
    bool visible = true;
    // Kept, but unused: icon files go only into the application's own folder.
    std::optional<std::string> temp_dir;
    bool icon_as_template = false;
    bool menu_on_left_click = true;
  };
  using Resource = std::variant<RgbaImage, MenuItem, TrayIcon>;

  std::optional<PluginAnswer> window_op(std::string_view op, const util::Json& args);
  std::optional<PluginAnswer> path_op(std::string_view op, const util::Json& args);
  std::optional<PluginAnswer> image_op(std::string_view op, const util::Json& args);
  std::optional<PluginAnswer> menu_op(std::string_view op, const util::Json& args);
  std::optional<PluginAnswer> event_op(std::string_view op, const util::Json& args);
  std::optional<PluginAnswer> app_op(std::string_view op, const util::Json& args);
  std::optional<PluginAnswer> webview_op(std::string_view op, const util::Json& args);
  std::optional<PluginAnswer> tray_op(std::string_view op, const util::Json& args);
  // Reads the options of a tray icon into `tray`; the failure in words.
  std::optional<std::string> tray_options(TrayIcon& tray, const util::Json& options);
  std::optional<std::string> show(std::uint32_t rid);

  std::uint32_t add(Resource resource);
  MenuItem* menu_item(const util::Json& args, const char* member = "rid");
  // Makes a menu item from `options`, or takes an existing one named by [rid, kind].
  std::optional<std::uint32_t> new_item(std::string kind, const util::Json& options,
                                        std::string* failure);
  std::optional<std::uint32_t> item_ref(const util::Json& ref, std::string* failure);
  MenuNode resolve(std::uint32_t rid, int depth = 0) const;
  util::Json item_triple(std::uint32_t rid) const;
  void clicked(std::uint32_t root, const std::string& id);

  PluginShell& shell_;
  std::map<std::uint32_t, Resource> resources_;
  std::uint32_t next_rid_ = 1;
  std::uint32_t next_item_id_ = 1;
  std::uint32_t next_listener_ = 1;
  std::map<std::string, std::uint32_t> channel_index_;
};

// Lexical path forms of the path area.
std::string normalize_path(std::string_view path);

}  // namespace quarnel::app
