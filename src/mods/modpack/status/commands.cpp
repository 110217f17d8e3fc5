/*
 * Serves the requests that inspect or change an imported pack after its import. Handlers that take
 * an instance first turn the raw id into a checked name, directly or through the update checker.
 * Those that write then hold a claim on the instance: a shared one for recording substitutes and
 * restoring files, an exclusive one for detaching. Two stores are involved: the installed registry
 * holds the pack origin and the mod rows, while `instance.json` holds the pack fields that
 * detaching clears. The registration functions at the end bind the handlers to their command
 * names.
 */
#include "mods/modpack/status/commands.hpp"

#include <algorithm>
#include <filesystem>
#include <set>

#include "instances/journal/journal.hpp"
#include "instances/store.hpp"
#include "ipc/events.hpp"
#include "mods/compat/pack_completion_status.hpp"
#include "mods/install/install.hpp"
#include "mods/install/install_events.hpp"
#include "mods/install/mod_installed.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/modpack/import/import_records.hpp"
#include "mods/modpack/status/status.hpp"
#include "instances/paths/tree_listing.hpp"
#include "network/throttle.hpp"
#include "process/instance_claims.hpp"
#include "util/ascii.hpp"
#include "util/safe_id.hpp"

namespace quarnel::mods::modpack {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

// Used both when the instance has no pack origin and when the origin lists no file with the
// requested SHA-1; a caller cannot tell the two apart by this error.
Error no_pack_origin() { return v::ModsNotFound{.platform = "pack_origin"}; }

// A recorded path is tested only below the game folder.
bool stays_inside(std::string_view rel) {
  if (rel.empty() || rel.front() == '/' || rel.find('\\') != std::string_view::npos) return false;
  // Walks the parts between slashes. For "config/../x" the parts are "config" and then "..", which
  // ends it with false. At the last part `end` is the length, so `start` becomes length + 1 and
  // the loop stops; the `<=` lets a trailing slash yield one last empty part, which is accepted.
  for (std::size_t start = 0; start <= rel.size();) {
    const std::size_t end = std::min(rel.find('/', start), rel.size());
    const std::string_view part = rel.substr(start, end - start);
    if (part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

// The install paths of the origin's other files that are there now; a failed test is absence.
std::set<std::string> present_other_files(const fs::path& instance_dir, const PackOrigin& origin) {
  std::set<std::string> present;
  const fs::path game = instance_dir / ".minecraft";
  for (const auto& file : origin.files) {
    // Jars directly in the mods folder are left out here because `compute_status` gets them
    // through the installed rows. A path that fails the containment test is skipped, so it counts
    // as absent.
    if (is_direct_mod_jar(file.install_path) || !stays_inside(file.install_path)) continue;
    std::error_code ec;
    if (fs::exists(instances::join_rel(game, file.install_path), ec) && !ec) present.insert(file.install_path);
  }
  return present;
}

}  // namespace

// Takes no claim, so it can run while another operation holds the instance. The answer joins three
// things: the origin recorded at import, the mod rows of the folder now, and which other pack
// files exist on disk.
Result<std::optional<ModpackStatus>> modpack_status(core::App& app, std::string instance_id) {
  auto id = app.data_root().instance_name(instance_id);
  if (!id) return error::fail(std::move(id.error()));
  const fs::path dir = app.data_root().instance_dir(*id);
  auto registry = read_installed_registry(dir);
  if (!registry) return error::fail(std::move(registry.error()));
  // Success with an empty value, not an error, and decided before the mods are listed.
  if (!registry->pack_origin) return std::optional<ModpackStatus>{};
  auto rows = list_installed(dir);
  if (!rows) return error::fail(std::move(rows.error()));
  ModpackStatus status = compute_status(*registry->pack_origin, *rows, present_other_files(dir, *registry->pack_origin));
  status.pack_completion = pack_completion_status(dir);
  return std::optional<ModpackStatus>{std::move(status)};
}

// Links a missing pack entry to the SHA-1 of an installed mod. The substitute is looked up first
// and the pack origin second, so when both are absent the error names "substitute".
Result<std::monostate> modpack_resolve_missing_with(core::App& app, std::string instance_id,
                                                    std::string entry_filename, std::string entry_mod_name,
                                                    ModSource substitute_source,
                                                    std::string substitute_project_id) {
  auto id = app.data_root().instance_name(instance_id);
  if (!id) return error::fail(std::move(id.error()));
  // Kept until return, so an exclusive claim such as the one detaching takes cannot begin between
  // the lookup and the save.
  auto claim = process::claim_shared_write(id->str());
  if (!claim) return error::fail(std::move(claim.error()));
  const fs::path dir = app.data_root().instance_dir(*id);
  auto rows = list_installed(dir);
  if (!rows) return error::fail(std::move(rows.error()));
  const auto row = std::find_if(rows->begin(), rows->end(), [&](const InstalledMod& r) {
    return r.source == substitute_source && r.project_id == substitute_project_id;
  });
  if (row == rows->end()) return error::fail(v::ModsNotFound{.platform = "substitute"});
  // Stored in lower case, whatever case the row uses.
  const std::string sha1 = util::ascii_lower(row->sha1);

  const fs::path file = registry_file_path(dir);
  // The lock spans load, change and save. Taking it after the load would let another registry
  // writer's change be overwritten by this older copy.
  RegistryGuard guard = lock_registry(file);
  auto registry = load_installed_registry(file);
  if (!registry) return error::fail(std::move(registry.error()));
  // The upgrade changes the loaded copy alone, and the result tells whether there is something to
  // write.
  const bool upgraded = upgrade_installed_registry(*registry);
  if (!registry->pack_origin) {
    // The command fails here anyway, but the upgrade is saved first; otherwise it would be lost
    // with the local copy.
    if (upgraded) {
      if (auto saved = save_installed_registry(file, *registry); !saved) return error::fail(std::move(saved.error()));
    }
    return error::fail(no_pack_origin());
  }
  auto& resolved = registry->pack_origin->resolved_missing;
  // An earlier answer for the same entry is dropped, so a repeated call replaces instead of
  // adding. "Blocked-1.jar" and "blocked-1.JAR" are one file name here, while the mod name must
  // match exactly. This has to run before the push below, which moves both strings away.
  std::erase_if(resolved, [&](const ResolvedMissing& r) {
    return util::ascii_iequals(r.filename, entry_filename) && r.mod_name == entry_mod_name;
  });
  resolved.push_back({std::move(entry_filename), std::move(entry_mod_name), sha1});
  if (auto saved = save_installed_registry(file, *registry); !saved) return error::fail(std::move(saved.error()));
  return std::monostate{};
}

// Finds the file by hash in the pack origin, downloads it to its recorded path, writes a journal
// entry and then announces it. A failure at any step before the journal returns early, without
// journal entry or event.
Result<std::monostate> modpack_restore_file(core::App& app, std::string instance_id, std::string sha1) {
  auto id = app.data_root().instance_name(instance_id);
  if (!id) return error::fail(std::move(id.error()));
  // Declared outside the block because the event after it still needs the file's data, when the
  // registry copy and the claim are gone.
  std::optional<PackOriginFile> file;
  {
    auto claim = process::claim_shared_write(id->str());
    if (!claim) return error::fail(std::move(claim.error()));
    const fs::path dir = app.data_root().instance_dir(*id);
    const fs::path data = app.data_root().app_dir();
    auto registry = read_installed_registry(dir);
    if (!registry) return error::fail(std::move(registry.error()));
    if (!registry->pack_origin) return error::fail(no_pack_origin());
    for (const auto& f : registry->pack_origin->files) {
      // Case is ignored, so "AB" finds "ab". With several files of equal content the first one
      // listed is restored.
      if (util::ascii_iequals(f.sha1, sha1)) {
        file = f;
        break;
      }
    }
    if (!file) return error::fail(no_pack_origin());
    // A file without a URL has nowhere to be fetched from, so this gets its own error and no
    // progress is set up.
    if (file->url.empty()) return error::fail(v::ModpackBundledNoUrl{.mod_name = file->name});
    const auto ticks = progress_to_event_fixed(app.events(), id->str(), file->project_id);
    // "mods/back.jar" goes through the mod installer, "resourcepacks/r.zip" is merely placed.
    const bool is_mod = file->install_path.starts_with("mods/");
    if (is_mod) {
      // The pack file does not carry the game version and loader that the mod version needs, so
      // they come from the instance's own record.
      auto record = instances::load_instance_file(app.data_root(), id->str());
      if (!record) return error::fail(std::move(record.error()));
      const ModpackFile as_pack_file{.project_id = file->project_id, .version_id = file->version_id,
                                     .name = file->name, .filename = file->filename,
                                     .install_path = file->install_path, .sha1 = file->sha1, .md5 = std::nullopt,
                                     .url = file->url, .size = file->size, .env_client = file->env_client,
                                     .source = file->source};
      auto placed = install_one(data, dir, pack_file_to_mod_version(as_pack_file, record->mc_version, record->loader),
                                std::nullopt, ticks);
      if (!placed) return error::fail(std::move(placed.error()));
    } else {
      // The hash is lowered before it is handed over, as the recorded spelling may differ. No mod
      // row results from this branch.
      auto placed = place_version_file(data, dir, file->url, util::ascii_lower(file->sha1), file->install_path,
                                       file->size, ticks);
      if (!placed) return error::fail(std::move(placed.error()));
    }
    namespace journal = instances::journal;
    // Recorded while the claim is still held, and only after the file was placed.
    journal::journal_record(dir, journal::JournalEvent{journal::JournalEvent::Content{
                                     .action = is_mod ? journal::ContentAction::ModInstalled
                                                      : journal::ContentAction::AssetInstalled,
                                     .subject = file->name,
                                     .from_version = std::nullopt,
                                     .to_version = std::nullopt,
                                     .affected = std::nullopt,
                                     .report_id = std::nullopt}});
  }
  (void)ipc::emit(app.events(), ModInstalled{id->str(), file->sha1, file->filename, file->name});
  return std::monostate{};
}

// Clears the six pack fields but leaves the installed registry alone. The pack origin therefore
// survives, and `modpack_status` still reports on a detached instance.
Result<instances::InstanceWithStatus> detach_instance_pack(core::App& app, std::string id) {
  auto name = app.data_root().instance_name(id);
  if (!name) return error::fail(std::move(name.error()));
  // Held across the read-modify-write, so no update or item writer can write in between.
  auto claim = process::claim_write(name->str());
  if (!claim) return error::fail(std::move(claim.error()));
  auto stored = instances::update_instance_json(app.data_root().instance_json(*name), [](instances::InstanceFile& r) {
    r.mrpack_name.reset();
    r.mrpack_version.reset();
    r.mrpack_project_id.reset();
    r.mrpack_source.reset();
    r.mrpack_summary.reset();
    r.mrpack_version_id.reset();
    // Returned whatever the fields held before, so detaching a plain instance succeeds as well.
    return true;
  });
  if (!stored) return error::fail(std::move(stored.error()));
  return instances::load_instance_with_status(app.data_root(), name->str());
}

// A pack that cannot be checked, for instance for want of a key, comes back as a status value; an
// unknown instance is an error.
Result<ModpackUpdateStatus> modpack_update_status(core::App& app, std::string instance_id) {
  return network::run_in_foreground([&] { return check_pack_update(app.data_root(), instance_id); });
}

// An id given twice gets two entries, and an instance whose record cannot be read fails in its own
// entry without failing the batch.
Result<std::vector<ModpackInstanceUpdate>> modpacks_check_updates(core::App& app,
                                                                  std::vector<std::string> instance_ids) {
  return check_pack_updates(app.data_root(), instance_ids);
}

void register_detach_pack_command(ipc::CommandRegistry& registry) {
  // In these registrations the names stand in the order of the function's parameters, with "app"
  // first; a changed signature needs its list changed too.
  registry.add(ipc::def_command<&detach_instance_pack>(
      "detach_instance_pack", ipc::Mode::Sync, {"app", "id"},
      " Makes a pack instance a plain one: its pack fields leave `instance.json`; its files and\n"
      " its installed mods stay. Refused while the game runs or anything else changes it."));
}

void register_pack_status_commands(ipc::CommandRegistry& registry) {
  using ipc::Mode;
  registry.add(ipc::def_command<&modpack_status>(
      "modpack_status", Mode::Async, {"app", "instance_id"},
      " The instance's pack as imported against its files now; `null` for an instance with no\n"
      " recorded pack origin."));
  registry.add(ipc::def_command<&modpack_resolve_missing_with>(
      "modpack_resolve_missing_with", Mode::Async,
      {"app", "instance_id", "entry_filename", "entry_mod_name", "substitute_source", "substitute_project_id"},
      " Records that an installed mod from another catalogue stands in for a pack file the\n"
      " import could not download. The substitute must be installed already."));
  registry.add(ipc::def_command<&modpack_restore_file>(
      "modpack_restore_file", Mode::Async, {"app", "instance_id", "sha1"},
      " Installs again a pack file (named by its SHA-1 in the pack origin) that is no longer in\n"
      " the instance."));
}

void register_update_check_commands(ipc::CommandRegistry& registry) {
  using ipc::Mode;
  registry.add(ipc::def_command<&modpack_update_status>(
      "modpack_update_status", Mode::Async, {"app", "instance_id"},
      " Whether a newer version of the instance's pack is published."));
  registry.add(ipc::def_command<&modpacks_check_updates>(
      "modpacks_check_updates", Mode::Async, {"app", "instance_ids"},
      " The update check of many instances, a few at a time; entries in the order the checks\n"
      " finished."));
}

}  // namespace quarnel::mods::modpack
