#pragma once

#include <string>

#include "ipc/dispatcher.hpp"

// The composition layer: the one place that knows every subsystem's commands and events.
namespace quarnel::commands {

// Every working command, in registry order.
void register_all(ipc::CommandRegistry& registry);

// The front end's typed bindings module for every command, event and named type.
std::string bindings_text();

}  // namespace quarnel::commands
