/*
 * Serves the datapack commands of one instance. The handlers that work on datapack files turn the
 * instance id into a folder under the app's data root and pass it to free functions that do the
 * file work. Handlers that change something first take a claim from begin_write; adding, switching
 * and installing must then also pass require_datapack_support. The two listing handlers hand over
 * the installed game's pack format as well. A failed step comes back as an error value, except
 * that a format that cannot be read merely counts as unknown. register_datapack_commands ties the
 * handlers to their command names.
 */
#include "datapacks/commands.hpp"

#include "core/app.hpp"
#include "datapacks/catalogue.hpp"
#include "datapacks/gates.hpp"
#include "datapacks/library.hpp"
#include "datapacks/library_view.hpp"
#include "datapacks/removal.hpp"
#include "datapacks/vanillatweaks.hpp"
#include "datapacks/world_link.hpp"
#include "instances/store.hpp"
#include "ipc/command.hpp"
#include "mods/local/jar_meta.hpp"
#include "process/game_registry.hpp"
#include "process/instance_claims.hpp"
#include "worlds/client_version.hpp"

namespace quarnel::datapacks {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

// The installed game's data-pack format, or unknown; never fails.
std::optional<GameFormat> installed_pack_format(core::App& app, std::string_view instance_id) {
  // Load errors are dropped on purpose: both callers use the format as extra information and must
  // still be able to list packs without it.
  auto record = instances::load_instance_file(app.data_root(), instance_id);
  // An empty version names no client whose pack format could be read, so the lookup stops before a
  // path is built from it.
  if (!record || record->mc_version.empty()) return std::nullopt;
  auto format = worlds::read_client_pack_version(app.data_root().versions_dir(), record->mc_version);
  if (!format) return std::nullopt;
  return GameFormat{format->major, format->minor};
}

}  // namespace

// The format is looked up first but cannot fail the call; only an instance folder that does not
// resolve, or list_for_world itself, produces an error.
Result<WorldDatapackListing> datapacks_list_for_world(core::App& app, std::string instance_id, std::string world) {
  const auto format = installed_pack_format(app, instance_id);
  auto dir = app.data_root().instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  return list_for_world(*dir, world, format);
}

Result<mods::Placement> datapacks_add_to_world(core::App& app, std::string instance_id, std::string world,
                                               std::string filename) {
  // The claim stays in this local until the function returns, so it spans the version check, the
  // folder lookup and the write. A refused claim ends the call before anything is read or changed.
  auto claim = begin_write(instance_id);
  if (!claim) return error::fail(std::move(claim.error()));
  // Checked after the claim and before the folder is resolved, so a rejected instance has nothing
  // written to it.
  if (auto ok = require_datapack_support(app, instance_id); !ok) return error::fail(std::move(ok.error()));
  auto dir = app.data_root().instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  return add_at(*dir, world, filename);
}

// Follows the same order as adding: claim, version check, folder, then the change. Keep the claim
// first when adding steps.
Result<std::monostate> datapacks_set_enabled_in_world(core::App& app, std::string instance_id, std::string world,
                                                      std::string filename, bool enabled) {
  auto claim = begin_write(instance_id);
  if (!claim) return error::fail(std::move(claim.error()));
  if (auto ok = require_datapack_support(app, instance_id); !ok) return error::fail(std::move(ok.error()));
  auto dir = app.data_root().instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  if (auto done = set_enabled_at(*dir, world, filename, enabled); !done) return error::fail(std::move(done.error()));
  // The command has no result to report, so success is an empty value and only the error of
  // set_enabled_at is passed on.
  return std::monostate{};
}

// Only asks a question, so it takes no claim. The answer describes the moment of the call, and a
// later removal works out the entry again under its own claim.
Result<WorldEntryKind> datapacks_world_entry_kind(core::App& app, std::string instance_id, std::string world,
                                                  std::string filename) {
  auto dir = app.data_root().instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  return world_entry_kind_at(*dir, world, filename);
}

// Unlike adding, this does not call require_datapack_support, so packs can still be taken out of
// an instance whose game version that check rejects.
Result<std::monostate> datapacks_remove_from_world(core::App& app, std::string instance_id, std::string world,
                                                   std::string filename) {
  auto claim = begin_write(instance_id);
  if (!claim) return error::fail(std::move(claim.error()));
  auto dir = app.data_root().instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  if (auto done = remove_at(*dir, world, filename, false); !done) return error::fail(std::move(done.error()));
  return std::monostate{};
}

// A record that cannot be loaded is an error here, whereas installed_pack_format turns the same
// failure into an unknown format.
Result<bool> instance_supports_datapacks(core::App& app, std::string instance_id) {
  auto record = instances::load_instance_file(app.data_root(), instance_id);
  if (!record) return error::fail(std::move(record.error()));
  return mods::local::mc_is_1_13_or_later(record->mc_version);
}

// Works without a claim, and an unknown format is passed on as an empty optional instead of
// failing the whole screen.
Result<DatapackLibraryView> datapacks_list_library(core::App& app, std::string instance_id) {
  const auto format = installed_pack_format(app, instance_id);
  auto dir = app.data_root().instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  return library_view(*dir, format);
}

// src_path is the picked source outside the command's control; the instance folder is resolved
// from the id, and the path is only handed on once the claim and the version check have succeeded.
Result<LibraryInstall> datapacks_install_from_file(core::App& app, std::string instance_id, std::string src_path) {
  auto claim = begin_write(instance_id);
  if (!claim) return error::fail(std::move(claim.error()));
  if (auto ok = require_datapack_support(app, instance_id); !ok) return error::fail(std::move(ok.error()));
  auto dir = app.data_root().instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  return library_install_from_path(*dir, fs::path(src_path));
}

// Skips the version check as datapacks_remove_from_world does, so the library can be emptied
// whatever the game version. One claim covers the whole call, including the worlds visited when
// cascade is set.
Result<LibraryRemoval> datapacks_remove_from_library(core::App& app, std::string instance_id, std::string filename,
                                                     bool cascade) {
  auto claim = begin_write(instance_id);
  if (!claim) return error::fail(std::move(claim.error()));
  auto dir = app.data_root().instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  return remove_from_library(*dir, filename, cascade);
}

// Each entry lists its argument names in the order of the handler's parameters, so a changed
// signature needs the same change here.
void register_datapack_commands(ipc::CommandRegistry& registry) {
  using ipc::Mode;
  registry.add(ipc::def_command<&datapacks_list_library>(
      "datapacks_list_library", Mode::Async, {"app", "instanceId"},
      " The library screen in one read: every pack with its state in every world, every world,\n"
      " and the folders in the library it cannot use."));
  registry.add(ipc::def_command<&datapacks_install_from_file>(
      "datapacks_install_from_file", Mode::Async, {"app", "instanceId", "srcPath"},
      " Installs a picked `.zip` or folder datapack into the library; worlds holding the old copy\n"
      " of the same name get the new bytes."));
  registry.add(ipc::def_command<&datapacks_remove_from_library>(
      "datapacks_remove_from_library", Mode::Async, {"app", "instanceId", "filename", "cascade"},
      " Removes a pack from the library; with `cascade` from every world first. A world that\n"
      " fails keeps the library copy for a retry."));
  registry.add(ipc::def_command<&datapacks_list_for_world>(
      "datapacks_list_for_world", Mode::Async, {"app", "instanceId", "world"},
      " One world's datapacks: its entries, the library packs it does not hold and the names its\n"
      " level.dat still gives, each with its state. Read-only; answers while the game runs."));
  registry.add(ipc::def_command<&datapacks_add_to_world>(
      "datapacks_add_to_world", Mode::Async, {"app", "instanceId", "world", "filename"},
      " Places a library pack in the world (a hard link where possible) and enables it."));
  registry.add(ipc::def_command<&datapacks_remove_from_world>(
      "datapacks_remove_from_world", Mode::Async, {"app", "instanceId", "world", "filename"},
      " Deletes a world's entry and drops its names from level.dat; the library keeps the pack."));
  registry.add(ipc::def_command<&datapacks_world_entry_kind>(
      "datapacks_world_entry_kind", Mode::Async, {"app", "instanceId", "world", "filename"},
      " What removing one entry from one world would do: the library's copy, the only copy, a\n"
      " folder, or only a level.dat name."));
  registry.add(ipc::def_command<&datapacks_set_enabled_in_world>(
      "datapacks_set_enabled_in_world", Mode::Async, {"app", "instanceId", "world", "filename", "enabled"},
      " Switches a pack on or off in one world's level.dat; the file is never touched."));
  // The only command here registered as Sync; it loads one instance record and compares a version,
  // while the Async ones read or write datapack folders.
  registry.add(ipc::def_command<&instance_supports_datapacks>(
      "instance_supports_datapacks", Mode::Sync, {"app", "instanceId"},
      " Whether the instance's game version has datapacks (1.13 and later, or unreadable)."));
  // The catalogue and Vanilla Tweaks commands are added to the same registry from here, so one
  // call registers them all.
  register_datapack_catalogue_commands(registry);
  register_vanillatweaks_commands(registry);
}

}  // namespace quarnel::datapacks
