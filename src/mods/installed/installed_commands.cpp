/*
 * Serves the commands that list, switch, reveal and trace the installed mods of an instance. Each
 * handler resolves the instance folder from its id, works on the registry rows or the pack origin,
 * and passes errors back as results. Listing first refreshes names from the summary cache and then
 * reconciles the rows with the folder, so it can write. Switching a mod on or off shares one path
 * that takes the claim, changes the jar, then writes the journal and sends the event.
 */
#include "mods/installed/installed_commands.hpp"

#include <fmt/format.h>

#include <map>
#include <set>

#include "core/app.hpp"
#include "diag/diag.hpp"
#include "instances/journal/journal.hpp"
#include "ipc/events.hpp"
#include "mods/assets/commands.hpp"
#include "mods/catalogues/summary_cache.hpp"
#include "mods/compat/commands.hpp"
#include "mods/install/install.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/installed/mod_toggle.hpp"
#include "mods/installed/mods_reconciled.hpp"
#include "mods/local/commands.hpp"
#include "mods/trash/commands.hpp"
#include "mods/updates/commands.hpp"
#include "mods/updates/holds.hpp"
#include "platform/shell.hpp"
#include "process/instance_claims.hpp"
#include "util/ascii.hpp"
#include "util/safe_id.hpp"

namespace quarnel::mods {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

// The pointer leads into `rows`, so it is valid only while that vector lives unchanged. Null means
// that no row has the hash.
const InstalledMod* find_row(const std::vector<InstalledMod>& rows, std::string_view sha1) {
  for (const auto& r : rows)
    if (util::ascii_iequals(r.sha1, sha1)) return &r;
  return nullptr;
}

// The shared path of enable and disable. The order is claim, folder, label, change, journal,
// event, so a refused or failed change leaves no journal line and sends no event.
Result<std::monostate> toggle(core::App& app, const std::string& instance_id, const std::string& sha1,
                              bool enabled) {
  auto claim = process::claim_shared_write(instance_id);
  if (!claim) return error::fail(std::move(claim.error()));
  auto dir = app.data_root().instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  // The label is taken before the change; a listing that fails only costs the journal line.
  std::optional<std::pair<std::string, std::optional<std::string>>> label;
  // Name and version are copied into the label because the rows end with this block, while the
  // journal line is written after the change.
  if (auto rows = list_installed(*dir)) {
    if (const auto* row = find_row(*rows, sha1)) label = std::pair{row->name, row->version_number};
  }
  // The only step after the folder lookup that can fail the command; a missing label merely skips
  // the journal.
  if (auto done = set_mod_enabled(*dir, sha1, enabled); !done) return error::fail(std::move(done.error()));
  if (label) {
    instances::journal::journal_record(
        *dir, {instances::journal::JournalEvent::Content{
                  enabled ? instances::journal::ContentAction::ModEnabled
                          : instances::journal::ContentAction::ModDisabled,
                  label->first, label->second, std::nullopt, std::nullopt, std::nullopt}});
  }
  (void)ipc::emit(app.events(), ModToggle{instance_id, sha1, enabled});
  return std::monostate{};
}

}  // namespace

// Works in three steps: collect the project ids under the lock, read the cached names without it,
// then lock again and apply them. Rows without a source or project id, such as a jar with no
// catalogue link, keep their names.
Result<void> backfill_display_names(const fs::path& summaries_file, const fs::path& instance_dir) {
  const fs::path file = registry_file_path(instance_dir);
  std::map<ModSource, std::set<std::string>> wanted;
  {
    // The guard ends with this block, so the registry is not locked while the summary cache is
    // read.
    const auto guard = lock_registry(file);
    auto record = load_installed_registry(file);
    if (!record) return error::fail(std::move(record.error()));
    for (const auto& row : record->mods)
      if (row.source && row.project_id) wanted[*row.source].insert(*row.project_id);
  }
  std::map<std::pair<ModSource, std::string>, std::string> names;
  // One cache read per catalogue; the set has already removed repeated project ids.
  for (const auto& [source, ids] : wanted) {
    const std::vector<std::string> list(ids.begin(), ids.end());
    // The key holds the source as well, because the same id text may occur on both catalogues for
    // different projects.
    for (auto& s : read_cached_summaries(summaries_file, source, list))
      names[{source, s.project_id}] = s.name;
  }
  const auto guard = lock_registry(file);
  // Loaded afresh, since the registry may have changed while it was unlocked. Saving the first
  // copy would undo such a change; a row added meanwhile simply finds no name and waits for the
  // next listing.
  auto record = load_installed_registry(file);
  if (!record) return error::fail(std::move(record.error()));
  bool changed = false;
  for (auto& row : record->mods) {
    if (!row.source || !row.project_id) continue;
    const auto it = names.find({*row.source, *row.project_id});
    // A project missing from the cache keeps its present name, and an equal name does not count as
    // a change.
    if (it != names.end() && it->second != row.name) {
      row.name = it->second;
      changed = true;
    }
  }
  // Without a change the file is not rewritten, so an ordinary listing costs no save here.
  if (!changed) return {};
  return save_installed_registry(file, *record);
}

Result<std::vector<InstalledMod>> mods_list_installed(core::App& app, std::string instance_id) {
  auto dir = app.data_root().instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  // Runs before the listing so that the returned rows carry the new names. A failure is only
  // logged, as old names are better than no list.
  if (auto filled = backfill_display_names(app.data_root().mods_cache_file(), *dir); !filled)
    diag::write("[mods] display-name backfill failed: " + filled.error().message());
  auto listed = list_taking_external_change(*dir);
  if (!listed) return error::fail(std::move(listed.error()));
  // The flag tells that the folder had changed outside; without it no event is sent, so a listing
  // made in answer to the event does not set off another by itself.
  if (listed->second) (void)ipc::emit(app.events(), ModsReconciled{instance_id});
  return std::move(listed->first);
}

Result<std::optional<PackOriginSummary>> mods_pack_origin_summary(core::App& app,
                                                                   std::string instance_id) {
  auto dir = app.data_root().instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  auto origin = get_pack_origin(*dir);
  if (!origin) return error::fail(std::move(origin.error()));
  // An instance without a pack is a normal answer, not an error: the result holds an empty
  // optional.
  if (!*origin) return std::optional<PackOriginSummary>();
  PackOriginSummary summary{(*origin)->project_name, {}};
  // Only files placed under mods/ count: "mods/a.jar" is taken, "config/a.json" is not. Hashes are
  // lower-cased so that callers can compare them as plain text.
  for (const auto& f : (*origin)->files)
    if (f.install_path.starts_with("mods/")) summary.mod_shas.push_back(util::ascii_lower(f.sha1));
  return std::optional<PackOriginSummary>(std::move(summary));
}

// Finds the row by hash, builds the path the jar has on disk and checks that it is there before
// asking the shell to show it.
Result<std::monostate> mods_reveal_file(core::App& app, std::string instance_id, std::string sha1) {
  auto dir = app.data_root().instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  auto rows = list_installed(*dir);
  if (!rows) return error::fail(std::move(rows.error()));
  const auto* row = find_row(*rows, sha1);
  if (!row) return error::fail(v::ModsNotFound{.platform = "installed"});
  // The name comes from the registry and is about to be joined to a path, so it must be a single
  // plain folder entry before the disk is touched.
  if (!util::is_safe_folder_name(row->filename))
    return error::fail(v::ModsUnsafeFilename{.filename = row->filename});
  // The row keeps the name without the suffix: a.jar is looked for as a.jar when enabled and as
  // a.jar.disabled when not.
  const fs::path file = mods_dir(*dir) / (row->enabled ? row->filename : row->filename + ".disabled");
  std::error_code ec;
  const bool present = fs::exists(file, ec);
  // A failed check, such as a folder that may not be read, is reported with its own reason. A file
  // that is merely absent leaves `ec` clear and gets the "no such file" text below.
  if (ec) return error::fail(v::ModsInstancePath{.path = file.string(), .details = ec.message()});
  if (!present) {
    return error::fail(v::ModsInstancePath{
        .path = file.string(),
        .details = std::make_error_code(std::errc::no_such_file_or_directory).message()});
  }
  if (auto shown = platform::current_shell()->reveal(file); !shown)
    return error::fail(platform::opener_error(file, shown.error()));
  return std::monostate{};
}

Result<std::monostate> mods_enable(core::App& app, std::string instance_id, std::string sha1) {
  return toggle(app, instance_id, sha1, true);
}

Result<std::monostate> mods_disable(core::App& app, std::string instance_id, std::string sha1) {
  return toggle(app, instance_id, sha1, false);
}

void register_reveal_command(ipc::CommandRegistry& registry) {
  using ipc::Mode;
  registry.add(ipc::def_command<&mods_reveal_file>(
      "mods_reveal_file", Mode::Async, {"app", "instanceId", "sha1"},
      " Shows an installed mod's jar in the file manager (its `.disabled` name when off)."));
}

// In the command table's order, which puts the local-jar commands among these.
void register_installed_commands(ipc::CommandRegistry& registry) {
  using ipc::Mode;
  registry.add(ipc::def_command<&mods_list_installed>(
      "mods_list_installed", Mode::Async, {"app", "instanceId"},
      " The instance's mods: registry rows reconciled with the jars in its mods folder, names\n"
      " refreshed from the summary cache. Sends `mods-reconciled` once when the folder had\n"
      " changed outside the launcher. Not write-free: the reconcile is saved."));
  registry.add(ipc::def_command<&mods_disable>(
      "mods_disable", Mode::Async, {"app", "instanceId", "sha1"},
      " Rename `<name>.jar` to `<name>.jar.disabled` and flip the registry\n"
      " flag so the next launch skips this mod. Emits `mod-toggle` with\n"
      " `enabled: false`.\n"
      "\n"
      " Under the shared maintenance claim: refused with `InstanceBusy` while a\n"
      " long operation (a pack update, a mod migration, a clone, a world migration)\n"
      " holds the instance; still allowed while the game runs."));
  registry.add(ipc::def_command<&mods_enable>(
      "mods_enable", Mode::Async, {"app", "instanceId", "sha1"},
      " Inverse of `mods_disable`. Emits `mod-toggle` with `enabled: true`.\n"
      " Same shared maintenance claim as `mods_disable`."));
  // These calls add other modules' commands at this point of the table, so moving one changes the
  // table's order.
  trash::register_trash_commands(registry);
  updates::register_check_updates_command(registry);
  register_hold_commands(registry);
  updates::register_last_update_check_command(registry);
  assets::register_asset_commands(registry);
  compat::register_live_compat_command(registry);
  local::register_compat_scan_command(registry);
}

void register_pack_origin_command(ipc::CommandRegistry& registry) {
  using ipc::Mode;
  registry.add(ipc::def_command<&mods_pack_origin_summary>(
      "mods_pack_origin_summary", Mode::Async, {"app", "instanceId"},
      " The modpack the instance came from and the SHA-1s of its mods; null without one."));
}

}  // namespace quarnel::mods
