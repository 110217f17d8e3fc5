/*
 * Offers pack inspection and import as commands that the dispatcher can call. modpack_inspect runs
 * with the default endpoints and the stored CurseForge key, while modpack_import is registered
 * here and defined next to import_pack.
 */
#include "mods/modpack/import/commands.hpp"

#include "mods/modpack/catalogue_reads.hpp"
#include "mods/modpack/import/import.hpp"
#include "mods/modpack/import/pack_read.hpp"
#include "network/throttle.hpp"

namespace quarnel::mods::modpack {

Result<ModpackSummary> modpack_inspect(std::string path) {
  // The lambda may hold path by reference because its result is this function's return value, so
  // it has run before path goes away.
  return network::run_in_foreground([&] {
    return inspect_pack_file(path, ModpackEndpoints{}, stored_curseforge_key());
  });
}

void register_modpack_import_commands(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&modpack_inspect>(
      "modpack_inspect", ipc::Mode::Async, {"path"},
      " What a pack file holds, before it is imported: a `.mrpack` or CurseForge `.zip` (told\n"
      " apart by the entries inside), or a staged `.ftbpack.json` / `.atlpack.json` summary.\n"
      " A CurseForge pack's files are looked up with the stored key. Reads only."));
  // The names stand in the order of modpack_import's parameters, app included. C++ gives no
  // parameter names to match on, so a change to that signature needs the same change here.
  registry.add(ipc::def_command<&modpack_import>(
      "modpack_import", ipc::Mode::Async,
      {"app", "path", "selectedShas", "applyOverrides", "hintProjectId", "hintSource", "hintVersionId",
       "onProgress", "onInstallProgress"},
      " Runs the full import: creates an instance, downloads every selected file (verified by\n"
      " its SHA-1, or its MD5 for ATLauncher files), then optionally writes the overrides into\n"
      " the instance's `.minecraft/`. A `.ftbpack.json` / `.atlpack.json` summary is read as it\n"
      " is (no archive, no overrides). A path staged by `modpack_fetch_to_temp` is deleted when\n"
      " the command returns, whatever the outcome; a pack the user picked is never touched."));
}

}  // namespace quarnel::mods::modpack
