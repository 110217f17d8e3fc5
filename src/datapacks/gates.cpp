/*
 * Two checks to pass before a datapack write: one refuses a busy instance and takes the shared
 * write claim, the other refuses a game version without datapack support.
 */
#include "datapacks/gates.hpp"

#include "core/app.hpp"
#include "instances/store.hpp"
#include "mods/local/jar_meta.hpp"
#include "process/game_registry.hpp"

namespace quarnel::datapacks {

Result<process::SharedWriteClaim> begin_write(std::string_view instance_id) {
  if (process::game_busy(instance_id) || process::maintenance_is_active(instance_id))
    return error::fail(error::variants::InstanceBusy{});
  return process::claim_shared_write(instance_id);
}

Result<instances::InstanceFile> require_datapack_support(core::App& app, std::string_view instance_id) {
  // A record that fails to load returns its own error, so the version error below implies a record
  // that was read.
  auto record = instances::load_instance_file(app.data_root(), instance_id);
  if (!record) return error::fail(std::move(record.error()));
  if (!mods::local::mc_is_1_13_or_later(record->mc_version))
    return error::fail(error::variants::DatapacksUnsupportedVersion{.mc_version = record->mc_version});
  return record;
}

}  // namespace quarnel::datapacks
