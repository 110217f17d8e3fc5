/*
 * Builds a migration plan for one instance in three steps: judge the enabled jars, ask the
 * catalogues for builds to replace the violated ones, then ask for the dependencies of each chosen
 * build. Control runs through plan_mc_migration, and the command at the end only connects it to
 * the app and its progress channel. Both question phases go through run_phase, whose workers each
 * write to their own slot of a presized vector, so results need no lock and keep the order of the
 * installed list. The second phase works on the rows that classify_migration made from the first.
 */
#include "mods/migration/plan.hpp"

#include <mutex>
#include <utility>
#include <vector>

#include "core/app.hpp"
#include "data_root/data_root.hpp"
#include "instances/store.hpp"
#include "mods/catalogues/platform.hpp"
#include "mods/compat/jar_scan_cache.hpp"
#include "mods/deps/dep_closure.hpp"
#include "mods/identity/cross_ids.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/migration/classify.hpp"
#include "network/throttle.hpp"
#include "util/parallel_for.hpp"
#include "util/safe_id.hpp"

namespace quarnel::mods::migration {

namespace {

// Runs `ask(i)` for every i below `count`, at most six at a time, with a tick per answer in the
// order answers arrive. A phase without work sends nothing.
template <class Ask>
void run_phase(std::size_t count, MigrationPlanPhase phase, const compat::ProgressSink& progress,
               Ask&& ask) {
  if (count == 0) return;
  const auto total = static_cast<std::uint32_t>(count);
  std::uint32_t done = 0;
  std::mutex m;
  // The opening tick goes out before any worker exists, so it needs no lock. Eleven questions
  // therefore give twelve ticks, with done running from 0 to 11.
  if (progress) progress({phase, 0, total});
  util::parallel_for(count, static_cast<unsigned>(kQueriesInFlight), [&](std::size_t i) {
    // A dialog waits on these; worker threads start as background traffic.
    network::run_in_foreground([&] { ask(i); });
    // The lock covers both the count and the send. If the send were outside it, two workers could
    // deliver their ticks in the wrong order and done would appear to fall.
    std::lock_guard lock(m);
    ++done;
    if (progress) progress({phase, done, total});
    return true;
  });
}

}  // namespace

// A bad id, an unreadable instance record, a failed listing or a failed pack origin read ends the
// whole plan with an error. Once the questions start, a failure costs only the answer it concerns.
Result<McMigrationPlan> plan_mc_migration(const data_root::DataRoot& root,
                                          std::string_view instance_id,
                                          const compat::ProgressSink& progress) {
  // The id is checked before any path is built from it; everything below uses the checked form.
  const auto id = root.instance_name(instance_id);
  if (!id) return error::fail(error::variants::InstanceNotFound{.id = std::string(instance_id)});
  return network::run_in_foreground([&]() -> Result<McMigrationPlan> {
    const auto dir = root.instance_dir(*id);
    auto record = instances::load_instance_file(root, id->str());
    if (!record) return error::fail(std::move(record.error()));
    auto rows = list_installed(dir);
    if (!rows) return error::fail(std::move(rows.error()));
    // Disabled rows go before facts are gathered, because from here on rows, facts and items are
    // matched by index.
    std::erase_if(*rows, [](const InstalledMod& row) { return !row.enabled; });
    auto origin = get_pack_origin(dir);
    if (!origin) return error::fail(std::move(origin.error()));
    const std::string& mc = record->mc_version;
    const instances::LoaderKind loader = record->loader;

    auto facts = compat::gather_compat_facts(dir, *rows, mc, loader, record->loader_version, *origin,
                                             compat::jar_scan_cache_path(root), progress);
    std::vector<MigrationItem> items;
    std::vector<std::size_t> to_ask;
    items.reserve(rows->size());
    for (std::size_t i = 0; i < rows->size(); ++i) {
      items.push_back({(*rows)[i].sha1, (*rows)[i].name, std::move(facts[i]), {}});
      const auto& f = items.back().facts;
      // Only a violated mod with a platform identity has a project to query. Other rows keep an
      // empty replacement and go to classification unasked.
      if (is_violated(f) && f.identity.kind == compat::ProbeIdentity::Kind::Platform) to_ask.push_back(i);
    }

    // Answers land by item number, so the plan does not depend on which catalogue answers first;
    // a failure only marks its own item.
    run_phase(to_ask.size(), MigrationPlanPhase::FindingReplacements, progress, [&](std::size_t q) {
      // Here q counts questions and to_ask[q] is the item: if items 1 and 4 are violated, question
      // 1 writes to item 4. No index occurs twice, so no two workers share an item.
      MigrationItem& item = items[to_ask[q]];
      auto got = platform_for(item.facts.identity.source)->versions(item.facts.identity.project_id, mc, loader);
      if (got) item.replacement = {Replacement::State::Listed, std::move(*got)};
      else item.replacement.state = Replacement::State::Failed;
    });
    McMigrationPlan plan = classify_migration(std::move(items));

    // A target whose dependencies could not be asked simply brings none.
    std::vector<DependencyNeed> needs(plan.replaceable.size());
    run_phase(needs.size(), MigrationPlanPhase::ResolvingDependencies, progress, [&](std::size_t q) {
      const ReplaceableRow& row = plan.replaceable[q];
      // The name is stored before the question, so a failed one leaves a named entry with an empty
      // list.
      needs[q].first = row.name;
      auto got = platform_for(row.target.source)->resolve_deps(row.target, mc, loader);
      if (!got) return;
      for (auto& dep : got->required) needs[q].second.push_back(std::move(dep.version));
    });

    // Disabled jars do not count as installed: they take no part in the plan.
    const auto aliases = load_aliases(dir, *rows);
    plan.new_dependencies = collect_new_dependencies(needs, installed_identity(*rows, aliases).installed_keys);
    return plan;
  });
}

Result<McMigrationPlan> mods_plan_mc_migration(core::App& app, std::string instance_id,
                                               ipc::Channel<MigrationPlanProgress> on_progress) {
  // The lambda borrows on_progress, which is sound because planning finishes, workers included,
  // before this call returns.
  return plan_mc_migration(app.data_root(), instance_id,
                           [&](const MigrationPlanProgress& tick) { on_progress.send(tick); });
}

void register_migration_plan_command(ipc::CommandRegistry& registry) {
  // The names in braces stand for the function's parameters in their order.
  registry.add(ipc::def_command<&mods_plan_mc_migration>(
      "mods_plan_mc_migration", ipc::Mode::Async, {"app", "instanceId", "onProgress"},
      " Plans the mods of an instance for its current game version and loader: every enabled\n"
      " mod lands in one row kind; violated mods are asked of their catalogues for a build, and\n"
      " each chosen build for the required dependencies the instance lacks. Read-only. Progress\n"
      " arrives on `onProgress` in the phases `checking_installed`, `finding_replacements`,\n"
      " `resolving_dependencies`; a phase without work sends nothing. A failed catalogue query\n"
      " only marks its own mod (`query_failed`)."));
}

}  // namespace quarnel::mods::migration
