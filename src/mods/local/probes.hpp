#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "model/installed_mod.hpp"

// Small questions about mod jars: which side a Fabric or Quilt mod declares, where an installed
// mod's jar is, and whether the Connector mod is installed.
namespace quarnel::mods::local {

enum class JarEnvironment { Client, Server, Both, Undeclared };

// <folder>/<name>, else <folder>/<name>.disabled, for a name that is one plain segment; only
// regular files that are not links, never more than the jar cap.
tl::expected<std::string, std::error_code> jar_on_disk(const std::filesystem::path& folder,
                                                        std::string_view name);
// A whole regular file under the jar cap: no folder, FIFO or device is ever opened for reading.
tl::expected<std::string, std::error_code> read_jar_file(const std::filesystem::path& path,
                                                         bool follow_links = true);

// A file the user picked, read as read_jar_file reads it; one it cannot read, or an empty one
// (what an interrupted download leaves), is PickedFileUnusable.
Result<std::string> read_picked_file(const std::string& path);

JarEnvironment read_environment(std::string_view jar);
std::vector<std::pair<std::string, JarEnvironment>> list_jar_sides(const std::filesystem::path& folder);

bool mentions_connector(std::string_view first, std::string_view second);
bool jar_is_connector(std::string_view jar);
bool connector_installed(std::span<const InstalledMod> rows, const std::filesystem::path& mods_folder);

}  // namespace quarnel::mods::local
