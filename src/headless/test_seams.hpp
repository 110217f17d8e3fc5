#pragma once

#include <optional>
#include <string_view>

#include "util/json.hpp"

// Stand-ins for the window's own dialogs, so browser tests can drive the headless program.
namespace quarnel::headless {

// The file chooser's answer from QUARNEL_TEST_PICK_FILES (paths separated by line breaks) for
// "plugin:dialog|open": every path when the page asked for several, else the first; none when
// the variable is unset, which leaves the call to the dispatcher as before.
std::optional<util::Json> picked_files_seam(std::string_view command, const util::Json& args);

}  // namespace quarnel::headless
