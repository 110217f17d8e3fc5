#pragma once

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/shell_ops/shell_ops.hpp"

namespace quarnel::ipc {
class EventHub;
}

// The page's shell operations on GTK: window and monitor reads, image decoding and pop-up menus.
namespace quarnel::desktop {

// Writes `image` to `file` as PNG, whole under a temporary name and then renamed into place, so
// the notification area never reads half a picture. The failure text, or nothing.
std::optional<std::string> save_png(GdkPixbuf* image, const std::filesystem::path& file);

class GtkPluginShell final : public app::PluginShell {
 public:
  explicit GtkPluginShell(ipc::EventHub& hub) : hub_(hub) {}
  ~GtkPluginShell() override;

  // Set once the window exists.
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool maximizable = true;
  // Where the image files of the page's tray icons go.
  std::filesystem::path icon_dir;
  // Runs a window operation of the title bar ("window|minimize", "window|close", ...), for the
  // window items of a menu.
  std::function<void(const std::string&)> window_action;

  app::WindowState window_state() override;
  std::vector<app::MonitorInfo> monitors() override;
  std::pair<std::int32_t, std::int32_t> cursor_position() override;
  std::optional<app::RgbaImage> decode_image(std::span<const std::uint8_t> bytes) override;
  void popup_menu(const app::MenuNode& menu, std::optional<std::pair<double, double>> at,
                  std::function<void(const std::string&)> chosen) override;
  void emit(std::string_view event, std::string payload_json) override;
  std::optional<std::string> show_tray(const app::PageTray& tray) override;
  void remove_tray(const std::string& id) override;
  std::optional<std::string> toggle_devtools() override;
  std::string toolkit_version() override;

 private:
  GtkWidget* build_menu(const app::MenuNode& node,
                        std::shared_ptr<std::function<void(const std::string&)>> report);

  ipc::EventHub& hub_;
  std::map<std::string, AppIndicator*> indicators_;
  std::map<std::string, int> icon_files_;  // the number of each icon's file
  int icon_counter_ = 0;
};

// A GDK image of `image` (straight RGBA), or null for an empty one.
GdkPixbuf* pixbuf_of(const app::RgbaImage& image);

}  // namespace quarnel::desktop
