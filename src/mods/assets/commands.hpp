/*
 * Declares the operations on the packs of one instance, each addressed by the app, an instance id
 * and a content kind, with failure returned through Result. A registration function enters
 * commands in an ipc registry, so callers need only the types that cross this boundary.
 */
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "ipc/command.hpp"
#include "ipc/dispatcher.hpp"
#include "mods/assets/asset_removal.hpp"
#include "mods/assets/installed_asset.hpp"
#include "mods/catalogues/mod_version.hpp"

namespace quarnel::core {
// A forward declaration is enough because App is passed only by reference here.
class App;
}

namespace quarnel::mods::assets {

Result<std::monostate> asset_install(core::App& app, std::string instance_id, ModVersion version,
                                     ContentKind kind);
Result<AssetListing> assets_list(core::App& app, std::string instance_id, ContentKind kind);
Result<AssetRemoval> asset_uninstall(core::App& app, std::string instance_id, ContentKind kind,
                                     std::string filename);
Result<InstalledAsset> asset_install_local(core::App& app, std::string instance_id,
                                           ContentKind kind, std::string file_path);
Result<std::vector<AssetUpdateCheck>> assets_check_updates(core::App& app, std::string instance_id,
                                                           ContentKind kind);
// The filename names the installed pack to replace, and the target is the build that takes its
// place.
Result<AssetUpdateOutcome> asset_update_one(core::App& app, std::string instance_id,
                                            ContentKind kind, std::string old_filename,
                                            ModVersion target);

// In the command table's order.
void register_asset_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::mods::assets
