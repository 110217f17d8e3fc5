#pragma once

#include <gtk/gtk.h>

#include <string_view>
#include <utility>

#include "util/json.hpp"

namespace quarnel::desktop {

// Native file and message dialogs; answers the chosen path(s), null when cancelled, or for a
// message whether it was confirmed. Runs a loop of its own until answered.
std::pair<bool, util::Json> page_dialog(GtkWindow* parent, std::string_view key,
                                        const util::Json& sent);

}  // namespace quarnel::desktop
