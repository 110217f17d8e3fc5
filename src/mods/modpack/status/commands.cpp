#include "mods/modpack/status/commands.hpp"

namespace quarnel::mods::modpack {

namespace {
Error not_yet(const std::string& what) { return error::io_failure(what, "not available yet"); }
}  // namespace

Result<std::optional<ModpackStatus>> modpack_status(core::App&, std::string instance_id) {
  return error::fail(not_yet(instance_id));
}

Result<std::monostate> modpack_resolve_missing_with(core::App&, std::string instance_id, std::string,
                                                    std::string, ModSource, std::string) {
  return error::fail(not_yet(instance_id));
}

Result<std::monostate> modpack_restore_file(core::App&, std::string instance_id, std::string) {
  return error::fail(not_yet(instance_id));
}

Result<instances::InstanceWithStatus> detach_instance_pack(core::App&, std::string id) {
  return error::fail(not_yet(id));
}

Result<ModpackUpdateStatus> modpack_update_status(core::App&, std::string instance_id) {
  return error::fail(not_yet(instance_id));
}

Result<std::vector<ModpackInstanceUpdate>> modpacks_check_updates(core::App&, std::vector<std::string>) {
  return error::fail(not_yet("<instances>"));
}

void register_detach_pack_command(ipc::CommandRegistry& registry) {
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
