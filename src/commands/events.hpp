#pragma once

#include <span>
#include <typeindex>
#include <vector>

#include "ipc/events.hpp"

// The table of every typed event the program sends; with the command registry, the only place
// that names every subsystem's payloads.
namespace quarnel::commands {

// The typed events in registration order.
std::span<const ipc::TypedEvent> typed_events();

// The payload types of `typed_events()`, for the shared event registry.
std::vector<std::type_index> event_payload_types();

}  // namespace quarnel::commands
