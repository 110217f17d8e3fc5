/*
 * Declares the handlers that read and change the datapacks of an instance's worlds and library,
 * plus the function that registers them. Each handler takes the app and an instance id and reports
 * failure through Result instead of throwing for an expected error. Those that change files claim
 * the instance first; the reading ones do not.
 */
#pragma once

#include <string>
#include <variant>

#include "datapacks/records.hpp"
#include "error/error.hpp"
#include "ipc/dispatcher.hpp"
#include "model/placement.hpp"

namespace quarnel::core {
// A forward declaration is enough because the handlers take App by reference only.
class App;
}

// The commands of a world's datapack tab, the world picker and the library screen.
namespace quarnel::datapacks {

Result<WorldDatapackListing> datapacks_list_for_world(core::App& app, std::string instance_id,
                                                      std::string world);
Result<mods::Placement> datapacks_add_to_world(core::App& app, std::string instance_id, std::string world,
                                               std::string filename);
// Returns an empty value on success; the caller has to list again to see the new state.
Result<std::monostate> datapacks_set_enabled_in_world(core::App& app, std::string instance_id,
                                                      std::string world, std::string filename,
                                                      bool enabled);
Result<WorldEntryKind> datapacks_world_entry_kind(core::App& app, std::string instance_id,
                                                  std::string world, std::string filename);
Result<std::monostate> datapacks_remove_from_world(core::App& app, std::string instance_id,
                                                   std::string world, std::string filename);
// Fails when the instance record cannot be loaded, so an error is not the same answer as false.
Result<bool> instance_supports_datapacks(core::App& app, std::string instance_id);
Result<DatapackLibraryView> datapacks_list_library(core::App& app, std::string instance_id);
Result<LibraryInstall> datapacks_install_from_file(core::App& app, std::string instance_id,
                                                   std::string src_path);
Result<LibraryRemoval> datapacks_remove_from_library(core::App& app, std::string instance_id,
                                                     std::string filename, bool cascade);

// Also registers the catalogue and Vanilla Tweaks commands.
void register_datapack_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::datapacks
