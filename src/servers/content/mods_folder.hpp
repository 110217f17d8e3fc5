#pragma once

#include <filesystem>
#include <vector>

#include "ipc/dispatcher.hpp"
#include "mods/installed/server_entries.hpp"

// A server's mods folder by file name: the listing, enable, disable and delete of one jar, the
// repairs that disable or remove a list, the local install, opening the folder, and setting the
// client-only jars aside. Whether a mod is enabled is told by its name alone.
namespace quarnel::servers {

// The ".jar" and ".jar.disabled" entries (any case) sorted by their bytes, each disabled one with
// the quarantine reason recorded for exactly its name.
std::vector<mods::ServerModEntry> list_mod_files(const std::filesystem::path& mods);

// Split by where they stand among the server commands.
void register_server_mod_list_commands(ipc::CommandRegistry& registry);     // list, enriched, enrich, delete
void register_server_remove_mods_command(ipc::CommandRegistry& registry);
void register_server_mod_repair_commands(ipc::CommandRegistry& registry);   // disable list, missing dep, quarantine
void register_server_mod_edit_commands(ipc::CommandRegistry& registry);     // enable, disable, local install
void register_server_open_folder_commands(ipc::CommandRegistry& registry);  // plugins, then mods

}  // namespace quarnel::servers
