#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Which of the window shell's own operations ("plugin:<area>|<operation>") a page may call.
// Application commands need no grant; these are closed unless granted here.
namespace quarnel::app {

inline constexpr std::string_view kPluginPrefix = "plugin:";

// The refusal text, or nothing when the page may call `key`. `from_app_origin` says whether the
// page was served from the application's own origin.
std::optional<std::string> refuse_plugin_command(std::string_view key, std::string_view window,
                                                 bool from_app_origin);

// Every granted key, "plugin:<area>|<operation>".
std::vector<std::string> granted_commands();

// The opener's scope: mailto:, tel:, http: and https: addresses only.
bool opener_url_allowed(std::string_view url);

}  // namespace quarnel::app
