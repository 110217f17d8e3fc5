#pragma once

#include "ipc/dispatcher.hpp"

namespace quarnel::verify {

// verify_instance and repair_instance.
void register_integrity_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::verify
