#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "datapacks/records.hpp"
#include "ipc/dispatcher.hpp"
#include "mods/assets/installed_asset.hpp"
#include "mods/catalogues/mod_version.hpp"

namespace quarnel::core {
class App;
}

// The catalogues' datapack builds: listing them, installing one into the library, and asking
// whether the library's catalogue packs have newer builds.
namespace quarnel::datapacks {

// The build's primary file, checked and downloaded into the shared cache with its SHA-1
// verified, then read: DatapackTooLarge before any request when its declared size is over the
// cap, and after the download when the file itself is.
Result<std::string> download_catalog_datapack(const std::filesystem::path& data_root, const mods::ModVersion& build);

Result<std::vector<mods::ModVersion>> mods_datapack_versions(mods::ModSource source, std::string project_id,
                                                             std::optional<std::string> mc_version);
Result<LibraryInstall> datapacks_install_from_version(core::App& app, std::string instance_id,
                                                      mods::ModVersion version);
Result<std::vector<mods::AssetUpdateCheck>> datapacks_check_updates(core::App& app,
                                                                            std::string instance_id);

void register_datapack_catalogue_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::datapacks
