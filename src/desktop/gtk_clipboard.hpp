#pragma once

#include <memory>

#include "platform/clipboard.hpp"

namespace quarnel::desktop {

// The window's GTK clipboard; every call runs on the UI thread and waits for it there.
std::shared_ptr<platform::Clipboard> make_gtk_clipboard();

}  // namespace quarnel::desktop
