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

// The server's folders under the data root; an id that cannot name a folder is Io.
Result<data_root::ServerPaths> locate_server(core::App& app, const std::string& id);

// A rename that never replaces: a taken target is ModsFilenameConflict and both files stay; a
// missing source succeeds without effect.
Result<void> rename_content_entry(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace quarnel::servers
