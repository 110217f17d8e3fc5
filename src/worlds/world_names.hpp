#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "worlds/servers_dat.hpp"

namespace quarnel::ipc {
class CommandRegistry;
}
namespace quarnel::core {
class App;
}

namespace quarnel::worlds {

// A world as the Play menus list it: its folder and when it was last played.
struct WorldQuickEntry {
  std::string folder_name;
  double modified_unix_ms = 0;

  bool operator==(const WorldQuickEntry&) const = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::worlds", "WorldQuickEntry",
      " The lightweight entry of a world for the Play menus: folder name and a recency value\n"
      " only, without a size walk or a backup count, so it is safe to load on every instance\n"
      " switch."};
  static constexpr auto kFields =
      std::tuple(ipc::field("folder_name", &WorldQuickEntry::folder_name),
                 ipc::field("modified_unix_ms", &WorldQuickEntry::modified_unix_ms)
                     .doc(" Last write time of `level.dat`, else of the folder; 0 when unknown."));
};

// The worlds of a saves folder, newest first; a missing folder has none.
Result<std::vector<WorldQuickEntry>> world_names_in(const std::filesystem::path& saves);

Result<std::vector<WorldQuickEntry>> list_world_names(core::App& app, std::string instance_id);

Result<std::vector<SavedServer>> list_saved_servers(core::App& app, std::string instance_id);

// Edits of the list under the instance's exclusive claim; every tag of the file survives. An
// instance that shares its server list passes the edit on (a failure there is only logged).
Result<std::monostate> add_saved_server(core::App& app, std::string instance_id, std::string name,
                                        std::string address);
Result<std::monostate> remove_saved_server(core::App& app, std::string instance_id, std::uint32_t index,
                                           std::string expected_address);

void register_world_commands(ipc::CommandRegistry& registry);
void register_saved_server_commands(ipc::CommandRegistry& registry);
void register_saved_server_edit_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::worlds
