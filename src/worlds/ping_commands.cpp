/*
 * Serves the status ping of a Minecraft-style server address as a command: the address is parsed,
 * the consent settings are loaded, and the ping runs with both.
 */
#include "worlds/ping_commands.hpp"

#include "core/app.hpp"
#include "instances/settings/app_file.hpp"
#include "ipc/dispatcher.hpp"
#include "worlds/server_address.hpp"

namespace quarnel::worlds {

Result<servers::ServerPingOutcome> ping_server(core::App& app, std::string address) {
  auto target = parse_server_address(address);
  if (!target) return error::fail(std::move(target.error()));
  // Consent is read from app.json on each call, so a changed setting counts from the next ping
  // without a restart.
  return servers::ping_server_status(instances::consent_settings(app.data_root().app_file()),
                                     target->host, target->port);
}

void register_ping_command(ipc::CommandRegistry& registry) {
  // AsyncWaiting because a ping can stand for seconds; the command workers stay free for other
  // commands meanwhile.
  registry.add(ipc::def_command<&ping_server>(
      "ping_server", ipc::Mode::AsyncWaiting, {"app", "address"},
      " Asks the server at `address` (\"host\" or \"host:port\") for its status with the game's\n"
      " server-list ping; a server that cannot be reached or answers nothing usable is\n"
      " `no_answer`."));
}

}  // namespace quarnel::worlds
