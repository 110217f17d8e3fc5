#pragma once

#include "ipc/dispatcher.hpp"

namespace quarnel::servers {

// The backup commands: create, list, restore, delete, and the policy's get and set.
void register_server_backup_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::servers
