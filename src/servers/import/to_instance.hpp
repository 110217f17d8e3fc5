#pragma once

#include <string>
#include <tuple>

#include "core/app.hpp"
#include "error/error.hpp"
#include "instances/instance_summary.hpp"
#include "ipc/codec.hpp"
#include "ipc/dispatcher.hpp"

// A game client made from a managed server: its version and loader, its mods, config and
// resource packs, its world's datapacks in the library, and optionally the server in the
// multiplayer list. The server is only read.
namespace quarnel::servers {

struct ClientInstanceResult {
  instances::InstanceWithStatus instance;
  bool multiplayer_added = false;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::commands::servers_runtime", "ClientInstanceResult",
                                         " IPC result of building a client instance from a server."};
  static constexpr auto kFields =
      std::tuple(ipc::field("instance", &ClientInstanceResult::instance),
                 ipc::field("multiplayer_added", &ClientInstanceResult::multiplayer_added)
                     .doc(" Whether the server was added to the instance's multiplayer list; `false`\n"
                            " when the user opted out, or when the best-effort write failed."));
};

Result<ClientInstanceResult> create_client_instance(core::App& app, std::string server_id, std::string name,
                                                    bool add_to_multiplayer);

void register_server_client_instance_command(ipc::CommandRegistry& registry);

}  // namespace quarnel::servers
