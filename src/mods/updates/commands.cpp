/*
 * Serves two IPC commands for an instance's update check: one runs a check, the other returns the
 * stored result. Both first turn the instance id into a folder that holds instance.json, and a
 * failure there goes back to the caller before any other work. Running a check also needs the game
 * version and loader from that file, while reading the stored one needs just the folder.
 */
#include "mods/updates/commands.hpp"

#include <filesystem>

#include "core/app.hpp"
#include "instances/instance_file.hpp"
#include "mods/updates/check.hpp"

namespace quarnel::mods::updates {

namespace fs = std::filesystem;

namespace {

// The folder of an instance that exists; the id is checked as a safe folder name on the way.
Result<fs::path> existing_instance_dir(core::App& app, const std::string& instance_id) {
  auto dir = app.data_root().instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  std::error_code ec;
  // With ec given, a failed lookup returns false instead of throwing, so a file that cannot be
  // examined is reported as InstanceNotFound too.
  if (!fs::exists(*dir / "instance.json", ec))
    return error::fail(error::variants::InstanceNotFound{.id = instance_id});
  return dir;
}

}  // namespace

Result<std::vector<ModUpdateCheck>> mods_check_updates(core::App& app, std::string instance_id) {
  auto dir = existing_instance_dir(app, instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  // Existence alone does not make the record readable, so a read failure is passed on as its own
  // error.
  auto record = instances::read_instance_json(*dir / "instance.json");
  if (!record) return error::fail(std::move(record.error()));
  return check_updates(*dir, record->mc_version, record->loader);
}

Result<std::optional<StoredUpdateCheck>> mods_last_update_check(core::App& app,
                                                                std::string instance_id) {
  auto dir = existing_instance_dir(app, instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  return last_update_check(*dir);
}

void register_check_updates_command(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&mods_check_updates>(
      "mods_check_updates", ipc::Mode::Async, {"app", "instanceId"},
      " Whether each installed catalogue mod has a newer build for the instance's game version\n"
      " and loader, one row per mod in installed-list order. Pack mods and held projects have\n"
      " no row; a catalogue that fails spoils only its own rows. Stored as the last check."));
}

void register_last_update_check_command(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&mods_last_update_check>(
      "mods_last_update_check", ipc::Mode::Async, {"app", "instanceId"},
      " The instance's last update check, without rows for jars removed or projects held since;\n"
      " null when none is stored. Asks no catalogue."));
}

}  // namespace quarnel::mods::updates
