#pragma once

#include "ipc/dispatcher.hpp"

namespace quarnel::launch {

// launch_instance, install_instance, stop_instance.
void register_launch_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::launch
