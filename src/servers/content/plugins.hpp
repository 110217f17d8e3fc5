#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "ipc/dispatcher.hpp"
#include "mods/installed/server_entries.hpp"

// A server's plugins folder by file name: the listings, enable, disable, delete and the install
// of a local jar. Whether a plugin is enabled is told by its name alone (".disabled" appended).
namespace quarnel::servers {

// The ".jar" and ".jar.disabled" entries (any case), sorted by their bytes; none for a missing folder.
std::vector<mods::ServerPluginEntry> list_plugin_files(const std::filesystem::path& plugins);

// Whether the jar bytes hold plugin.yml or paper-plugin.yml at their root.
bool has_plugin_descriptor(std::string_view jar_bytes);

void register_server_plugin_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::servers
