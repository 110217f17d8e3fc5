#pragma once

#include "ipc/dispatcher.hpp"

namespace quarnel::servers {

// server_change_port: the listen port in server.properties, then the old port's firewall rule.
void register_server_port_command(ipc::CommandRegistry& registry);

}  // namespace quarnel::servers
