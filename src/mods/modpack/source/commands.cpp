/*
 * Carries the modpack browser's commands to the pack source that `pack_source_for` picks for the
 * given `ModSource`, and registers them by name with the dispatcher. Nothing is cached between
 * calls: each command asks for its source anew and returns that source's result or error
 * unchanged. The four that search, read or stage run within `network::run_in_foreground`; asking
 * for capabilities does not.
 */
#include "mods/modpack/source/commands.hpp"

#include "network/throttle.hpp"

namespace quarnel::mods::modpack {

// Asks the source about itself and not its catalogue, so it is called directly, outside
// `run_in_foreground`.
Result<SourceCaps> modpack_source_caps(ModSource source) { return pack_source_for(source)->caps(); }

Result<ModpackSearchPage> modpack_search(ModSource source, std::string query, std::uint32_t page,
                                         std::optional<std::string> mc_version,
                                         std::optional<instances::LoaderKind> loader,
                                         ModpackSort sort, std::uint32_t page_size) {
  // The lambda borrows the parameters by reference, so it has to finish before this function
  // returns; it must not be stored for later.
  return network::run_in_foreground([&] {
    return pack_source_for(source)->search(query, page, mc_version, loader, sort, page_size);
  });
}

Result<ModpackProject> modpack_project(ModSource source, std::string project_id) {
  return network::run_in_foreground([&] { return pack_source_for(source)->project(project_id); });
}

Result<std::vector<ModpackVersionEntry>> modpack_get_versions(ModSource source,
                                                              std::string project_id) {
  return network::run_in_foreground([&] { return pack_source_for(source)->versions(project_id); });
}

Result<std::string> modpack_fetch_to_temp(core::App& app, ModSource source, std::string project_id,
                                          std::string version_id) {
  // The one command that needs the app: its data root decides where the staged file goes.
  return network::run_in_foreground(
      [&] { return pack_source_for(source)->stage(app.data_root(), project_id, version_id); });
}

void register_modpack_catalogue_commands(ipc::CommandRegistry& registry) {
  using ipc::Mode;
  // The names stand in the order of the function's parameters, so a parameter added or moved there
  // has to be followed here.
  registry.add(ipc::def_command<&modpack_search>(
      "modpack_search", Mode::Async,
      {"source", "query", "page", "mc_version", "loader", "sort", "page_size"},
      " One page of a modpack catalogue's search. CurseForge needs the stored API key; without\n"
      " it the answer is `ModsPlatformAuth`."));
  registry.add(ipc::def_command<&modpack_fetch_to_temp>(
      "modpack_fetch_to_temp", Mode::Async, {"app", "source", "project_id", "version_id"},
      " Pulls a pack version to a staged file and answers its absolute path, for\n"
      " `modpack_inspect`, `modpack_import`, `modpack_compute_update` or `modpack_apply_update`.\n"
      " Single use: import and update delete it; one nobody consumes goes after a day."));
}

void register_modpack_version_commands(ipc::CommandRegistry& registry) {
  using ipc::Mode;
  // As above, names and parameters of these three commands must be kept in step.
  registry.add(ipc::def_command<&modpack_get_versions>(
      "modpack_get_versions", Mode::Async, {"source", "project_id"},
      " The published versions of a modpack project."));
  registry.add(ipc::def_command<&modpack_project>(
      "modpack_project", Mode::Async, {"source", "project_id"},
      " A pack's long description, gallery and web site, for the detail view's Overview tab."));
  registry.add(ipc::def_command<&modpack_source_caps>(
      "modpack_source_caps", Mode::Async, {"source"},
      " What a modpack catalogue can do: whether it needs an API key, filters on the server,\n"
      " and can be exported to. Every source has an answer."));
}

}  // namespace quarnel::mods::modpack
