/*
 * Fetches the archive of the Modrinth version an instance records and writes its overrides into
 * the game folder once more. The claim is taken first, then the record is read, the archive
 * staged, the overrides extracted and the origin's extras stored; a failing step ends the run with
 * its error. The one piece of shared state is the settings-sync hook, kept behind a mutex and
 * asked for the files that extraction must skip.
 */
#include "mods/modpack/update/reimport.hpp"

#include <mutex>
#include <optional>

#include "instances/store.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/modpack/import/overrides.hpp"
#include "mods/modpack/import/pack_read.hpp"
#include "mods/modpack/source/modrinth.hpp"
#include "mods/modpack/source/stage.hpp"
#include "process/instance_claims.hpp"
#include "util/safe_id.hpp"

namespace quarnel::mods::modpack {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {
std::mutex& sync_hook_mutex() {
  static std::mutex m;
  return m;
}
// Built on first use, so the hook may be set from another unit's static initialisation.
SharedSyncFiles& sync_hook() {
  static SharedSyncFiles h;
  return h;
}
}  // namespace

void set_shared_sync_files_hook(SharedSyncFiles h) {
  std::lock_guard lock(sync_hook_mutex());
  sync_hook() = std::move(h);
}

Result<std::vector<std::string>> shared_sync_files(const fs::path& instance_dir) {
  SharedSyncFiles h;
  {
    // The hook is copied under the lock and called after it, so a slow hook holds up no other
    // caller, and one that sets the hook again does not deadlock.
    std::lock_guard lock(sync_hook_mutex());
    h = sync_hook();
  }
  if (!h) return std::vector<std::string>{};
  return h(instance_dir);
}

Result<void> reimport_overrides(core::App& app, const std::string& instance_id, const ModpackEndpoints& endpoints,
                                const ModpackProgressSink& progress) {
  const auto id = app.data_root().instance_name(instance_id);
  if (!id) return error::fail(v::InstanceNotFound{.id = instance_id});
  // Optional so that it can be dropped before the last progress event; early returns drop it by
  // scope.
  std::optional<process::MaintenanceClaim> claim;
  {
    auto taken = process::claim_write(id->str());
    if (!taken) return error::fail(std::move(taken.error()));
    claim.emplace(std::move(*taken));
  }
  // Read with the claim held, so the version ids below are not from before another holder's
  // change.
  auto record = instances::load_instance_file(app.data_root(), id->str());
  if (!record) return error::fail(std::move(record.error()));
  if (record->mrpack_source != ModSource::Modrinth || !record->mrpack_project_id || !record->mrpack_version_id)
    return error::fail(v::ModsNotFound{.platform = "modrinth"});
  const fs::path instance_dir = app.data_root().instance_dir(*id);

  // Staged as a pack download is: streamed to a file and checked against the version's SHA-1.
  auto staged = ModrinthPackSource(endpoints).stage(app.data_root(), *record->mrpack_project_id,
                                                    *record->mrpack_version_id);
  if (!staged) return error::fail(std::move(staged.error()));
  StagedFileGuard guard{fs::path(*staged)};
  auto zip = open_pack_file(*staged);
  if (!zip) return error::fail(std::move(zip.error()));
  const fs::path game = instance_dir / ".minecraft";
  // Has to come before the extraction, whose own worlds would otherwise count as existing ones.
  const auto worlds = existing_override_worlds(*zip, game);
  auto shared = shared_sync_files(instance_dir);
  // A failing hook ends the run before extraction, so shared files are not overwritten for want of
  // the list.
  if (!shared) return error::fail(std::move(shared.error()));
  auto extracted = extract_overrides(*zip, game, worlds, *shared, [&](std::uint32_t current, std::uint32_t total) {
    if (progress) progress(ModpackProgress{ModpackProgress::ExtractingOverrides{current, total}});
  });
  if (!extracted) return error::fail(std::move(extracted.error()));
  // Runs after the extraction so that jars the overrides put into the mods folder are classified
  // too.
  auto inert = classify_inert_jars(mods_dir(instance_dir), record->loader, record->mc_version);
  if (auto stored = set_pack_origin_extras(instance_dir, std::move(extracted->skipped), std::move(inert)); !stored)
    return error::fail(std::move(stored.error()));
  // Released before Done is reported, so a listener that starts other work on the instance at once
  // does not meet this claim.
  claim.reset();
  if (progress) progress(ModpackProgress{ModpackProgress::Done{}});
  return {};
}

}  // namespace quarnel::mods::modpack
