/*
 * Swaps one installed jar for another build of a catalogue project and reports the result. Control
 * goes from the command through update_one_claimed, which checks the id and holds the claim, into
 * update_one_body, which finds the build, gathers its dependencies, runs the transaction and then
 * writes the journal, events, summary and dependency edges. The install list and the landed files
 * run in the same order, target first, because the summary pairs them by index. A failure before
 * the transaction returns without a failure event; one inside it sends ModInstallFailed and
 * ModsReconciled.
 */
#include "mods/install/update_one_command.hpp"

#include "instances/journal/journal.hpp"
#include "mods/install/commands.hpp"
#include "mods/install/mod_install_failed.hpp"
#include "mods/install/mod_installed.hpp"
#include "mods/install/update_deps.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/installed/mod_uninstalled.hpp"
#include "mods/installed/mods_reconciled.hpp"
#include "mods/txn/update_one.hpp"
#include "process/instance_claims.hpp"
#include "util/ascii.hpp"
#include "util/safe_id.hpp"

namespace quarnel::mods::install {

namespace v = error::variants;
namespace journal = instances::journal;

InstallSummary update_summary(const std::vector<ModVersion>& install_list,
                              const std::vector<InstalledFile>& landed, const DisplayNames& names) {
  InstallSummary out;
  if (!install_list.empty()) out.primary_name = install_list.front().name;
  // The shorter list sets the bound: with three builds and two landed files, two rows are made and
  // neither vector is read past its end.
  const std::size_t pairs = std::min(install_list.size(), landed.size());
  for (std::size_t i = 0; i < pairs; ++i) {
    const auto& build = install_list[i];
    const auto& file = landed[i];
    // A dependency whose identical file was already there brought nothing new.
    if (i > 0 && file.placement) {
      // The display name is looked up by source and project id; without one the landed file's own
      // name is shown.
      const auto it = names.find({build.source, build.project_id});
      out.installed_dependencies.push_back(it != names.end() ? it->second : file.name);
    }
    out.details.push_back(installed_detail(build, file));
  }
  return out;
}

Result<InstallSummary> update_one_body(const InstallTarget& t, const std::string& old_sha1,
                                       const ModVersion& wanted, bool allow_off_platform) {
  const auto platform = [&t](ModSource source) { return platform_of(t, source); };
  auto client = platform(wanted.source);
  auto found = find_version(*client, t.mc_version, t.loader,
                            VersionRef{wanted.source, wanted.project_id, wanted.version_id},
                            allow_off_platform);
  if (!found) return error::fail(std::move(found.error()));
  const ModVersion& build = *found;

  // Shared ownership, because the progress sink, the gathering step and the transaction all work
  // on the same counters.
  auto counters = std::make_shared<InstallCounters>();
  InstallProgressSink progress;
  if (t.events) progress = progress_to_event(*t.events, t.instance_id, build.project_id, counters);
  auto deps = gather_update_deps(t, *client, build, old_sha1, progress, *counters);
  if (!deps) return error::fail(std::move(deps.error()));

  // The order here must match `landed` below: the target, then the dependencies in install order.
  std::vector<ModVersion> install_list{build};
  install_list.insert(install_list.end(), deps->to_add.begin(), deps->to_add.end());
  const auto names = display_names(t.summary_file, t.ttl_days, install_list, platform);
  std::optional<std::string> from_version;
  // Read from the rows taken before the swap, as the journal needs the outgoing version. It stays
  // empty when no row has the hash or the matching row carries no version number.
  for (const auto& row : deps->installed) {
    if (!util::ascii_iequals(row.sha1, old_sha1)) continue;
    from_version = row.version_number;
    break;
  }

  // Everything is in the jar cache now: only the swap touches the instance.
  auto done = txn::update_one(build, deps->to_add, t.instance_dir, old_sha1, t.data_root, progress,
                              counters);
  // The event takes its copy of the error before the error is moved to the caller; the other way
  // round it would carry a moved-from value.
  if (!done) {
    if (t.events) {
      (void)ipc::emit(*t.events, ModInstallFailed{t.instance_id, wanted.project_id, done.error()});
      (void)ipc::emit(*t.events, ModsReconciled{t.instance_id});
    }
    return error::fail(std::move(done.error()));
  }

  journal::journal_record(t.instance_dir,
                          {journal::JournalEvent::Content{journal::ContentAction::ModUpdated, build.name,
                                                          from_version, build.version_number,
                                                          std::nullopt, std::nullopt}});
  // Mirrors install_list, so landed[0] is the target and landed[i] belongs to install_list[i].
  std::vector<InstalledFile> landed{done->target};
  landed.insert(landed.end(), done->dependencies.begin(), done->dependencies.end());
  if (t.events) {
    (void)ipc::emit(*t.events, ModUninstalled{t.instance_id, done->removed_sha1});
    // A file that was already there is announced too, since `placement` is not looked at here.
    for (const auto& file : landed)
      (void)ipc::emit(*t.events, ModInstalled{t.instance_id, file.sha1, file.filename, file.name});
  }
  auto summary = update_summary(install_list, landed, names);
  for (auto& row : deps->skipped) summary.details.push_back(std::move(row));
  // The edges go to the row of the new SHA-1, so this has to follow the swap. A failure is passed
  // to the log helper and the update still counts as done.
  log_requires_edges_failure(t.instance_id, done->target.sha1,
                             set_requires(t.instance_dir, done->target.sha1, deps->edges));
  return summary;
}

Result<InstallSummary> update_one_claimed(const std::string& instance_id, const TargetOf& target_of,
                                          const std::string& old_sha1, const ModVersion& wanted,
                                          bool allow_off_platform) {
  // The id names a folder and a claim: one plain name only.
  if (!util::SafeName::from(instance_id)) return error::fail(v::InstanceNotFound{.id = instance_id});
  // The claim is a local held until the return, so it covers the whole body. The target is asked
  // for only once the claim is held.
  auto claim = process::claim_shared_write(instance_id);
  if (!claim) return error::fail(std::move(claim.error()));
  auto target = target_of(instance_id);
  if (!target) return error::fail(std::move(target.error()));
  return update_one_body(*target, old_sha1, wanted, allow_off_platform);
}

// A command's thread runs at background priority, so an update's requests and downloads queue
// behind the catalogue pages the user is looking at.
Result<InstallSummary> mods_update_one(core::App& app, std::string instance_id, std::string old_sha1,
                                       ModVersion target, bool allow_off_platform) {
  return update_one_claimed(
      instance_id, [&app](const std::string& id) { return target_for(app, id); }, old_sha1, target,
      allow_off_platform);
}

void register_update_one_command(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&mods_update_one>(
      "mods_update_one", ipc::Mode::Async,
      {"app", "instance_id", "old_sha1", "target", "allow_off_platform"},
      " Replaces the installed jar `oldSha1` by the build `target` names, asked of the catalogue\n"
      " again, with the required dependencies it newly needs; the jar keeps its on/off state and\n"
      " a failure puts the old one back."));
}

}  // namespace quarnel::mods::install
