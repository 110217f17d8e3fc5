/*
 * Connects the command registry to the version and loader code. The list handlers pass their call
 * straight on and return its result unchanged, while the install handler checks the data root
 * first. The two register functions bind each handler, as a template argument, to its public name,
 * async mode, argument names and help text.
 */
#include "versions/commands.hpp"

#include "data_root/folders/write_guard.hpp"
#include "versions/pipeline.hpp"

namespace quarnel::versions {

using versions::LoaderFamily;

Result<std::vector<versions::VersionEntry>> list_versions() {
  return versions::fetch_version_manifest();
}

// The root is checked before the install starts, so an unusable one is reported without starting
// any install work.
Result<std::monostate> install_version(core::App& app, std::string version_id) {
  if (auto usable = data_root::reject_if_root_unusable(app.data_root()); !usable)
    return error::fail(std::move(usable.error()));
  auto rows = versions::install_version_files(app, version_id, std::nullopt);
  if (!rows) return error::fail(std::move(rows.error()));
  // The rows from the install are dropped: the caller learns only that it succeeded, or gets the
  // error as it came.
  return std::monostate{};
}

// The four loader handlers differ only in the family they pass. Each needs its own function
// because a command name is bound to one function.
Result<std::vector<versions::LoaderVersion>> list_fabric_loaders(std::string mc_id) {
  return versions::list_loader_versions(LoaderFamily::Fabric, mc_id);
}
Result<std::vector<versions::LoaderVersion>> list_quilt_loaders(std::string mc_id) {
  return versions::list_loader_versions(LoaderFamily::Quilt, mc_id);
}
Result<std::vector<versions::LoaderVersion>> list_forge_loaders(std::string mc_id) {
  return versions::list_loader_versions(LoaderFamily::Forge, mc_id);
}
Result<std::vector<versions::LoaderVersion>> list_neoforge_loaders(std::string mc_id) {
  return versions::list_loader_versions(LoaderFamily::NeoForge, mc_id);
}

// `list_versions` takes no arguments and so gives no name list. For the others the names stand in
// the order of the handler's parameters, so a change to a signature needs the same change here.
void register_version_commands(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&list_versions>(
      "list_versions", ipc::Mode::Async,
      " Fetches the game's version manifest: releases, snapshots, old betas and old alphas, each\n"
      " newest first. The result is cached for five minutes; repeated calls within that window\n"
      " make no network request."));
  // The help text is a run of adjacent literals that the language joins into one string, so each
  // line needs its own `\n` and leading space.
  registry.add(ipc::def_command<&install_version>(
      "install_version", ipc::Mode::Async, {"app", "version_id"},
      " Installs a game or loader version into the shared folders: version JSON, Java runtime,\n"
      " libraries, assets and client jar, reporting each phase through \"install-progress\"."));
}

// Kept apart from the version commands, so a registry holds all of them only after both functions
// have been called.
void register_loader_commands(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&list_fabric_loaders>(
      "list_fabric_loaders", ipc::Mode::Async, {"mc_id"},
      " Lists the Fabric loader versions compatible with the given Minecraft version, newest\n"
      " first. An empty list gives `LoaderUnavailable`. Cached for five minutes per Minecraft\n"
      " version."));
  registry.add(ipc::def_command<&list_quilt_loaders>(
      "list_quilt_loaders", ipc::Mode::Async, {"mc_id"},
      " Lists the Quilt loader versions compatible with the given Minecraft version, newest\n"
      " first. An empty list gives `LoaderUnavailable`. Cached for five minutes per Minecraft\n"
      " version. Stability is inferred from the version text: the Quilt metadata has no stable\n"
      " flag."));
  registry.add(ipc::def_command<&list_forge_loaders>(
      "list_forge_loaders", ipc::Mode::Async, {"mc_id"},
      " Lists the Forge versions compatible with the given Minecraft version, newest first. An\n"
      " empty list gives `LoaderUnavailable`. Cached for five minutes per Minecraft version."));
  registry.add(ipc::def_command<&list_neoforge_loaders>(
      "list_neoforge_loaders", ipc::Mode::Async, {"mc_id"},
      " Lists the NeoForge versions compatible with the given Minecraft version, newest first. An\n"
      " empty list gives `LoaderUnavailable`; the call may instead fail with\n"
      " `LoaderBuildsNotOffered` (only snapshot builds exist) or `LoaderVersionsUnreadable` (the\n"
      " list holds versions Quarnel cannot read). Cached for five minutes per Minecraft version."));
}

}  // namespace quarnel::versions
