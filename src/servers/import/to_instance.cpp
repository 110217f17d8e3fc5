/*
 * Builds a client instance out of a server's record and runtime folder, and offers that as an IPC
 * command. create_client_instance holds a read claim on the server, reads its record and writes
 * the new instance, whose id decides the folders that the later steps fill. Mod jars are copied
 * next, then config folders, world datapacks, imported-mod records and, on request, a multiplayer
 * entry. Up to and including the mod copy a failure ends the command with an error. The copying
 * steps after it log their failures or drop them, so the instance is still returned.
 */
#include "servers/import/to_instance.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "data_root/data_root.hpp"
#include "data_root/folders/write_guard.hpp"
#include "datapacks/library.hpp"
#include "diag/diag.hpp"
#include "instances/clone/clone.hpp"
#include "instances/store.hpp"
#include "launcher_import/run.hpp"
#include "mods/catalogues/key_store.hpp"
#include "mods/catalogues/platform.hpp"
#include "servers/records/properties.hpp"
#include "servers/records/server_file.hpp"
#include "servers/records/server_lookup.hpp"
#include "servers_runtime/server_registry.hpp"
#include "servers/creation/create.hpp"
#include "servers/import/import_packs.hpp"
#include "servers/install/world_datapacks.hpp"
#include "util/record_reader.hpp"
#include "util/safe_id.hpp"
#include "worlds/world_names.hpp"

namespace quarnel::servers {

namespace fs = std::filesystem;
namespace v = error::variants;
using servers_runtime::ServerCore;

namespace {

void log(const std::string& line) { diag::write(line); }

// Best effort: a failed merge is logged and ends the loop, so trouble in config also leaves
// resourcepacks uncopied. Nothing is rolled back here.
void copy_config_dirs(const fs::path& runtime, const fs::path& game) {
  for (const char* name : {"config", "resourcepacks"}) {
    std::error_code ec;
    // symlink_status does not follow links, so a config folder that is itself a symbolic link is
    // passed over, as is a missing one. With ec given, a failed lookup does not throw.
    if (!fs::is_directory(fs::symlink_status(runtime / name, ec))) continue;
    if (auto done = merge_dir_into(runtime / name, game / name); !done) {
      log("instance-from-server: config-dir copy incomplete: " + error::error_display(done.error()));
      return;
    }
  }
}

// The world's packs into the instance's datapack library: zip files and folders with a
// pack.mcmeta, each as a pack picked from a file would be.
void carry_world_datapacks(const fs::path& runtime, const fs::path& instance_dir) {
  // server.properties decides which folder is the world, so when it cannot be read there is no
  // world to take packs from and the whole carry is skipped.
  auto properties = records::read_text_if_exists(runtime / "server.properties", records::kServerTextCap);
  if (!properties) {
    log("instance-from-server: server.properties unreadable \xE2\x80\x94 datapack carry skipped: " +
        error::error_display(properties.error()));
    return;
  }
  const fs::path world = records::server_world_dir(runtime, *properties);
  auto listing = world_packs::build_datapack_listing(world);
  if (!listing) {
    log("instance-from-server: server world datapacks unreadable \xE2\x80\x94 datapack carry skipped: " +
        error::error_display(listing.error()));
    return;
  }
  for (const auto& row : listing->entries) {
    const std::string& name = row.record.filename;
    // A row without an ignored reason is carried. One marked Unreadable is still tried if it is a
    // folder or a .zip, so that the failed install gets logged by name; an unreadable notes.txt is
    // passed over without a line in the log.
    const bool loadable = !row.ignored_reason.has_value();
    const bool unreadable_pack = row.ignored_reason == datapacks::IgnoredReason::Unreadable &&
                                 (row.is_folder || name.ends_with(".zip"));
    if (!row.present || !(loadable || unreadable_pack)) continue;
    const fs::path pack = world / "datapacks" / name;
    const auto& r = row.record;
    // The lambda gives each pack one Result: a return inside it ends that pack alone, and the loop
    // goes on with the next. Source, project id and version id must all be present to keep an
    // origin; a missing version number does not matter. Otherwise the pack is installed from its
    // path like a hand-picked file.
    Result<datapacks::LibraryInstall> installed = [&]() -> Result<datapacks::LibraryInstall> {
      if (!r.source || !r.project_id || !r.version_id)
        return datapacks::library_install_from_path(instance_dir, pack);
      // A catalogue pack keeps its origin, so the library can check it for updates.
      std::error_code ec;
      // The size is checked before the read, so an oversized pack is never loaded into memory. A
      // pack of exactly kDatapackCap bytes still passes.
      const auto size = fs::file_size(pack, ec);
      if (ec) return error::fail(error::io_error(pack.string(), ec));
      if (size > datapacks::kDatapackCap)
        return error::fail(v::DatapackTooLarge{.filename = name,
                                               .size_bytes = static_cast<double>(size),
                                               .limit_bytes = static_cast<double>(datapacks::kDatapackCap)});
      std::string bytes;
      // A true value from read_file_bytes means failure here.
      if (auto read = util::read_file_bytes(pack, bytes)) return error::fail(error::io_error(pack.string(), read));
      return datapacks::install_named_at(instance_dir, name, std::move(bytes),
                                         datapacks::PackProvenance{.project_id = *r.project_id,
                                                                   .version_id = *r.version_id,
                                                                   .version_number = r.version_number,
                                                                   .source = *r.source});
    }();
    if (!installed)
      log(fmt::format("instance-from-server: datapack {} not carried: {}", name,
                      error::error_display(installed.error())));
  }
}

// Maps the server's core to the loader a client needs. Paper and Purpur exist for servers only, so
// their client is vanilla, and the recorded loader version is dropped because it would not name a
// client loader. Fabric with 0.16.10 stays Fabric with 0.16.10.
std::pair<instances::LoaderKind, std::optional<std::string>> instance_loader(const records::ServerFile& s) {
  using L = instances::LoaderKind;
  switch (s.loader) {
    case ServerCore::Vanilla: return {L::Vanilla, s.loader_version};
    case ServerCore::Fabric: return {L::Fabric, s.loader_version};
    case ServerCore::Quilt: return {L::Quilt, s.loader_version};
    case ServerCore::Forge: return {L::Forge, s.loader_version};
    case ServerCore::NeoForge: return {L::NeoForge, s.loader_version};
    case ServerCore::Paper:
    case ServerCore::Purpur: return {L::Vanilla, std::nullopt};
  }
  // Reached only by a value outside the listed cores. The switch has no default, which lets a
  // compiler warn when a new core is not handled.
  return {L::Vanilla, std::nullopt};
}

}  // namespace

Result<ClientInstanceResult> create_client_instance(core::App& app, std::string server_id, std::string name,
                                                    bool add_to_multiplayer) {
  const auto& root = app.data_root();
  // Checks the id before it is used for a claim or a path. The resulting paths are dropped, since
  // read_existing_server returns them again below.
  if (auto id = records::server_paths_for(root, server_id); !id) return error::fail(std::move(id.error()));
  // The claim lives until the function returns, so it covers the copying as well as the reading of
  // the record.
  auto claim = servers_runtime::server_claims().claim_tree_read(server_id);
  if (!claim) return error::fail(std::move(claim.error()));
  if (auto usable = data_root::reject_if_root_unusable(root); !usable) return error::fail(std::move(usable.error()));
  const std::optional<std::string> key = mods::curseforge_key();
  auto found = records::read_existing_server(root, server_id);
  if (!found) return error::fail(std::move(found.error()));
  // Both names refer into found, which therefore has to stay alive and unmoved until the end.
  const data_root::ServerPaths& paths = found->paths;
  const records::ServerFile& server = found->record;
  const auto [loader, loader_version] = instance_loader(server);
  auto created = instances::write_new_instance(root, {.name = name,
                                                      .mc_version = server.mc_version,
                                                      .loader = loader,
                                                      .loader_version = loader_version,
                                                      .max_heap_mb = std::nullopt,
                                                      .origin = std::nullopt,
                                                      .imported_from = std::nullopt,
                                                      .created_from_server = server_id});
  if (!created) return error::fail(std::move(created.error()));
  const auto instance_id = util::SafeName::from(created->id);
  if (!instance_id) return error::fail(error::io_failure("<instance_dir>", "invalid instance id"));
  const fs::path instance_dir = root.instance_dir(*instance_id);
  const fs::path game = root.minecraft_dir(*instance_id);
  const fs::path mods = game / "mods";
  // Paper and Purpur servers run plugins, which a client cannot load, so their mods folder is not
  // copied even if it holds jars.
  if (server.loader != ServerCore::Paper && server.loader != ServerCore::Purpur) {
    if (auto copied = copy_mod_jars(paths.mods, mods); !copied) {
      std::error_code ec;
      // A failed copy takes the whole new instance folder away, so no instance with half its mods
      // remains. The caller gets the copy error even if this removal fails too; the removal error
      // is only logged.
      fs::remove_all(instance_dir, ec);
      if (ec && ec != std::errc::no_such_file_or_directory)
        log(fmt::format("instance-from-server: rollback of {} failed: {} (copy failed: {})", instance_dir.string(),
                        ec.message(), error::error_display(copied.error())));
      return error::fail(std::move(copied.error()));
    }
  }
  copy_config_dirs(paths.runtime, game);
  // Takes the instance folder rather than the game folder, because the datapack library is kept
  // beside .minecraft and not inside it.
  carry_world_datapacks(paths.runtime, instance_dir);
  (void)launcher_import::record_imported_mods(
      instance_dir, mods, {},
      {.curseforge_key = key,
       .modrinth_base = std::string(mods::kModrinthApi),
       .curseforge_base = std::string(mods::kCurseForgeApi)});
  bool added = false;
  if (add_to_multiplayer) {
    // Without a usable port in server.properties the entry falls back to Minecraft's default:
    // server-port=abc gives localhost:25565, while server-port=+25570 gives localhost:25570.
    const std::uint16_t port = records::read_server_port(paths.runtime).value_or(25565);
    if (auto saved = worlds::add_saved_server(app, created->id, server.name, fmt::format("localhost:{}", port)); saved)
      added = true;
    else
      log("instance-from-server: add_saved_server failed: " + error::error_display(saved.error()));
  }
  instances::enrol_settings_sync(root, created->id, std::nullopt);
  // created is moved from last, because its id is still needed by the steps above.
  return ClientInstanceResult{.instance = std::move(*created), .multiplayer_added = added};
}

// The argument names follow the parameter order of create_client_instance, so a parameter added or
// moved there has to be changed here too.
void register_server_client_instance_command(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&create_client_instance>(
      "server_create_client_instance", ipc::Mode::Async, {"app", "server_id", "name", "add_to_multiplayer"},
      " Creates a client instance from a server: the same version and loader, the server's mods\n"
      " copied into the instance, and optionally the server entered in the multiplayer list\n"
      " (`servers.dat`) of the new instance. The server is only read."));
}

}  // namespace quarnel::servers
