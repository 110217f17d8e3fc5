#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "ipc/dispatcher.hpp"
#include "mods/modpack/source/pack_source.hpp"

// The modpack browser's catalogue commands: each decodes its arguments, picks the source and
// answers what the source answered.
namespace quarnel::mods::modpack {

Result<SourceCaps> modpack_source_caps(ModSource source);
Result<ModpackSearchPage> modpack_search(ModSource source, std::string query, std::uint32_t page,
                                         std::optional<std::string> mc_version,
                                         std::optional<instances::LoaderKind> loader,
                                         ModpackSort sort, std::uint32_t page_size);
Result<ModpackProject> modpack_project(ModSource source, std::string project_id);
Result<std::vector<ModpackVersionEntry>> modpack_get_versions(ModSource source,
                                                              std::string project_id);
Result<std::string> modpack_fetch_to_temp(core::App& app, ModSource source, std::string project_id,
                                          std::string version_id);

// Search and staging; then, registered apart for the command table's order, versions,
// projects and capabilities.
void register_modpack_catalogue_commands(ipc::CommandRegistry& registry);
void register_modpack_version_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::mods::modpack
