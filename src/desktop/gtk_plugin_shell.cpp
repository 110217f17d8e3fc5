/*
 * Carries out page requests that need GTK, GDK, WebKitGTK or the app indicator library: window and
 * monitor state, image decoding, popup menus, tray icons and the web inspector. Sizes and
 * positions read from GDK are multiplied by the scale factor before they leave. Popup and tray
 * menus share build_menu, which sends a chosen item to the web view, to window_action or to the
 * caller's callback. Tray icons are kept by page id, so showing the same id again updates its
 * indicator until remove_tray drops it.
 */
#include "desktop/gtk_plugin_shell.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "ipc/event_hub.hpp"

namespace quarnel::desktop {

namespace {

// GTK reports logical pixels and the results carry device pixels: a width of 800 at scale 2
// becomes 1600.
std::int32_t physical(int logical, int scale) { return logical * scale; }

app::Rect scaled(const GdkRectangle& r, int scale) {
  return {physical(r.x, scale), physical(r.y, scale), physical(r.width, scale),
          physical(r.height, scale)};
}

// The page's edit items act on the web view's selection.
const char* editing_command(const std::string& item) {
  if (item == "Copy") return WEBKIT_EDITING_COMMAND_COPY;
  if (item == "Cut") return WEBKIT_EDITING_COMMAND_CUT;
  if (item == "Paste") return WEBKIT_EDITING_COMMAND_PASTE;
  if (item == "SelectAll") return WEBKIT_EDITING_COMMAND_SELECT_ALL;
  if (item == "Undo") return WEBKIT_EDITING_COMMAND_UNDO;
  if (item == "Redo") return WEBKIT_EDITING_COMMAND_REDO;
  return nullptr;
}

// Quit maps to the same operation as CloseWindow, so both take the window's close path. The result
// is a string literal, so a menu handler can keep the pointer for as long as it likes; null means
// the item is no window operation.
const char* window_operation(const std::string& item) {
  if (item == "Minimize") return "window|minimize";
  if (item == "Maximize") return "window|toggle_maximize";
  if (item == "CloseWindow" || item == "Quit") return "window|close";
  return nullptr;
}

// What one item does when chosen; owned by the item's signal connection.
struct Choice {
  std::function<void()> run;
};

void on_chosen(GtkMenuItem*, gpointer data) { static_cast<Choice*>(data)->run(); }

// GLib calls this when the signal closure is destroyed, which happens at the latest when the menu
// item goes, so a Choice lives exactly as long as its connection.
void free_choice(gpointer data, GClosure*) { delete static_cast<Choice*>(data); }

void connect(GtkWidget* item, std::function<void()> run) {
  g_signal_connect_data(item, "activate", G_CALLBACK(on_chosen), new Choice{std::move(run)},
                        free_choice, GConnectFlags{});
}

}  // namespace

// Reads the state afresh on each call. Without a window the default-constructed state is returned,
// theme included.
app::WindowState GtkPluginShell::window_state() {
  app::WindowState s;
  if (!window) return s;
  GtkWindow* w = GTK_WINDOW(window);
  const int scale = gtk_widget_get_scale_factor(window);
  s.scale = scale;
  if (const char* title = gtk_window_get_title(w)) s.title = title;
  s.maximized = gtk_window_is_maximized(w);
  s.visible = gtk_widget_is_visible(window);
  s.focused = gtk_window_is_active(w);
  s.decorated = gtk_window_get_decorated(w);
  s.resizable = gtk_window_get_resizable(w);
  s.maximizable = maximizable;
  int width = 0, height = 0;
  gtk_window_get_size(w, &width, &height);
  s.inner.width = physical(width, scale);
  s.inner.height = physical(height, scale);
  // Stands in for the frame until the widget has a GDK window; the block below then replaces it
  // with the real frame extents and fills in the positions.
  s.outer = s.inner;
  if (GdkWindow* g = gtk_widget_get_window(window)) {
    const GdkWindowState state = gdk_window_get_state(g);
    s.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    s.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    s.always_on_top = (state & GDK_WINDOW_STATE_ABOVE) != 0;
    int x = 0, y = 0;
    gdk_window_get_origin(g, &x, &y);
    s.inner.x = physical(x, scale);
    s.inner.y = physical(y, scale);
    GdkRectangle frame{};
    gdk_window_get_frame_extents(g, &frame);
    s.outer = scaled(frame, scale);
  }
  gboolean dark = FALSE;
  gchar* theme = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark,
               "gtk-theme-name", &theme, nullptr);
  // A theme can be dark by its name alone, such as "Adwaita-dark", without the prefer-dark
  // setting, so either one counts.
  const bool dark_name = theme && std::string_view(theme).ends_with("-dark");
  g_free(theme);
  s.theme = dark || dark_name ? "dark" : "light";
  return s;
}

// Each monitor is scaled by its own factor, so with mixed factors the areas do not share one pixel
// grid. Without a display the list is empty.
std::vector<app::MonitorInfo> GtkPluginShell::monitors() {
  std::vector<app::MonitorInfo> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle area{}, work{};
    gdk_monitor_get_geometry(monitor, &area);
    gdk_monitor_get_workarea(monitor, &work);
    app::MonitorInfo info;
    if (const char* model = gdk_monitor_get_model(monitor)) info.name = model;
    info.area = scaled(area, scale);
    info.work_area = scaled(work, scale);
    info.scale = scale;
    info.primary = gdk_monitor_is_primary(monitor);
    out.push_back(std::move(info));
  }
  return out;
}

std::pair<std::int32_t, std::int32_t> GtkPluginShell::cursor_position() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return {0, 0};
  int x = 0, y = 0;
  gdk_device_get_position(gdk_seat_get_pointer(gdk_display_get_default_seat(display)), nullptr, &x,
                          &y);
  // The pointer position is scaled by the window's factor, not that of the monitor under the
  // pointer; without a window it stays in logical pixels.
  const int scale = window ? gtk_widget_get_scale_factor(window) : 1;
  return {physical(x, scale), physical(y, scale)};
}

// Decodes an encoded image into tightly packed RGBA, four bytes a pixel. Data that cannot be
// loaded, or that is not 8-bit RGB, gives nullopt.
std::optional<app::RgbaImage> GtkPluginShell::decode_image(std::span<const std::uint8_t> bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  const bool loaded = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr) &&
                      gdk_pixbuf_loader_close(loader, nullptr);
  // The loader owns this pixbuf, so it must not be unreferenced here and the loader has to stay
  // until the pixels are copied.
  GdkPixbuf* read = loaded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  std::optional<app::RgbaImage> out;
  if (read && gdk_pixbuf_get_bits_per_sample(read) == 8 &&
      gdk_pixbuf_get_colorspace(read) == GDK_COLORSPACE_RGB) {
    // Returns a new pixbuf with an alpha channel, which is ours to release. FALSE means that no
    // colour is turned transparent.
    GdkPixbuf* rgba = gdk_pixbuf_add_alpha(read, FALSE, 0, 0, 0);
    if (rgba) {
      app::RgbaImage image;
      image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba));
      image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba));
      const int stride = gdk_pixbuf_get_rowstride(rgba);
      const guint8* pixels = gdk_pixbuf_read_pixels(rgba);
      image.rgba.resize(std::size_t{image.width} * image.height * 4);
      // Copied row by row because a pixbuf's stride may include padding: a row 3 pixels wide gives
      // 12 bytes, whatever the stride.
      for (std::uint32_t row = 0; row < image.height; ++row) {
        std::memcpy(image.rgba.data() + std::size_t{row} * image.width * 4,
                    pixels + static_cast<std::ptrdiff_t>(row) * stride,
                    std::size_t{image.width} * 4);
      }
      g_object_unref(rgba);
      out = std::move(image);
    }
  }
  g_object_unref(loader);
  return out;
}

// Returns nullopt on success and an error text otherwise. The PNG is written under a ".part" name
// and then renamed over the target, so a reader of the target does not meet a half-written image.
std::optional<std::string> save_png(GdkPixbuf* image, const std::filesystem::path& file) {
  const std::string partial = file.string() + ".part";
  GError* error = nullptr;
  if (!gdk_pixbuf_save(image, partial.c_str(), "png", &error, nullptr)) {
    std::string text = "icon file " + file.string() + ": " + (error ? error->message : "not saved");
    if (error) g_error_free(error);
    return text;
  }
  std::error_code ec;
  std::filesystem::rename(partial, file, ec);
  if (ec) return "icon file " + file.string() + ": " + ec.message();
  return std::nullopt;
}

// The caller owns the returned pixbuf and must unreference it. An image with a zero side gives
// null, which callers have to check.
GdkPixbuf* pixbuf_of(const app::RgbaImage& image) {
  if (image.width == 0 || image.height == 0) return nullptr;
  GBytes* data = g_bytes_new(image.rgba.data(), image.rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(data, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                static_cast<int>(image.height), static_cast<int>(image.width * 4));
  g_bytes_unref(data);
  return pixbuf;
}

// Builds the menu recursively. Every level shares the one report callback, which lives until the
// last item holding it is destroyed. Handlers also capture this, so the shell must outlive the
// menus it builds.
GtkWidget* GtkPluginShell::build_menu(
    const app::MenuNode& node, std::shared_ptr<std::function<void(const std::string&)>> report) {
  GtkWidget* menu = gtk_menu_new();
  for (const auto& entry : node.items) {
    GtkWidget* item = nullptr;
    if (entry.kind == "Predefined" && entry.predefined == "Separator") {
      item = gtk_separator_menu_item_new();
    } else if (entry.kind == "Check") {
      item = gtk_check_menu_item_new_with_label(entry.text.c_str());
      // Must come before the handler is connected: changing the active state emits "activate",
      // which would report the item as chosen while the menu is still being built.
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
    } else {
      item = gtk_menu_item_new_with_label(entry.text.c_str());
    }
    gtk_widget_set_sensitive(item, entry.enabled);
    if (entry.kind == "Menu" || entry.kind == "Submenu") {
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), build_menu(entry, report));
    } else if (entry.kind == "Predefined") {
      // A predefined name that neither table knows, Separator among them, gets no handler, so
      // choosing it does nothing.
      const std::string name = entry.predefined;
      if (const char* command = editing_command(name)) {
        connect(item, [this, command] {
          if (view) webkit_web_view_execute_editing_command(view, command);
        });
      } else if (const char* op = window_operation(name)) {
        connect(item, [this, op] {
          if (window_action) window_action(op);
        });
      }
    } else {
      // Plain and check items report only their id; the new check state is not passed on.
      connect(item, [report, id = entry.id] { (*report)(id); });
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);
  return menu;
}

void GtkPluginShell::popup_menu(const app::MenuNode& root,
                                std::optional<std::pair<double, double>> at,
                                std::function<void(const std::string&)> chosen) {
  if (!window) return;
  GtkWidget* menu = build_menu(
      root, std::make_shared<std::function<void(const std::string&)>>(std::move(chosen)));
  gtk_menu_attach_to_widget(GTK_MENU(menu), window, nullptr);
  // Dropped once closed; an item's activation comes first.
  g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
                     // Destroying is put off to an idle callback because GTK emits "deactivate"
                     // before the chosen item's "activate"; destroying the menu at once would lose
                     // the choice.
                     g_idle_add(
                         +[](gpointer m) -> gboolean {
                           gtk_widget_destroy(GTK_WIDGET(m));
                           return G_SOURCE_REMOVE;
                         },
                         shell);
                   }),
                   nullptr);
  GdkWindow* target = gtk_widget_get_window(window);
  // The position is in logical pixels relative to the window, so it is rounded but not scaled:
  // 10.6 becomes 11. Without a position, or before the window has a GDK window, the menu opens at
  // the pointer.
  if (at && target) {
    const GdkRectangle point{static_cast<int>(std::lround(at->first)),
                             static_cast<int>(std::lround(at->second)), 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(menu), target, &point, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, nullptr);
  } else {
    gtk_menu_popup_at_pointer(GTK_MENU(menu), nullptr);
  }
}

// Creates the tray icon for this id or updates the existing one. The icon file is written first,
// so a failure there leaves an indicator already shown as it was.
std::optional<std::string> GtkPluginShell::show_tray(const app::PageTray& tray) {
  std::string icon = "applications-games";
  if (tray.icon) {
    // The indicator takes its picture from a file; it goes into the application's icon folder
    // under a name of ours, never one the page chose.
    if (icon_dir.empty()) return "no folder for tray icons";
    const std::filesystem::path& folder = icon_dir;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The error from creating the folder is not read, since this check also catches a missing
    // folder. lstat does not follow links, so a symbolic link at this path is refused even when it
    // leads to a directory.
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid()) {
      return "the tray icon folder " + folder.string() + " is not ours";
    }
    auto& number = icon_files_[tray.id];
    // Zero marks an id seen for the first time. The first id gets page-1.png, the second
    // page-2.png, and a later call with a known id writes to its old file again.
    if (number == 0) number = ++icon_counter_;
    const std::string file = (folder / fmt::format("page-{}.png", number)).string();
    GdkPixbuf* pixbuf = pixbuf_of(*tray.icon);
    if (!pixbuf) return "the tray icon is empty";
    const auto failed = save_png(pixbuf, file);
    g_object_unref(pixbuf);
    if (failed) return failed;
    icon = file;
  }
  // A reference into the map, so the new indicator assigned below is stored at once.
  AppIndicator*& indicator = indicators_[tray.id];
  if (!indicator) {
    indicator =
        app_indicator_new(tray.id.c_str(), icon.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!indicator) {
      // The lookup has already inserted a null entry; left there, remove_tray would later pass
      // null to the indicator library.
      indicators_.erase(tray.id);
      return "no indicator";
    }
  }
  app_indicator_set_icon_full(indicator, icon.c_str(), tray.tooltip.c_str());
  app_indicator_set_title(indicator, (tray.title.empty() ? tray.tooltip : tray.title).c_str());
  // An indicator is shown only with a menu; an empty one stands in.
  GtkWidget* menu =
      tray.menu ? build_menu(*tray.menu,
                             std::make_shared<std::function<void(const std::string&)>>(tray.chosen))
                : gtk_menu_new();
  // The indicator takes over the new menu in place of its previous one, so the callbacks from an
  // earlier call go with the old menu.
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  app_indicator_set_status(
      indicator, tray.visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
  return std::nullopt;
}

// An unknown id is ignored. The id may refer to the map's own key, as it does in the destructor,
// so it must not be read after the erase.
void GtkPluginShell::remove_tray(const std::string& id) {
  const auto it = indicators_.find(id);
  if (it == indicators_.end()) return;
  app_indicator_set_status(it->second, APP_INDICATOR_STATUS_PASSIVE);
  g_object_unref(it->second);
  indicators_.erase(it);
}

// Each call erases the first entry, so the loop ends once every indicator is hidden and released.
GtkPluginShell::~GtkPluginShell() {
  while (!indicators_.empty()) remove_tray(indicators_.begin()->first);
}

void GtkPluginShell::emit(std::string_view event, std::string payload_json) {
  hub_.emit(event, payload_json);
}

// With NDEBUG defined this only returns an error text. Otherwise it closes an open inspector or
// shows a new one.
std::optional<std::string> GtkPluginShell::toggle_devtools() {
#ifdef NDEBUG
  return "the developer tools are not part of this build";
#else
  if (!view) return "no web view";
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // WebKit offers the inspector only with this setting on, so it is set before the inspector is
  // used.
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
  // A detached inspector in its own window is not attached but still has a web view, so both are
  // asked to tell whether it is open.
  if (webkit_web_inspector_is_attached(inspector) || webkit_web_inspector_get_web_view(inspector)) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
  return std::nullopt;
#endif
}

// Reports the WebKitGTK version loaded at run time, not the GTK version.
std::string GtkPluginShell::toolkit_version() {
  return fmt::format("{}.{}.{}", webkit_get_major_version(), webkit_get_minor_version(),
                     webkit_get_micro_version());
}

}  // namespace quarnel::desktop
