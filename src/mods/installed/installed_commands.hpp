#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "ipc/dispatcher.hpp"
#include "model/installed_mod.hpp"
#include "mods/updates/update_check.hpp"

// The commands of an instance's installed mods list.
namespace quarnel::mods {


// Copies cached catalogue titles into rows that have a catalogue identity; never the network.
Result<void> backfill_display_names(const std::filesystem::path& summaries_file,
                                    const std::filesystem::path& instance_dir);

Result<std::vector<InstalledMod>> mods_list_installed(core::App& app, std::string instance_id);
Result<std::optional<PackOriginSummary>> mods_pack_origin_summary(core::App& app,
                                                                   std::string instance_id);
Result<std::monostate> mods_reveal_file(core::App& app, std::string instance_id, std::string sha1);
Result<std::monostate> mods_enable(core::App& app, std::string instance_id, std::string sha1);
Result<std::monostate> mods_disable(core::App& app, std::string instance_id, std::string sha1);

// `mods_reveal_file` sits with the instance folder commands in the command table.
void register_reveal_command(ipc::CommandRegistry& registry);
void register_installed_commands(ipc::CommandRegistry& registry);
// `mods_pack_origin_summary`: after the migration commands in the command table.
void register_pack_origin_command(ipc::CommandRegistry& registry);

}  // namespace quarnel::mods
