/*
 * Applies one confirmed repair to an instance. Control enters at execute_repair_for, which passes
 * three gates in turn (no running game, the program-wide flag, a shared claim on the instance) and
 * hands the choice to carry_out, where a visitor picks the branch for the variant's alternative.
 * An error from a step of the repair goes back to the caller, and a destructor clears the flag on
 * that way out too. After a success the newest diagnosis is looked up and its signature stored in
 * the instance's record.
 */
#include "logs/diagnose/repair.hpp"

#include <memory>
#include <type_traits>
#include <variant>

#include "instances/journal/journal.hpp"
#include "instances/manage.hpp"
#include "instances/store.hpp"
#include "logs/diagnose/engine.hpp"
#include "mods/deps/dep_closure.hpp"
#include "mods/install/commands.hpp"
#include "mods/install/helpers.hpp"
#include "mods/install/install.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/local/jar_meta.hpp"
#include "network/jar_cache.hpp"
#include "process/game_registry.hpp"
#include "process/instance_claims.hpp"
#include "process/repair_flag.hpp"
#include "verify/repair.hpp"
#include "versions/pipeline.hpp"

namespace quarnel::logs {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

struct ModLabel {
  std::string name;
  std::optional<std::string> version;
};

// A list that cannot be read gives the same nullopt as a hash without a row. Callers then leave
// out the journal entry and carry on with the repair.
std::optional<ModLabel> installed_mod_label(const fs::path& dir, std::string_view sha1) {
  auto rows = mods::list_installed(dir);
  if (!rows) return std::nullopt;
  for (const auto& row : *rows)
    if (row.sha1 == sha1) return ModLabel{row.name, row.version_number};
  return std::nullopt;
}

void journal_content(const fs::path& dir, instances::journal::ContentAction action, const ModLabel& label) {
  instances::journal::journal_record(dir, instances::journal::JournalEvent{instances::journal::JournalEvent::Content{
                                     action, label.name, label.version, std::nullopt, std::nullopt, std::nullopt}});
}

// Fetches the target and its required dependencies into the jar cache before anything of the
// instance changes, so that a download that fails leaves the old jar in place. The cache hold
// keeps what was fetched there until the install has placed it.
Result<void> warm_reinstall(const mods::install::InstallTarget& t, const mods::VersionRef& target) {
  // A target that brings its own platform factory overrides the default lookup.
  auto client = std::shared_ptr<mods::ModPlatform>(t.platforms ? t.platforms(target.source)
                                                                : mods::platform_for(target.source));
  auto build = mods::install::find_version(*client, t.mc_version, t.loader, target, false);
  if (!build) return error::fail(std::move(build.error()));
  auto rows = mods::list_installed(t.instance_dir);
  if (!rows) return error::fail(std::move(rows.error()));
  // The closure is worked out against the mods already installed, and only what it plans is
  // fetched besides the build itself.
  auto closure = mods::transitive_required_closure(
      mods::joined_fetch(client, std::make_shared<mods::LoaderProjectCache>(), t.mc_version, t.loader),
      {*build}, mods::installed_identity(*rows, {}));
  if (!closure) return error::fail(std::move(closure.error()));
  const bool modern = mods::local::mc_is_1_13_or_later(t.mc_version);
  mods::install::RunDownloads downloads;
  // The pointers refer into `build` and `closure`, so neither may be changed or moved while the
  // loop runs.
  std::vector<const mods::ModVersion*> builds{&*build};
  for (const auto& dep : closure->planned) builds.push_back(&dep.version);
  for (const auto* b : builds) {
    auto warmed = mods::install::warm_and_scan_jar(t.data_root, *b, {}, t.loader, modern, downloads);
    // The first jar that fails ends the loop, and the jars after it are not tried.
    if (!warmed) return error::fail(std::move(warmed.error()));
  }
  return {};
}

Result<void> carry_out(core::App& app, std::string_view instance_id, const RepairChoice& choice,
                       const mods::repair::RepairServices& services) {
  const auto& root = app.data_root();
  const std::string id(instance_id);
  return std::visit(
      [&](const auto& c) -> Result<void> {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, RepairChoice::RaiseHeap>) {
          // The heap asked for is not stored as it comes: it is first brought into the range that
          // suits the machine's memory.
          const std::uint32_t heap = instances::clamp_heap_mb(c.to_mb, services.ram_mb());
          auto stored = instances::store_setting(root, id, [heap](instances::InstanceFile& r) { r.max_heap_mb = heap; });
          if (!stored) return error::fail(std::move(stored.error()));
          return {};
        } else if constexpr (std::is_same_v<C, RepairChoice::ReinstallLoader>) {
          auto version = verify::load_instance_by_id(app, id);
          if (!version) return error::fail(std::move(version.error()));
          auto installed = versions::install_version_files(app, *version, id);
          if (!installed) return error::fail(std::move(installed.error()));
          return {};
        } else if constexpr (std::is_same_v<C, RepairChoice::Reinstall>) {
          auto target = mods::install::target_for(app, id);
          if (!target) return error::fail(std::move(target.error()));
          // Declared ahead of the download and alive until this branch returns, so it spans both
          // the warming and the install.
          network::JarCacheHold hold;
          if (auto warmed = warm_reinstall(*target, c.target); !warmed) return warmed;
          // Read before the removal, because afterwards there is no row left to take the name and
          // version from.
          const auto label = installed_mod_label(target->instance_dir, c.old_sha1);
          if (auto removed = mods::remove_installed_jar(target->instance_dir, c.old_sha1); !removed)
            return removed;
          // Recorded as soon as the jar is gone, so the entry stands even when the install below
          // fails.
          if (label) journal_content(target->instance_dir, instances::journal::ContentAction::ModRemoved, *label);
          auto summary = mods::install::install_with_deps_body(*target, c.target, {}, false);
          if (!summary) return error::fail(std::move(summary.error()));
          return {};
        } else if constexpr (std::is_same_v<C, RepairChoice::DisableMod>) {
          auto dir = root.instance_dir(id);
          if (!dir) return error::fail(std::move(dir.error()));
          // The label is taken before the mod's state changes, and the entry is written only once
          // the change has succeeded.
          const auto label = installed_mod_label(*dir, c.sha1);
          if (auto disabled = mods::set_mod_enabled(*dir, c.sha1, false); !disabled) return disabled;
          if (label) journal_content(*dir, instances::journal::ContentAction::ModDisabled, *label);
          return {};
        } else {
          // Reached by whichever alternative is not named above. A new alternative with the same
          // three members would compile and land here, so give it a branch of its own.
          auto target = mods::install::target_for(app, id);
          if (!target) return error::fail(std::move(target.error()));
          auto summary = mods::install::install_with_deps_body(
              *target, mods::VersionRef{c.source, c.project_id, c.version_id}, {}, false);
          if (!summary) return error::fail(std::move(summary.error()));
          return {};
        }
      },
      choice.value);
}

// Clears the program-wide repair flag on every way out once it was taken.
struct FlagRelease {
  ~FlagRelease() { process::repair_in_progress().store(false); }
};

}  // namespace

// Overwrites the signature stored before, so an instance remembers one handled log at a time.
Result<instances::InstanceWithStatus> write_instance_handled_log_sig(const data_root::DataRoot& root,
                                                                     std::string_view instance_id,
                                                                     const std::string& signature) {
  return instances::store_setting(root, instance_id,
                                  [&](instances::InstanceFile& r) { r.handled_log_sig = signature; });
}

Result<void> execute_repair_for(core::App& app, std::string_view instance_id, const RepairChoice& choice,
                                const mods::repair::RepairServices& services) {
  // Asks about games of all instances, not just this one, and does so before the flag is touched.
  if (process::games().any_running()) return error::fail(v::InstanceBusy{});
  bool expected = false;
  // Testing and setting in one atomic step lets only one of two simultaneous callers through. The
  // loser returns before FlagRelease exists and so cannot clear the winner's flag.
  if (!process::repair_in_progress().compare_exchange_strong(expected, true))
    return error::fail(v::InstanceBusy{});
  FlagRelease release;
  // The claim is declared after the flag's guard and is therefore destroyed first: the instance is
  // free again by the time the flag clears.
  auto claim = process::claim_shared_write(instance_id);
  if (!claim) return error::fail(v::InstanceBusy{});
  // A failed repair returns here, ahead of the marking, so its log stays unhandled.
  if (auto done = carry_out(app, instance_id, choice, services); !done) return done;
  // Best effort: the repair itself succeeded.
  if (auto found = find_latest_diagnosis(app.data_root(), instance_id); found && *found)
    (void)write_instance_handled_log_sig(app.data_root(), instance_id, log_signature((*found)->second));
  return {};
}

}  // namespace quarnel::logs
