/*
 * Replaces one library pack with another version and brings the worlds along. The entry point
 * takes the guards, checks the instance and fetches the bytes, then hands them to `update_at`,
 * which changes the library, the worlds and the registry. The new file is installed before the old
 * one is touched, and under a new name the old file and row go only once the migrations show no
 * failure. Trouble in a world comes back as a row of the outcome, while other failures end the
 * update with an error.
 */
#include "datapacks/update.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/app.hpp"
#include "datapacks/catalogue.hpp"
#include "datapacks/gates.hpp"
#include "datapacks/library.hpp"
#include "datapacks/migrate.hpp"
#include "datapacks/registry.hpp"
#include "diag/diag.hpp"
#include "instances/store.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/local/jar_meta.hpp"
#include "mods/vanillatweaks/build.hpp"
#include "network/throttle.hpp"
#include "process/datapack_update_guard.hpp"
#include "process/game_registry.hpp"
#include "process/instance_claims.hpp"
#include "util/utf8.hpp"

namespace quarnel::datapacks {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

// True for an empty list, so a pack that no world holds counts as fully updated.
bool completed(const std::vector<WorldMigration>& migrations) {
  return std::none_of(migrations.begin(), migrations.end(), [](const WorldMigration& m) { return m.is_failure(); });
}

}  // namespace

Result<DatapackUpdateOutcome> update_at(const fs::path& instance, std::string_view old_name, std::string_view new_name,
                                        std::string bytes, const mods::ModVersion& target) {
  const PackProvenance provenance{.project_id = target.project_id,
                                  .version_id = target.version_id,
                                  .version_number = target.version_number,
                                  .source = target.source};
  // The old name becomes part of a path that is deleted further down. Checking it before the
  // install means a refused update leaves no new file behind.
  if (!is_plain_file_name(old_name)) return error::fail(v::ModsUnsafeFilename{.filename = std::string(old_name)});

  // Names that differ only in letter case count as the same, and the old spelling is kept.
  // Updating "dp-1.zip" to "DP-1.ZIP" installs under "dp-1.zip", so the "file/dp-1.zip" names in
  // the worlds stay right and no migration is needed.
  if (util::unicode_lower(old_name) == util::unicode_lower(new_name)) {
    auto install = install_named_at(instance, old_name, std::move(bytes), provenance);
    if (!install) return error::fail(std::move(install.error()));
    // Worked out before the return, because the initialiser there moves `refreshed` away before it
    // sets `completed`.
    const bool done = completed(install->refreshed);
    return DatapackUpdateOutcome{.pack = std::move(install->pack), .migrations = std::move(install->refreshed),
                                 .completed = done, .old_copy_kept = false};
  }

  auto install = install_named_at(instance, new_name, std::move(bytes), provenance);
  if (!install) return error::fail(std::move(install.error()));
  std::vector<WorldMigration> migrations = std::move(install->refreshed);
  // Uses the name the install reports, since that is the file now in the library.
  auto moved = migrate_placements(instance, old_name, install->pack.filename);
  if (moved) {
    for (auto& row : *moved) migrations.push_back(std::move(row));
  } else {
    diag::write(fmt::format("datapacks: update of {} to {} could not check the worlds; none was moved: {}", old_name,
                            install->pack.filename, moved.error().message()));
    // The new pack is already installed at this point, so the failure is added to the outcome
    // instead of being returned as an error that would hide the install.
    migrations.push_back({WorldMigration::WorldsUnchecked{.error = std::move(moved.error())}});
  }
  // Both files and both rows stay. Running the same update again installs the new pack once more
  // and moves the worlds that are left.
  if (!completed(migrations))
    return DatapackUpdateOutcome{.pack = std::move(install->pack), .migrations = std::move(migrations),
                                 .completed = false, .old_copy_kept = true};

  const fs::path old_file = instance / "datapacks" / std::string(old_name);
  std::error_code ec;
  fs::remove(old_file, ec);
  // An old file that is already gone is no failure.
  if (ec && ec != std::errc::no_such_file_or_directory)
    return error::fail(mods::instance_path_error(old_file, ec));
  {
    std::lock_guard guard(datapack_registry_lock());
    // Loaded after the install, so the new pack's row is part of what gets saved and only the old
    // row is taken out.
    LoadedRegistry loaded = load_registry(instance);
    if (!loaded.writable)
      return error::fail(mods::instance_path_error(registry_path_at(instance),
                                                   "the registry could not be read; not saving over it"));
    std::erase_if(loaded.record.datapacks, [&](const DatapackRow& r) { return r.pack.filename == old_name; });
    loaded.record.version = kRegistryVersion;
    if (auto saved = save_registry(instance, loaded.record); !saved) return error::fail(std::move(saved.error()));
  }
  return DatapackUpdateOutcome{.pack = std::move(install->pack), .migrations = std::move(migrations),
                               .completed = true, .old_copy_kept = false};
}

// The guard and the claim are locals, so both are held through the download and the file changes
// until this returns. The checks come before any download, so a refused instance costs no traffic.
Result<DatapackUpdateOutcome> datapacks_update_one(core::App& app, std::string instance_id, std::string old_filename,
                                                   mods::ModVersion target) {
  // One update in the whole program, and no game starts while it runs.
  auto update_guard = process::DatapackUpdateGuard::try_acquire();
  if (!update_guard) return error::fail(v::InstanceBusy{});
  auto claim = begin_write(instance_id);
  if (!claim) return error::fail(std::move(claim.error()));
  auto record = require_datapack_support(app, instance_id);
  if (!record) return error::fail(std::move(record.error()));
  auto dir = app.data_root().instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  // VanillaTweaks zips packs on demand: its service rebuilds the pack for the instance's line.
  std::optional<std::string> family;
  if (target.source == mods::ModSource::VanillaTweaks) {
    family = mods::vanillatweaks::version_prefix_key(record->mc_version);
    // A game version without a release line stops here, before anything is requested.
    if (!family) return error::fail(v::VanillaTweaksUnavailable{.mc_version = record->mc_version});
  }
  // The player is watching this download: its requests go ahead of background traffic.
  return network::run_in_foreground([&]() -> Result<DatapackUpdateOutcome> {
    if (family) {
      auto file = mods::vanillatweaks::download_vt_pack(*family, target.project_id);
      if (!file) return error::fail(std::move(file.error()));
      // The new name comes from the built file here, and from the target's primary file in the
      // catalogue case below.
      return update_at(*dir, old_filename, file->filename, std::move(file->bytes), target);
    }
    auto bytes = download_catalog_datapack(app.data_root().app_dir(), target);
    if (!bytes) return error::fail(std::move(bytes.error()));
    return update_at(*dir, old_filename, target.primary_file.filename, std::move(*bytes), target);
  });
}

}  // namespace quarnel::datapacks
