/*
 * Carries a list of migration actions out on one instance and gives back an outcome for each. The
 * command checks the instance name, takes the write claim and builds the scope; a single visitor
 * then runs the actions in list order, gathering outcomes, report details and journal entries. An
 * action's error becomes a failed row, so the loop goes on. Disabled and removed mods are
 * journalled at once, but entries for installed jars wait until the loop ends, because they carry
 * the id of a report written from all the details together.
 */
#include "mods/migration/migration_apply.hpp"

#include "core/app.hpp"
#include "instances/journal/journal.hpp"
#include "instances/journal/task_reports.hpp"
#include "instances/settings/app_file.hpp"
#include "ipc/events.hpp"
#include "mods/catalogues/platform.hpp"
#include "mods/install/helpers.hpp"
#include "mods/install/install.hpp"
#include "mods/install/install_events.hpp"
#include "mods/install/mod_install_failed.hpp"
#include "mods/install/mod_installed.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/installed/mod_toggle.hpp"
#include "mods/installed/mod_uninstalled.hpp"
#include "mods/txn/update_one.hpp"
#include "process/instance_claims.hpp"
#include "util/ascii.hpp"
#include "util/safe_id.hpp"
#include "util/utf8.hpp"

namespace quarnel::mods {

namespace fs = std::filesystem;
namespace journal = instances::journal;
using Outcome = McMigrationRowOutcome;

std::optional<std::pair<std::string, std::optional<std::string>>> installed_row_label(
    const fs::path& instance_dir, std::string_view sha1) {
  // Callers ask before they change the row: once a jar is replaced or removed, its old SHA-1 no
  // longer finds a name or version.
  auto rows = list_installed(instance_dir);
  if (!rows) return std::nullopt;
  for (const auto& row : *rows) {
    // The first match wins, so rows sharing a SHA-1 are all labelled by the earliest of them.
    if (util::ascii_iequals(row.sha1, sha1)) return std::pair{row.name, row.version_number};
  }
  return std::nullopt;
}

namespace {

journal::JournalEvent content_entry(journal::ContentAction action, std::string subject,
                                    std::optional<std::string> from, std::optional<std::string> to) {
  // The entry starts without a report id. For installs apply_migration_actions fills it in later;
  // entries of stranded rows are written as they are.
  return {journal::JournalEvent::Content{action, std::move(subject), std::move(from), std::move(to),
                                         std::nullopt, std::nullopt}};
}

// The projects' titles of every build the actions install, asked in one batch per catalogue.
install::DisplayNames project_titles(const MigrationScope& scope,
                                     const std::vector<MigrationAction>& actions) {
  // Disable and Remove match neither branch below, so a migration made only of those asks with an
  // empty list.
  std::vector<ModVersion> builds;
  for (const auto& action : actions) {
    if (const auto* r = std::get_if<MigrationAction::Replace>(&action.value))
      builds.push_back(r->target);
    if (const auto* d = std::get_if<MigrationAction::InstallDependency>(&action.value))
      builds.push_back(d->target);
  }
  return install::display_names(scope.summary_file, scope.ttl_days, builds, platform_for);
}

// Visitor with one call operator per action kind, all adding to the same three lists. It holds the
// scope by reference, so the scope must outlive it.
class Run {
 public:
  Run(const MigrationScope& scope, install::DisplayNames titles)
      : scope_(scope), titles_(std::move(titles)) {}

  template <class P>
  void announce(const P& payload) {
    // The result is dropped on purpose: an event that can't be sent must not turn a finished
    // change into a failure.
    if (scope_.events) (void)ipc::emit(*scope_.events, payload);
  }

  InstallProgressSink sink(const std::string& project_id) {
    if (!scope_.events) return {};
    // Each action counts as a task of one file, so its progress reads 1 of 1 and not its place in
    // the migration. Shared ownership lets the counters outlive this function, which returns
    // before the install starts.
    auto counters = std::make_shared<InstallCounters>();
    counters->current = 1;
    counters->total = 1;
    return progress_to_event(*scope_.events, scope_.instance_id, project_id, counters);
  }

  void failed(const ModVersion& target, Error error) {
    // The event is built before the error is moved into the row; the other way round it would
    // carry an emptied error.
    announce(ModInstallFailed{scope_.instance_id, target.project_id, error});
    outcomes.push_back({Outcome::Failed{target.name, std::move(error)}});
  }

  // The update names the row after the build it is given: here, after the project's title.
  ModVersion titled(const ModVersion& build) const {
    // Works on a copy, so the action's own target keeps the build's name for the outcome row and
    // the report detail.
    ModVersion out = build;
    out.name = install::display_name_for(build, titles_);
    return out;
  }

  void operator()(const MigrationAction::Replace& a) {
    // Read before the update, which takes the old row away. A missing label doesn't stop the
    // replacement; the journal entry then just lacks its old version.
    const auto old = installed_row_label(scope_.instance_dir, a.old_sha1);
    auto done = txn::update_one(titled(a.target), {}, scope_.instance_dir, a.old_sha1,
                                scope_.data_root, sink(a.target.project_id), nullptr);
    if (!done) return failed(a.target, std::move(done.error()));
    // Listeners hear a replacement as a removal followed by an install, and neither is sent unless
    // the whole update went through.
    announce(ModUninstalled{scope_.instance_id, a.old_sha1});
    const InstalledFile& file = done->target;
    announce(ModInstalled{scope_.instance_id, file.sha1, file.filename, file.name});
    // The subject is the new row's name, which is the project's title where one was found.
    // Replacing version 1.0 with 2.0 is recorded as from 1.0 to 2.0.
    pending.push_back(content_entry(journal::ContentAction::ModUpdated, file.name,
                                    old ? old->second : std::nullopt, a.target.version_number));
    details.push_back(install::installed_detail(a.target, file));
    outcomes.push_back({Outcome::Replaced{a.old_sha1, a.target.name, file.sha1}});
  }

  void operator()(const MigrationAction::InstallDependency& a) {
    auto done =
        install_one(scope_.data_root, scope_.instance_dir, a.target,
                    install::display_name_for(a.target, titles_), sink(a.target.project_id));
    if (!done) return failed(a.target, std::move(done.error()));
    announce(ModInstalled{scope_.instance_id, done->sha1, done->filename, done->name});
    // A new dependency has no earlier version, and its entry leaves the new one empty as well.
    pending.push_back(content_entry(journal::ContentAction::ModInstalled, done->name, std::nullopt,
                                    std::nullopt));
    details.push_back(install::installed_detail(a.target, *done));
    outcomes.push_back({Outcome::InstalledDependency{a.target.name, done->sha1}});
  }

  // A stranded row's change; its display name when it went through (its journal entry
  // written), none when it failed (its row recorded).
  template <class Change>
  std::optional<std::string> stranded(const std::string& sha1, journal::ContentAction action,
                                      Change change) {
    // Must come before the change, since a removed row can no longer supply the name and version
    // for the journal.
    const auto label = installed_row_label(scope_.instance_dir, sha1);
    // With no row to name it, the mod goes by its SHA-1, in a failed outcome as well as a
    // successful one.
    std::string name = label ? label->first : sha1;
    if (auto done = change(); !done) {
      outcomes.push_back({Outcome::Failed{std::move(name), std::move(done.error())}});
      return std::nullopt;
    }
    // A change can succeed without a listed row, as a removal does when the jar is already gone.
    // It still gets an outcome, but no journal entry.
    if (label) {
      journal::journal_record(scope_.instance_dir,
                              content_entry(action, label->first, label->second, std::nullopt));
    }
    return name;
  }

  void operator()(const MigrationAction::Disable& a) {
    auto name = stranded(a.sha1, journal::ContentAction::ModDisabled,
                         [&] { return set_mod_enabled(scope_.instance_dir, a.sha1, false); });
    // The failed row is already recorded, and no event is sent for it.
    if (!name) return;
    announce(ModToggle{scope_.instance_id, a.sha1, false});
    outcomes.push_back({Outcome::Disabled{a.sha1, std::move(*name)}});
  }

  void operator()(const MigrationAction::Remove& a) {
    auto name = stranded(a.sha1, journal::ContentAction::ModRemoved,
                         [&] { return remove_installed_jar(scope_.instance_dir, a.sha1); });
    if (!name) return;
    announce(ModUninstalled{scope_.instance_id, a.sha1});
    outcomes.push_back({Outcome::Removed{a.sha1, std::move(*name)}});
  }

  std::vector<McMigrationRowOutcome> outcomes;
  // Grows in step with pending, one element in each per installed jar, so testing either for
  // emptiness answers for both.
  std::vector<instances::TaskDetail> details;
  std::vector<journal::JournalEvent> pending;  // of the installs, written with the report id

 private:
  const MigrationScope& scope_;
  install::DisplayNames titles_;
};

}  // namespace

McMigrationReport apply_migration_actions(const MigrationScope& scope,
                                          const std::vector<MigrationAction>& actions) {
  Run run(scope, project_titles(scope, actions));
  // The visitor is passed as an lvalue, so the lists build up in this one object across all the
  // actions.
  for (const auto& action : actions) std::visit(run, action.value);
  if (!run.details.empty()) {
    // The report comes first because the journal entries need its id. Without any installed jar
    // there is neither a report nor a pending entry.
    const std::string report_id = instances::mint_and_record(scope.instance_dir, std::move(run.details));
    for (auto& entry : run.pending) {
      std::get<journal::JournalEvent::Content>(entry.value).report_id = report_id;
      journal::journal_record(scope.instance_dir, std::move(entry));
    }
  }
  return McMigrationReport{std::move(run.outcomes)};
}

Result<McMigrationReport> mods_apply_mc_migration(core::App& app, std::string instance_id,
                                                  McMigrationSelections selections) {
  // Checked before anything is claimed under its name.
  const auto id = app.data_root().instance_name(instance_id);
  // A refused name is answered as an instance that wasn't found, echoing the string the caller
  // sent.
  if (!id) return error::fail(error::variants::InstanceNotFound{.id = std::move(instance_id)});
  // Held in a local until the function returns, so the claim covers the whole apply.
  auto claim = process::claim_write(id->str());
  if (!claim) return error::fail(std::move(claim.error()));
  MigrationScope scope{app.data_root().app_dir(), app.data_root().instance_dir(*id), id->str(),
                       &app.events()};
  scope.summary_file = app.data_root().mods_cache_file();
  // Unreadable settings don't block the migration; the lifetime is simply left unset.
  if (auto settings = instances::read_app_json(app.data_root().app_file()))
    scope.ttl_days = settings->general.mod_metadata_ttl_days;
  return apply_migration_actions(scope, resolve_migration_selections(selections));
}

void register_migration_apply_command(ipc::CommandRegistry& registry) {
  // Callers send instanceId and selections under these keys, while app comes from the call
  // context.
  registry.add(ipc::def_command<&mods_apply_mc_migration>(
      "mods_apply_mc_migration", ipc::Mode::Async, {"app", "instanceId", "selections"},
      " Carries out a reviewed game-version migration: replacements, then new dependencies, then\n"
      " the stranded choices, one action at a time. A failing action is a `failed` row; the\n"
      " others stand. `InstanceBusy` while the game runs or another long operation holds the\n"
      " instance."));
}

}  // namespace quarnel::mods
