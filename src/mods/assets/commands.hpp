#pragma once

#include <string>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "ipc/command.hpp"
#include "ipc/dispatcher.hpp"
#include "mods/asset_removal.hpp"
#include "mods/installed_asset.hpp"
#include "mods/mod_version.hpp"

namespace quarnel::app {
class App;
}

namespace quarnel::mods::assets {

Result<std::monostate> asset_install(app::App& app, std::string instance_id, ModVersion version,
                                     ContentKind kind);
Result<AssetListing> assets_list(app::App& app, std::string instance_id, ContentKind kind);
Result<AssetRemoval> asset_uninstall(app::App& app, std::string instance_id, ContentKind kind,
                                     std::string filename);
Result<InstalledAsset> asset_install_local(app::App& app, std::string instance_id,
                                           ContentKind kind, std::string file_path);
Result<std::vector<AssetUpdateCheck>> assets_check_updates(app::App& app, std::string instance_id,
                                                           ContentKind kind);
Result<AssetUpdateOutcome> asset_update_one(app::App& app, std::string instance_id,
                                            ContentKind kind, std::string old_filename,
                                            ModVersion target);

// In the command table's order.
void register_asset_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::mods::assets
