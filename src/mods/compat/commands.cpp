#include "mods/compat/commands.hpp"

#include "app/app.hpp"
#include "mods/compat/impact.hpp"
#include "mods/compat/pack_completion_status.hpp"

namespace quarnel::mods::compat {

Result<PreflightReport> instance_dependency_preflight(app::App& app, std::string instance_id) {
  auto context = load_preflight_context(app.data_root(), instance_id);
  if (!context) return error::fail(std::move(context.error()));
  auto facts = scan_jars_for_preflight(context->instance_dir, context->record.mc_version,
                                       context->record.loader, context->record.loader_version,
                                       context->cache_path);
  if (!facts) return error::fail(std::move(facts.error()));
  PreflightReport report;
  report.violations = preflight_violations(*facts, enabled_sha1s(*facts));
  report.pack_completion = pack_completion_status(context->instance_dir);
  for (const auto& row : facts->unreadable)
    if (row.enabled) report.unjudged.push_back(row.sha1);
  return report;
}

Result<RemovalImpact> mods_removal_impact(app::App& app, std::string instance_id,
                                          std::vector<std::string> sha1s) {
  auto facts = load_preflight_facts(app.data_root(), instance_id);
  if (!facts) return error::fail(std::move(facts.error()));
  return removal_impact(*facts, Sha1Set(sha1s.begin(), sha1s.end()));
}

void register_preflight_command(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&instance_dependency_preflight>(
      "instance_dependency_preflight", ipc::Mode::Async, {"app", "instanceId"},
      " Offline dependency version pre-flight of an instance: reads every enabled mod jar's\n"
      " descriptor, builds a provider index and checks that every mandatory dependency is\n"
      " present and within its declared range. Uses no network; an empty `violations` list\n"
      " means no detected problems."));
}

void register_removal_impact_command(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&mods_removal_impact>(
      "mods_removal_impact", ipc::Mode::Async, {"app", "instanceId", "sha1s"},
      " Which enabled mods lose something they need if `sha1s` leave the instance, removed or\n"
      " disabled alike, and, transitively, which lose something once those are switched off\n"
      " too. `order` names the targets and those dependents in one safe disable order, to be\n"
      " switched off one by one as listed, all of them or only the targets. Offline and\n"
      " read-only: it feeds a dialog, and the removal is confirmed separately. An error, never\n"
      " an empty list, when an enabled target's jar could not be read or the registry no longer\n"
      " lists a target."));
}

}  // namespace quarnel::mods::compat
