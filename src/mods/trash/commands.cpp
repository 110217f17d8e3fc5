/*
 * Three commands move mods into an instance's trash and bring them back, leaving the file work to
 * uninstall_to_trash and restore_from_trash. Each runs that work under the shared claim and, once
 * the claim is given back, writes a journal entry and emits an event for each row that changed.
 * The two uninstall commands share one path, so removing a single mod is a bulk call with one
 * hash. Failures travel back as error values through Result.
 */
#include "mods/trash/commands.hpp"

#include <chrono>

#include "core/app.hpp"
#include "instances/journal/journal.hpp"
#include "ipc/events.hpp"
#include "mods/install/mod_installed.hpp"
#include "mods/installed/mod_uninstalled.hpp"
#include "mods/trash/trash.hpp"
#include "process/instance_claims.hpp"

namespace quarnel::mods::trash {

namespace {

namespace journal = instances::journal;

// Runs `body` on the instance folder under the shared maintenance claim, which is given back
// before the caller writes its journal entries and events.
template <class T, class Body>
Result<T> under_claim(core::App& app, const std::string& instance_id, std::filesystem::path& dir,
                      Body body) {
  // The claim lives until this function returns, so it spans the folder lookup and the whole of
  // `body`. A refused claim returns before `dir` is set, so on that path the caller must not use
  // `dir`.
  auto claim = process::claim_shared_write(instance_id);
  if (!claim) return error::fail(std::move(claim.error()));
  auto resolved = app.data_root().instance_dir(instance_id);
  if (!resolved) return error::fail(std::move(resolved.error()));
  dir = std::move(*resolved);
  return body(dir);
}

Result<UninstallReceipt> uninstall(core::App& app, const std::string& instance_id,
                                   const std::vector<std::string>& sha1s) {
  std::filesystem::path dir;
  auto done = under_claim<Uninstalled>(app, instance_id, dir, [&](const std::filesystem::path& d) {
    return uninstall_to_trash(d, sha1s, std::chrono::system_clock::now());
  });
  if (!done) return error::fail(std::move(done.error()));
  // These are the rows taken off the registry, so a hash that matched nothing gives no journal
  // entry and no event.
  for (const auto& row : done->rows) {
    journal::journal_record(
        dir, {journal::JournalEvent::Content{journal::ContentAction::ModRemoved, row.name,
                                             row.version_number, std::nullopt, std::nullopt,
                                             std::nullopt}});
    (void)ipc::emit(app.events(), ModUninstalled{instance_id, row.sha1});
  }
  return std::move(done->receipt);
}

}  // namespace

Result<UninstallReceipt> mods_uninstall(core::App& app, std::string instance_id, std::string sha1) {
  return uninstall(app, instance_id, {std::move(sha1)});
}

Result<UninstallReceipt> mods_uninstall_many(core::App& app, std::string instance_id,
                                             std::vector<std::string> sha1s) {
  return uninstall(app, instance_id, sha1s);
}

Result<RestoreReport> mods_restore_uninstalled(core::App& app, std::string instance_id,
                                               std::string token) {
  std::filesystem::path dir;
  auto done = under_claim<Restored>(app, instance_id, dir, [&](const std::filesystem::path& d) {
    return restore_from_trash(d, token);
  });
  // `dir` may still be empty here, so the folder is looked up again. If that lookup fails too, the
  // mark is left out and the busy error is returned all the same.
  if (!done && done.error().get<error::variants::InstanceBusy>()) {
    // Refused before it began: the jars wait for the undo to be pressed again.
    if (auto resolved = app.data_root().instance_dir(instance_id)) keep_refused_undo(*resolved, token);
  }
  if (!done) return error::fail(std::move(done.error()));
  // The jars that came back are announced even when a later item stopped the walk.
  for (const auto& row : done->rows) {
    // The version goes into the to slot here and into the from slot on a removal: a mod at 2.1 is
    // logged as leaving 2.1, then as coming back to 2.1.
    journal::journal_record(dir, {journal::JournalEvent::Content{
                                     journal::ContentAction::ModRestored, row.name, std::nullopt,
                                     row.version_number, std::nullopt, std::nullopt}});
    (void)ipc::emit(app.events(), ModInstalled{instance_id, row.sha1, row.filename, row.name});
  }
  // The error of a stopped walk travels beside the rows, not in place of them. It is returned only
  // after the announcements, and the caller then gets the error and not the partial report.
  if (done->error) return error::fail(std::move(*done->error));
  return std::move(done->report);
}

void register_trash_commands(ipc::CommandRegistry& registry) {
  using ipc::Mode;
  registry.add(ipc::def_command<&mods_uninstall>(
      "mods_uninstall", Mode::Async, {"app", "instanceId", "sha1"},
      " Moves the mod with this SHA-1 (either flavour) into the instance's trash and drops its\n"
      " registry row. An unknown SHA-1 is already gone: a receipt without items. Emits\n"
      " `mod-uninstalled`. Shared maintenance claim."));
  registry.add(ipc::def_command<&mods_uninstall_many>(
      "mods_uninstall_many", Mode::Async, {"app", "instanceId", "sha1s"},
      " The same for several mods in one call: one trash entry and one token, so a bulk\n"
      " removal is one undo."));
  registry.add(ipc::def_command<&mods_restore_uninstalled>(
      "mods_restore_uninstalled", Mode::Async, {"app", "instanceId", "token"},
      " Undoes one uninstall call: its jars return under their old names and their rows as they\n"
      " were, never over a file already there. `expired` when the trash entry was purged.\n"
      " Emits `mod-installed` per restored mod. Shared maintenance claim."));
}

}  // namespace quarnel::mods::trash
