#include "mods/modpack/import/commands.hpp"

#include "mods/modpack/catalogue_reads.hpp"
#include "mods/modpack/import/pack_read.hpp"
#include "network/throttle.hpp"

namespace quarnel::mods::modpack {

Result<ModpackSummary> modpack_inspect(std::string path) {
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
}

}  // namespace quarnel::mods::modpack
