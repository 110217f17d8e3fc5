#pragma once

#include <string>

#include "error/error.hpp"
#include "servers/ping/ping.hpp"

namespace quarnel::ipc {
class CommandRegistry;
}
namespace quarnel::core {
class App;
}

namespace quarnel::worlds {

// The status of the server at `address`, behind the user's consent read from app.json. Fails
// only for an address we cannot read and while server pings are turned off.
Result<servers::ServerPingOutcome> ping_server(core::App& app, std::string address);

void register_ping_command(ipc::CommandRegistry& registry);

}  // namespace quarnel::worlds
