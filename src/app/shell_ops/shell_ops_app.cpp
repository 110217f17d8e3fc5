#include <cstdlib>

#include "app/shell_ops/shell_ops.hpp"
#include "data_root/data_root.hpp"
#include "quarnel/build_config.hpp"

// The app area: what the page may ask about the application.
namespace quarnel::app {

std::optional<PluginAnswer> ShellOps::app_op(std::string_view op, const util::Json& args) {
  if (op == "name") return PluginAnswer{true, "Quarnel"};
  if (op == "version") return PluginAnswer{true, build::kVersion};
  if (op == "identifier") return PluginAnswer{true, std::string(data_root::kIdentifier)};
  if (op == "shell_version" || op == "tauri_version") {
    return PluginAnswer{true, shell_.toolkit_version()};
  }
  if (op == "supports_multiple_windows") return PluginAnswer{true, true};
  if (op == "bundle_type") {
    // Only an AppImage says how it was packaged.
    const char* appimage = std::getenv("APPIMAGE");
    return PluginAnswer{true, appimage && *appimage ? util::Json("appimage") : util::Json(nullptr)};
  }
  // The application events these listen for (a phone's back button) never happen here.
  if (op == "register_listener" || op == "remove_listener") {
    static_cast<void>(args);
    return PluginAnswer{};
  }
  return std::nullopt;
}

}  // namespace quarnel::app
