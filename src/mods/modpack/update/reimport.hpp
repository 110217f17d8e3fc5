#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "error/error.hpp"
#include "mods/modpack/import/import.hpp"
#include "mods/modpack/source/endpoints.hpp"

// Writing a Modrinth pack's overrides into its instance again, from the archive of the version
// the instance is on.
namespace quarnel::mods::modpack {

// The game files (relative paths) this instance shares with others through settings sync: the
// extraction leaves them alone. None until settings sync fills the hook in.
using SharedSyncFiles = std::function<Result<std::vector<std::string>>(const std::filesystem::path& instance_dir)>;
void set_shared_sync_files_hook(SharedSyncFiles hook);
Result<std::vector<std::string>> shared_sync_files(const std::filesystem::path& instance_dir);

// Under the exclusive claim: the version's archive staged and checked against its SHA-1, its
// overrides extracted as at import, and the origin's skipped overrides and inert jars replaced.
// No mod row is added or removed.
Result<void> reimport_overrides(core::App& app, const std::string& instance_id, const ModpackEndpoints& endpoints,
                                const ModpackProgressSink& progress);

}  // namespace quarnel::mods::modpack
