/*
 * Works out from the registry rows which libraries lose their last dependant when some mods are
 * removed, and gathers what the jar scan starts from. In a full search orphan_rows lists the mods,
 * orphan_candidates proposes from that list, and list_with_display_names is reached only if
 * something was proposed.
 */
#include "mods/installed/orphans.hpp"

#include "mods/compat/preflight_facts.hpp"
#include "mods/installed/installed_list.hpp"

namespace quarnel::mods {

Result<PreflightInputs> list_with_display_names(const data_root::DataRoot& root,
                                                std::string_view instance_id) {
  auto context = compat::load_preflight_context(root, instance_id);
  if (!context) return error::fail(std::move(context.error()));
  return PreflightInputs{context->instance_dir, context->record.mc_version,
                         context->record.loader, context->record.loader_version,
                         context->cache_path};
}

std::vector<OrphanRef> orphan_candidates(const std::vector<InstalledMod>& rows,
                                         const std::vector<std::string>& removing) {
  const Sha1Set gone(removing.begin(), removing.end());
  std::set<std::string> still_needed;
  std::set<std::string> freed;
  // Removing A while A and B both require lib puts lib in freed and in still_needed, so its row is
  // not proposed.
  for (const auto& row : rows) {
    auto& into = gone.contains(row.sha1) ? freed : still_needed;
    into.insert(row.requires_.begin(), row.requires_.end());
  }
  std::vector<OrphanRef> out;
  for (const auto& row : rows) {
    // The edges are matched against project ids, so a row without one can't be shown to be needed
    // or freed.
    if (gone.contains(row.sha1) || !row.project_id) continue;
    const std::string& id = *row.project_id;
    if (still_needed.contains(id) || !freed.contains(id)) continue;
    out.push_back({row.sha1, row.name, id});
  }
  return out;
}

Result<std::vector<InstalledMod>> orphan_rows(const data_root::DataRoot& root,
                                              std::string_view instance_id) {
  auto dir = root.instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  return list_installed(*dir);
}

}  // namespace quarnel::mods
