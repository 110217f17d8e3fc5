#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "error/error.hpp"
#include "ipc/dispatcher.hpp"
#include "model/loader_kind.hpp"
#include "mods/deps/dep_resolve.hpp"
#include "mods/deps/dependency_graph.hpp"
#include "mods/deps/range_family.hpp"
#include "mods/identity/mod_identity.hpp"
#include "mods/install/install_plan.hpp"
#include "mods/install/optimise_plan.hpp"

// The commands of cross-catalogue identity and dependency resolution.
namespace quarnel::mods {

Result<std::vector<CrossAlias>> mods_cross_aliases(core::App& app, std::string instance_id);
Result<CrossIdsOutcome> mods_learn_cross_ids(core::App& app, std::string instance_id);
Result<std::uint32_t> mods_enrich_pack_mods(core::App& app, std::string instance_id);
std::vector<std::uint32_t> mods_filter_satisfying(std::vector<std::string> versions,
                                                  std::string needed, RangeFamily family);
Result<ResolvedDeps> mods_resolve_deps(ModVersion version, std::string mc_version,
                                       instances::LoaderKind loader);
Result<InstallPlan> mods_resolve_install_plan(core::App& app, std::string instance_id,
                                              ModVersion primary, std::string mc_version,
                                              instances::LoaderKind loader);
Result<DependencyGraph> mods_dependency_graph(core::App& app, std::string instance_id);
Result<std::vector<DepNameResolved>> mods_resolve_dep_names(core::App& app, std::string instance_id,
                                                            std::vector<DepNameQuery> queries);
Result<OptimisePlan> optimise_resolve(core::App& app, std::string instance_id, std::string mc_version,
                                      instances::LoaderKind loader);

// What the server missing-dependency install needs of the dedicated-server runtime; the
// server-content commands supply it when they register `server_install_missing_dep`.
struct ServerServices {
  std::function<Result<void>(const std::string& id)> claim_content_write;
  std::function<void(const std::string& id)> release_content_write;
  std::function<bool(const std::string& id)> is_running;
  // The server's game version and loader; none for a core that loads no mods.
  std::function<Result<std::optional<std::pair<std::string, instances::LoaderKind>>>(const std::string& id)>
      mods_target;
  std::function<std::filesystem::path(const std::string& id)> mods_dir;
  std::function<void(const std::string& id)> mark_log_handled;
};

Result<InstallMissingReport> server_install_missing_dep_body(const std::filesystem::path& app_dir,
                                                             const std::string& server_id,
                                                             const std::vector<std::string>& mod_ids,
                                                             const ServerServices& services);

// Ranges, resolution, the install plan and the optimise plan.
void register_dependency_plan_commands(ipc::CommandRegistry& registry);
// Enrichment, learning and aliases.
void register_identity_commands(ipc::CommandRegistry& registry);
// Apart from the identity group, because of where they stand in the command table.
void register_dependency_graph_command(ipc::CommandRegistry& registry);
void register_dep_names_command(ipc::CommandRegistry& registry);

}  // namespace quarnel::mods
