/*
 * Lists a catalogue project's datapack builds, installs a chosen build into an instance's library,
 * and checks installed packs for newer builds. An install claims the instance, checks its game
 * version, downloads the build through the shared cache and stores it together with its
 * provenance. The update check later reads that provenance back from the registry to know which
 * catalogue and project to ask. The functions reach callers as async commands, registered at the
 * end.
 */
#include "datapacks/catalogue.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "core/app.hpp"
#include "datapacks/gates.hpp"
#include "datapacks/library.hpp"
#include "datapacks/registry.hpp"
#include "datapacks/update.hpp"
#include "instances/store.hpp"
#include "ipc/command.hpp"
#include "mods/assets/asset_update.hpp"
#include "mods/catalogues/platform.hpp"
#include "mods/install/install.hpp"
#include "mods/local/jar_meta.hpp"
#include "network/jar_cache.hpp"
#include "process/game_registry.hpp"
#include "process/instance_claims.hpp"
#include "util/record_reader.hpp"

namespace quarnel::datapacks {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

// Takes the size as a double because the catalogue declares it as one; a measured file size is
// cast to match.
Error too_large(const std::string& name, double size) {
  return v::DatapackTooLarge{.filename = name, .size_bytes = size, .limit_bytes = static_cast<double>(kDatapackCap)};
}

}  // namespace

Result<std::string> download_catalog_datapack(const fs::path& data_root, const mods::ModVersion& build) {
  const mods::ModFile& file = build.primary_file;
  // Strictly greater, so a pack of exactly kDatapackCap bytes passes.
  if (file.size > static_cast<double>(kDatapackCap)) return error::fail(too_large(file.filename, file.size));
  // Yields the SHA-1 that the fetch is given, so a build that fails here ends before any request.
  auto sha1 = mods::vet_primary_file(build);
  if (!sha1) return error::fail(std::move(sha1.error()));
  network::JarCacheHold hold;  // the entry stays from the download to the read
  auto cached = network::fetch_to_cache(data_root, file.url, *sha1, "mods", file.size, {});
  if (!cached) return error::fail(std::move(cached.error()));
  struct stat st {};
  // The earlier check saw only the size the catalogue declared. This one measures the cached file,
  // and does so before the read, so an oversized file is never loaded into memory.
  if (::stat(cached->path.c_str(), &st) != 0)
    return error::fail(v::ModsCacheIo{.details = cached->path.string() + ": " + std::strerror(errno)});
  if (static_cast<std::uint64_t>(st.st_size) > kDatapackCap)
    return error::fail(too_large(file.filename, static_cast<double>(st.st_size)));
  std::string bytes;
  // A set error code means the read failed; `bytes` is returned only when it is clear.
  if (auto ec = util::read_file_bytes(cached->path, bytes))
    return error::fail(v::ModsCacheIo{.details = cached->path.string() + ": " + ec.message()});
  return bytes;
}

Result<std::vector<mods::ModVersion>> mods_datapack_versions(mods::ModSource source, std::string project_id,
                                                             std::optional<std::string> mc_version) {
  return mods::platform_for(source)->datapack_versions(project_id, mc_version);
}

Result<LibraryInstall> datapacks_install_from_version(core::App& app, std::string instance_id,
                                                      mods::ModVersion version) {
  // The claim stays in scope until the function returns, so it spans the download as well as the
  // final write.
  auto claim = begin_write(instance_id);
  if (!claim) return error::fail(std::move(claim.error()));
  // Runs before the download, so an instance whose game version has no datapack support costs no
  // request.
  if (auto ok = require_datapack_support(app, instance_id); !ok) return error::fail(std::move(ok.error()));
  auto dir = app.data_root().instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  auto bytes = download_catalog_datapack(app.data_root().app_dir(), version);
  if (!bytes) return error::fail(std::move(bytes.error()));
  // These fields are what datapacks_check_updates depends on: without a source and a project id, a
  // pack is left out of its answer.
  const PackProvenance provenance{.project_id = version.project_id,
                                  .version_id = version.version_id,
                                  .version_number = version.version_number,
                                  .source = version.source};
  return install_named_at(*dir, version.primary_file.filename, std::move(*bytes), provenance);
}

Result<std::vector<mods::AssetUpdateCheck>> datapacks_check_updates(core::App& app, std::string instance_id) {
  using mods::AssetUpdateState;
  auto dir = app.data_root().instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  // Loaded once, for the game version that every query below is narrowed to.
  auto record = instances::load_instance_file(app.data_root(), instance_id);
  if (!record) return error::fail(std::move(record.error()));
  std::vector<mods::AssetUpdateCheck> out;
  for (const auto& row : list_registry(*dir)) {
    const InstalledDatapack& pack = row.pack;
    // Packs added by hand have no catalogue identity and get no row, so the answer can be shorter
    // than the library.
    if (!pack.source || !pack.project_id) continue;
    auto builds = mods::platform_for(*pack.source)->datapack_versions(*pack.project_id, record->mc_version);
    // A failed query becomes this row's state instead of ending the loop, so one unreachable
    // project does not hide the results of the others. The whole command fails only when the
    // instance's folder or record cannot be obtained.
    AssetUpdateState state = builds ? mods::classify_asset_update(pack.version_id, *builds)
                                    : AssetUpdateState{AssetUpdateState::CheckFailed{builds.error().message()}};
    out.push_back({pack.filename, pack.name, std::move(state)});
  }
  return out;
}

void register_datapack_catalogue_commands(ipc::CommandRegistry& registry) {
  using ipc::Mode;
  // For the functions defined above, the name list follows the parameter order, `app` included, so
  // a changed signature needs its list changed too.
  registry.add(ipc::def_command<&mods_datapack_versions>(
      "mods_datapack_versions", Mode::Async, {"source", "projectId", "mcVersion"},
      " Every datapack build of one catalogue project, newest first; with `mcVersion` only the\n"
      " builds for that game version. Never a mod jar of a project that publishes both."));
  registry.add(ipc::def_command<&datapacks_install_from_version>(
      "datapacks_install_from_version", Mode::Async, {"app", "instanceId", "version"},
      " Downloads one catalogue build into the instance's library with its provenance; it joins\n"
      " no world until the world picker adds it."));
  registry.add(ipc::def_command<&datapacks_check_updates>(
      "datapacks_check_updates", Mode::Async, {"app", "instanceId"},
      " For every library pack with a catalogue identity, whether a newer build exists for the\n"
      " instance's game version. A failed query is that row's `check_failed`."));
  registry.add(ipc::def_command<&datapacks_update_one>(
      "datapacks_update_one", Mode::Async, {"app", "instanceId", "oldFilename", "target"},
      " Applies one offered update: every world that held the pack keeps its own state; under a\n"
      " new file name the old copy stays until every world has moved (`old_copy_kept`)."));
}

}  // namespace quarnel::datapacks
