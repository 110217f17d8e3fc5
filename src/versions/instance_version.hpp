#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/app.hpp"
#include "error/error.hpp"
#include "instances/instance_summary.hpp"
#include "ipc/dispatcher.hpp"
#include "process/game_registry.hpp"
#include "versions/loaders.hpp"

// Moving an instance to another game version, its loader version chosen anew.
namespace quarnel::versions {

// Why `mc` cannot name a game version (it becomes a folder name and part of loader metadata
// paths), or nothing when it can.
std::optional<std::string> mc_id_refusal(std::string_view mc);

// Holds the instance's exclusive claim from before the loader query until the record is
// written, so a launch or a migration cannot start in between.
Result<instances::McChangeReport> change_instance_version(const data_root::DataRoot& root,
                                                          const std::string& id,
                                                          const std::string& mc,
                                                          LoaderCache& loaders = loader_cache(),
                                                          process::GameRegistry& games = process::games());

Result<instances::McChangeReport> change_instance_mc(core::App& app, std::string id, std::string mc);

void register_instance_version_command(ipc::CommandRegistry& registry);

}  // namespace quarnel::versions
