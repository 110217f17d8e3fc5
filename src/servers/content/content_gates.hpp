#pragma once

#include <filesystem>
#include <string_view>

#include "core/app.hpp"
#include "data_root/data_root.hpp"
#include "error/error.hpp"
#include "servers/records/server_file.hpp"
#include "servers_runtime/server_registry.hpp"

// The gates a server content command passes before it touches a file, the cores that load mods
// and plugins, and the rules for a file name the caller gives.
namespace quarnel::servers {

// Synchronous folder edits: ServerMaintenanceInProgress, then ServerAlreadyRunning.
Result<void> folder_edit_gate(std::string_view id);
// The content-write claim, then ServerAlreadyRunning while the server runs or its start is under
// way: a start that took its slot before the claim is seen here.
Result<servers_runtime::ServerClaims::Claim> claim_content_and_check_running(std::string_view id);
// Writers into the world: ServerMaintenanceInProgress under maintenance, whatever else holds,
// else ServerAlreadyRunning while it runs or starts.
Result<void> server_write_gate(std::string_view id);
// The claim, then the write gate.
Result<servers_runtime::ServerClaims::Claim> claim_content_and_write_gate(std::string_view id);

// ServerCoreUnsupported for a core that loads no mods, or no plugins.
Result<servers_runtime::ServerCore> require_mod_core(const records::ServerFile& record);
Result<servers_runtime::ServerCore> require_plugin_core(const records::ServerFile& record);

// One plain entry name: no "\", no ":", not empty, ".", "..", and nothing after a "/".
bool is_safe_file_name(std::string_view name);
// `folder`/`name` when the name is safe (ServerFileInvalid "invalid filename") and the joined path
// stays inside the folder (ServerFileInvalid `escape_reason`).
Result<std::filesystem::path> join_content_name(const std::filesystem::path& folder, std::string_view name,
                                                std::string_view escape_reason);

// A rename that never replaces: a taken target is ModsFilenameConflict and both files stay; a
// missing source succeeds without effect.
Result<void> rename_content_entry(const std::filesystem::path& from, const std::filesystem::path& to);

// The one jar folder (mods/ or plugins/) of a server the jar commands below edit, with the refusal
// for a name that leaves it and the one for enabling a name without ".disabled".
struct JarFolder {
  std::filesystem::path data_root::ServerPaths::*folder;
  std::string_view escape_reason;
  std::string_view not_disabled_reason;
};
enum class JarEdit { Delete, Disable, Enable };
// Past the folder edit gate: deletes the jar (one already gone is no error), disables it by
// appending ".disabled" or enables a ".disabled" one by dropping it, by renames that never replace.
// Answers the folder.
Result<std::filesystem::path> edit_content_jar(core::App& app, std::string_view id, const std::string& filename,
                                               JarEdit edit, const JarFolder& where);
// Removes a file; one already gone is no error.
Result<void> remove_content_file(const std::filesystem::path& file);

// A jar the player picked on disk, read under the jar cap: its plain name must end in ".jar"
// (ServerFileInvalid `no_name_reason`, "invalid filename", `not_jar_reason`).
struct LocalJar {
  std::string name;
  std::string bytes;
};
Result<LocalJar> read_local_jar(const std::string& jar_path, std::string_view no_name_reason,
                                std::string_view not_jar_reason);
// Writes the jar into `folder` (made when missing) under its name, replacing a file of that name.
Result<void> place_content_jar(const std::filesystem::path& folder, const LocalJar& jar, std::string_view escape_reason);

}  // namespace quarnel::servers
