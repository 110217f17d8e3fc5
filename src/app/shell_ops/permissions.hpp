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

// Whether `uri` is a page of the application's own origin ("quarnel://localhost").
bool page_origin_is_ours(std::string_view uri);

// The refusal text for a message that must not reach any command, or nothing. Only the
// application's own page, holding the key its start-up script was given, may talk to the back end.
std::optional<std::string> refuse_page_message(std::string_view page_uri, std::string_view key,
                                               std::string_view expected_key);

// What the window does with a navigation the page asks for. Our own pages load in place; a
// link the user follows to a web, mail or telephone address opens in the system's handler;
// everything else is dropped, so no foreign page ever runs with the message handler.
enum class Navigation { Load, OpenOutside, Drop };
Navigation judge_navigation(std::string_view uri, bool new_window, bool user_gesture);

}  // namespace quarnel::app
