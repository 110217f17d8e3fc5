#include "mods/modpack/update/commands.hpp"

namespace quarnel::mods::modpack {

namespace {
Error not_yet(const std::string& what) { return error::io_failure(what, "not available yet"); }
}  // namespace

Result<ModpackUpdateDiff> modpack_compute_update(core::App&, std::string instance_id, std::string) {
  return error::fail(not_yet(instance_id));
}

Result<ModpackUpdateOutcome> modpack_apply_update(core::App&, std::string instance_id, std::string, std::string,
                                                  bool, ipc::Channel<ModpackProgress>,
                                                  ipc::Channel<ProgressTick>) {
  return error::fail(not_yet(instance_id));
}

Result<std::monostate> modpack_reimport_overrides(core::App&, std::string instance_id,
                                                  ipc::Channel<ModpackProgress>) {
  return error::fail(not_yet(instance_id));
}

void register_pack_update_commands(ipc::CommandRegistry& registry) {
  using ipc::Mode;
  registry.add(ipc::def_command<&modpack_compute_update>(
      "modpack_compute_update", Mode::Async, {"app", "instance_id", "mrpack_path"},
      " What moving the instance to the staged pack version would add, remove and replace.\n"
      " Reads only: the staged file stays for `modpack_apply_update`."));
  registry.add(ipc::def_command<&modpack_apply_update>(
      "modpack_apply_update", Mode::Async,
      {"app", "instance_id", "mrpack_path", "new_version_id", "backup_worlds", "on_progress",
       "on_install_progress"},
      " Moves the instance to the staged pack version, all or nothing: downloads first, then\n"
      " (with `backup_worlds`) a backup of every world, then the files in one step that is\n"
      " undone on failure and after a crash. The overrides are not touched. A staged file is\n"
      " deleted when the command returns; a file the user picked never is."));
  registry.add(ipc::def_command<&modpack_reimport_overrides>(
      "modpack_reimport_overrides", Mode::Async, {"app", "instance_id", "on_progress"},
      " Writes the pack's overrides into the instance again from the installed version's\n"
      " archive (Modrinth packs only). Installed mods are neither added nor removed."));
}

}  // namespace quarnel::mods::modpack
