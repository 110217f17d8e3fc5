#pragma once

#include "ipc/dispatcher.hpp"

namespace quarnel::commands {

// Every working command, in registry order.
void register_all(ipc::CommandRegistry& registry);

}  // namespace quarnel::commands
