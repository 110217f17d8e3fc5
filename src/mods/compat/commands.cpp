/*
 * Bodies and registrations of the commands that judge an instance's mods: dependency pre-flight,
 * the effects of removing or enabling mods, orphaned libraries and catalogue compatibility. The
 * bodies find the instance through the app's data root, gather facts from its jars or its
 * registry, and pass them to judging functions kept elsewhere. A failed step ends the command with
 * its error, so an empty result is not mistaken for a failure. Enable impact and orphans run in
 * shared functions of the outer namespace, which receive the pre-flight's scan and checks as
 * function pointers.
 */
#include "mods/compat/commands.hpp"

#include "core/app.hpp"
#include "instances/store.hpp"
#include "mods/compat/impact.hpp"
#include "mods/compat/pack_completion_status.hpp"
#include "mods/compat/probe.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/installed/orphans.hpp"

namespace quarnel::mods::compat {

// Loads the instance's context first, since the scan needs its folder, game version, loader and
// cache path. The violations are judged against the hashes of the enabled mods, not of every jar
// found.
Result<PreflightReport> instance_dependency_preflight(core::App& app, std::string instance_id) {
  auto context = load_preflight_context(app.data_root(), instance_id);
  if (!context) return error::fail(std::move(context.error()));
  auto facts = scan_jars_for_preflight(context->instance_dir, context->record.mc_version,
                                       context->record.loader, context->record.loader_version,
                                       context->cache_path);
  if (!facts) return error::fail(std::move(facts.error()));
  PreflightReport report;
  report.violations = preflight_violations(*facts, enabled_sha1s(*facts));
  report.pack_completion = pack_completion_status(context->instance_dir);
  // An enabled jar that could not be read is named in the report, so that an empty violations list
  // is not taken to cover it. Disabled ones are passed over.
  for (const auto& row : facts->unreadable)
    if (row.enabled) report.unjudged.push_back(row.sha1);
  return report;
}

// Gets the facts from one call instead of the context and scan steps of the pre-flight, as it
// needs nothing else from the context. If they cannot be loaded the error goes back, not an impact
// with nothing in it.
Result<RemovalImpact> mods_removal_impact(core::App& app, std::string instance_id,
                                          std::vector<std::string> sha1s) {
  auto facts = load_preflight_facts(app.data_root(), instance_id);
  if (!facts) return error::fail(std::move(facts.error()));
  return removal_impact(*facts, Sha1Set(sha1s.begin(), sha1s.end()));
}

namespace {
// The order matters: scan, then violation check, then enable check, as the struct is filled by
// position. Enable impact and orphan search both take this set, so the two work from the same scan
// and rules.
PreflightFunctions<PreflightFacts, PreflightFinding> preflight_functions() {
  return {&scan_jars_for_preflight, &find_violations, &enable_impact};
}
}  // namespace

Result<EnableImpact> mods_enable_impact(core::App& app, std::string instance_id,
                                        std::vector<std::string> sha1s) {
  // The mods:: qualifier names the outer function taking a data root. Unqualified, ordinary lookup
  // would stop at this function, which has the same name. The orphan search below does the same.
  return mods::mods_enable_impact(app.data_root(), instance_id, sha1s, preflight_functions());
}

Result<std::vector<OrphanRef>> mods_find_orphans(core::App& app, std::string instance_id,
                                                 std::vector<std::string> removing) {
  return mods::mods_find_orphans(app.data_root(), instance_id, removing, preflight_functions());
}

// Judges the mods against the game version and loader given, which need not be the instance's own;
// the instance record is read only to compare the two.
Result<std::vector<ModCompat>> check_instance_mod_compat(core::App& app, std::string id,
                                                         std::string mc, instances::LoaderKind loader) {
  auto dir = app.data_root().instance_dir(id);
  if (!dir) return error::fail(std::move(dir.error()));
  auto record = instances::load_instance_file(app.data_root(), id);
  if (!record) return error::fail(std::move(record.error()));
  auto rows = list_installed(*dir);
  if (!rows) return error::fail(std::move(rows.error()));
  // Disabled mods go before the facts are gathered, because facts and rows are matched by index
  // further down. Removing or reordering rows after that would pin one mod's status on another.
  std::erase_if(*rows, [](const InstalledMod& row) { return !row.enabled; });
  auto origin = get_pack_origin(*dir);
  if (!origin) return error::fail(std::move(origin.error()));
  // The installed loader's version says nothing about another platform.
  const auto loader_version = mc == record->mc_version && loader == record->loader
                                  ? record->loader_version
                                  : std::nullopt;
  const auto facts = gather_compat_facts(*dir, *rows, mc, loader, loader_version, *origin,
                                         jar_scan_cache_path(app.data_root()), {});
  std::vector<ModCompat> out;
  for (std::size_t i = 0; i < rows->size(); ++i) {
    // The available version is handed over beside the classification, so the status can carry the
    // build that was found.
    out.push_back({(*rows)[i].sha1, (*rows)[i].name,
                   compat_status(classify(facts[i]), facts[i].available_version)});
  }
  return out;
}

// The argument names stand in the order of the function's parameters, so a parameter added or
// moved there needs the same change in this list. The other registrations follow the same rule.
void register_preflight_command(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&instance_dependency_preflight>(
      "instance_dependency_preflight", ipc::Mode::Async, {"app", "instanceId"},
      " Offline dependency version pre-flight of an instance: reads every enabled mod jar's\n"
      " descriptor, builds a provider index and checks that every mandatory dependency is\n"
      " present and within its declared range. Uses no network; an empty `violations` list\n"
      " means no detected problems."));
}

// The instance is called "id" here but "instanceId" in the other commands registered in this
// namespace, so callers cannot use one name for all of them.
void register_live_compat_command(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&check_instance_mod_compat>(
      "check_instance_mod_compat", ipc::Mode::Async, {"app", "id", "mc", "loader"},
      " Whether each enabled mod has a catalogue build for the given game version and loader,\n"
      " changing no file. Mods with no platform identity (hand-dropped jars) and pack-origin\n"
      " mods report `Unknown`; a single mod's failed query becomes `Unknown` for that mod; the\n"
      " command fails as a whole only on a catastrophic error (instance missing, registry\n"
      " unreadable)."));
}

// Registers the wrapper above that takes the app, not the outer function of the same name that
// does the work.
void register_find_orphans_command(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&mods_find_orphans>(
      "mods_find_orphans", ipc::Mode::Async, {"app", "instanceId", "removing"},
      " Libraries that only the mods in `removing` needed, offered for removal with them. A\n"
      " library is offered only when removing it too breaks nothing that stays."));
}

void register_impact_commands(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&mods_removal_impact>(
      "mods_removal_impact", ipc::Mode::Async, {"app", "instanceId", "sha1s"},
      " Which enabled mods lose something they need if `sha1s` leave the instance, removed or\n"
      " disabled alike, and, transitively, which lose something once those are switched off\n"
      " too. `order` names the targets and those dependents in one safe disable order, to be\n"
      " switched off one by one as listed, all of them or only the targets. Offline and\n"
      " read-only: it feeds a dialog, and the removal is confirmed separately. An error, never\n"
      " an empty list, when an enabled target's jar could not be read or the registry no longer\n"
      " lists a target."));
  // Within this namespace the unqualified name means the wrapper taking the app, whose three
  // parameters match the three names listed.
  registry.add(ipc::def_command<&mods_enable_impact>(
      "mods_enable_impact", ipc::Mode::Async, {"app", "instanceId", "sha1s"},
      " What enabling `sha1s` would break or still miss, judged offline from the instance's jars;\n"
      " read-only."));
}

}  // namespace quarnel::mods::compat
