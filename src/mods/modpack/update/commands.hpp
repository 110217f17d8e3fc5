#pragma once

#include <filesystem>
#include <string>
#include <variant>

#include "core/app.hpp"
#include "ipc/command.hpp"
#include "ipc/dispatcher.hpp"
#include "mods/install/install.hpp"
#include "mods/modpack/import/import.hpp"
#include "mods/modpack/schema/status_records.hpp"
#include "mods/modpack/source/endpoints.hpp"

// Moving a pack instance to another version of its pack, and writing its overrides again.
namespace quarnel::mods::modpack {

struct ApplyUpdateRequest {
  std::string instance_id;
  std::filesystem::path pack_file;
  std::string new_version_id;
  bool backup_worlds = false;
};

// The difference the staged pack version would make; reads only.
Result<ModpackUpdateDiff> compute_pack_update(const data_root::DataRoot& root, const std::string& instance_id,
                                              const std::filesystem::path& pack_file,
                                              const ModpackEndpoints& endpoints);

// The whole update under the instance's exclusive claim: downloads, world backups, then the
// all-or-nothing step; "mods-reconciled" after a failed one. A staged pack file goes when it
// returns, after the claim.
Result<ModpackUpdateOutcome> apply_update(core::App& app, const ApplyUpdateRequest& request,
                                          const ModpackEndpoints& endpoints, const ModpackProgressSink& progress,
                                          const InstallProgressSink& ticks);

Result<ModpackUpdateDiff> modpack_compute_update(core::App& app, std::string instance_id, std::string mrpack_path);
Result<ModpackUpdateOutcome> modpack_apply_update(core::App& app, std::string instance_id, std::string mrpack_path,
                                                  std::string new_version_id, bool backup_worlds,
                                                  ipc::Channel<ModpackProgress> on_progress,
                                                  ipc::Channel<ProgressTick> on_install_progress);
Result<std::monostate> modpack_reimport_overrides(core::App& app, std::string instance_id,
                                                  ipc::Channel<ModpackProgress> on_progress);

void register_pack_update_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::mods::modpack
