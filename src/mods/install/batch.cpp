/*
 * Vets the builds' checksums, downloads the jars into the cache, then commits the builds one by
 * one, and undoes the run's additions when a commit fails. Two snapshots, of the file names in the
 * mods folder and of the checksums in the registry, are taken between the last download and the
 * first commit; the rollback holds the batch against them to tell what the run added from what was
 * there. A snapshot that could not be taken is passed on as absent, and that half of the rollback
 * is skipped.
 */
#include "mods/install/batch.hpp"

#include <fmt/format.h>

#include <set>

#include "diag/diag.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/store.hpp"
#include "network/jar_cache.hpp"
#include "util/ascii.hpp"

namespace quarnel::mods::install {

namespace fs = std::filesystem;

namespace {

// The exact names in the mods folder: on a case-sensitive file system a new "mod.jar" beside an
// old "Mod.jar" is a file of this run and must go on a rollback. None when it cannot be listed.
std::optional<std::set<std::string>> mods_snapshot(const fs::path& dir) {
  std::error_code ec = injected_fault("list", dir);
  std::set<std::string> names;
  if (!ec) {
    fs::directory_iterator it(dir, ec);
    // A missing folder is a valid empty snapshot, not a failure: whatever is in it after a commit
    // came later, so a rollback may remove it.
    if (ec == std::errc::no_such_file_or_directory) return names;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
      names.insert(it->path().filename().string());
  }
  if (ec) {
    diag::write("install_batch: mods/ unreadable — a rollback would skip file removals");
    return std::nullopt;
  }
  return names;
}

std::optional<std::set<std::string>> registry_snapshot(const fs::path& instance_dir) {
  const auto file = registry_file_path(instance_dir);
  auto record = [&]() -> Result<InstalledRegistry> {
    if (const auto ec = injected_fault("read", file)) return error::fail(error::io_error(file.string(), ec));
    return load_installed_registry(file);
  }();
  if (!record) {
    diag::write("install_batch: registry unreadable — a rollback would skip record removals");
    return std::nullopt;
  }
  std::set<std::string> out;
  // Lowered because rows may differ in hex case; the rollback lowers a row's checksum in the same
  // way before it compares.
  for (const auto& row : record->mods) out.insert(util::ascii_lower(row.sha1));
  return out;
}

void rollback(const Batch& batch, std::size_t last, const std::vector<std::string>& shas,
              const std::optional<std::set<std::string>>& files,
              const std::optional<std::set<std::string>>& rows) {
  if (files) {
    const fs::path dir = mods_dir(batch.instance_dir);
    // `last` is included: the commit that failed may have placed its file or row before it
    // stopped. A failure at index 2 undoes items 0, 1 and 2.
    for (std::size_t i = 0; i <= last; ++i) {
      const auto& name = batch.items[i].primary_file.filename;
      if (files->contains(name)) continue;
      const fs::path path = dir / name;
      std::error_code ec = injected_fault("remove", path);
      if (!ec) fs::remove(path, ec);
      if (ec && ec != std::errc::no_such_file_or_directory)
        diag::write(fmt::format("install_batch: rollback failed to remove {}: {}", path.string(),
                                ec.message()));
    }
  }
  if (!rows) return;
  std::set<std::string> drop;
  for (std::size_t i = 0; i <= last; ++i)
    if (!rows->contains(shas[i])) drop.insert(shas[i]);
  if (drop.empty()) return;
  const auto file = registry_file_path(batch.instance_dir);
  // The registry is loaded afresh under the lock, not rebuilt from the snapshot, so rows that
  // others changed since then survive. The guard has to live until the save is done.
  const auto guard = lock_registry(file);
  auto record = load_installed_registry(file);
  Result<void> saved;
  if (record) {
    std::erase_if(record->mods, [&](const InstalledMod& m) { return drop.contains(util::ascii_lower(m.sha1)); });
    saved = save_installed_registry(file, *record);
  } else {
    saved = error::fail(std::move(record.error()));
  }
  if (!saved)
    diag::write(fmt::format("install_batch: rollback failed to deregister records: {}",
                            saved.error().message()));
}

}  // namespace

tl::expected<std::vector<InstalledFile>, BatchFailure> install_batch(const Batch& batch) {
  const auto n = batch.items.size();
  // `counters` must be set, as it is written through without a check here and in the download
  // loop; `downloads` may be null.
  batch.counters->total = static_cast<std::uint32_t>(n);
  std::vector<std::string> shas;
  // Vetting the whole list first means that a bad last item fails before anything is downloaded.
  // `shas` stays parallel to `items`, and the later loops and the rollback index both with one
  // number.
  for (const auto& item : batch.items) {
    auto sha = vet_primary_file(item);
    if (!sha) return tl::unexpected(BatchFailure{item.project_id, std::move(sha.error())});
    shas.push_back(std::move(*sha));
  }
  network::JarCacheHold hold;  // warmed entries stay until they are placed
  std::set<std::string> downloaded;
  if (batch.downloads) downloaded = *batch.downloads;
  for (std::size_t i = 0; i < n; ++i) {
    const auto& file = batch.items[i].primary_file;
    batch.counters->current = static_cast<std::uint32_t>(i + 1);
    auto entry = network::fetch_to_cache(batch.data_root, file.url, shas[i], "mods", file.size,
                                         cache_ticks(batch.progress));
    if (!entry) return tl::unexpected(BatchFailure{batch.items[i].project_id, std::move(entry.error())});
    if (entry->fetched == instances::Fetched::Downloaded) downloaded.insert(shas[i]);
  }
  // Taken after the downloads, which can be long, so that files and rows added meanwhile by others
  // count as already there and are spared by a rollback.
  const auto files = mods_snapshot(mods_dir(batch.instance_dir));
  const auto rows = registry_snapshot(batch.instance_dir);

  std::vector<InstalledFile> outcomes;
  for (std::size_t i = 0; i < n; ++i) {
    const auto& item = batch.items[i];
    std::optional<std::string> name;
    if (auto it = batch.names.find({item.source, item.project_id}); it != batch.names.end())
      name = it->second;
    auto done = batch.commit ? batch.commit(batch.data_root, batch.instance_dir, item, name, batch.progress)
                             : install_one(batch.data_root, batch.instance_dir, item, name, batch.progress);
    if (!done) {
      rollback(batch, i, shas, files, rows);
      return tl::unexpected(BatchFailure{item.project_id, std::move(done.error())});
    }
    // The download took place in the loop above, so the commit's own `fetched` can miss it; the
    // set puts it back.
    if (downloaded.contains(util::ascii_lower(done->sha1))) done->fetched = instances::Fetched::Downloaded;
    outcomes.push_back(std::move(*done));
  }
  return outcomes;
}

}  // namespace quarnel::mods::install
