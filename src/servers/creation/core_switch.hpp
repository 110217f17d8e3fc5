#pragma once

#include "ipc/dispatcher.hpp"
#include "servers_runtime/server_core.hpp"

// Replacing a stopped server's server.jar: the switch between vanilla, Paper and Purpur, and the
// re-download of the stored core's jar.
namespace quarnel::servers {

// Vanilla to Paper or Purpur, and Paper and Purpur into each other.
bool core_switch_allowed(servers_runtime::ServerCore current, servers_runtime::ServerCore target);

void register_server_redownload_jar_command(ipc::CommandRegistry& registry);
void register_server_switch_core_command(ipc::CommandRegistry& registry);

}  // namespace quarnel::servers
