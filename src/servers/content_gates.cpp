/*
 * Decides whether a content command may touch a server's files, and gives it the name, path and
 * rename steps that follow. The gates read the shared claims and server registry. Two of them only
 * look; the claiming pair takes a content-write claim first, looks afterwards, and returns the
 * claim to the caller. A name from the caller passes join_content_name before it becomes a path,
 * and a move ends in a rename that reports a taken target.
 */
#include "servers/content_gates.hpp"

#include "instances/paths/path_safety.hpp"
#include "platform/fs_entry.hpp"

namespace quarnel::servers {

namespace fs = std::filesystem;
namespace v = error::variants;
using servers_runtime::server_claims;
using servers_runtime::ServerCore;
using servers_runtime::servers;

Result<void> folder_edit_gate(std::string_view id) {
  if (server_claims().under_maintenance(id)) return error::fail(v::ServerMaintenanceInProgress{.id = std::string(id)});
  if (servers().is_running(id)) return error::fail(v::ServerAlreadyRunning{.id = std::string(id)});
  return {};
}

Result<servers_runtime::ServerClaims::Claim> claim_content_and_check_running(std::string_view id) {
  auto claim = server_claims().claim_content_write(id);
  if (!claim) return claim;
  if (servers().is_running(id) || servers().is_starting(id))
    return error::fail(v::ServerAlreadyRunning{.id = std::string(id)});
  return claim;
}

Result<void> server_write_gate(std::string_view id) {
  if (server_claims().under_maintenance(id)) return error::fail(v::ServerMaintenanceInProgress{.id = std::string(id)});
  if (servers().is_running(id) || servers().is_starting(id))
    return error::fail(v::ServerAlreadyRunning{.id = std::string(id)});
  return {};
}

Result<servers_runtime::ServerClaims::Claim> claim_content_and_write_gate(std::string_view id) {
  auto claim = server_claims().claim_content_write(id);
  if (!claim) return claim;
  // Runs with the claim already held, so a refused claim is reported ahead of maintenance or a
  // running server. On refusal the claim goes no further than this function.
  if (auto gate = server_write_gate(id); !gate) return error::fail(std::move(gate.error()));
  return claim;
}

Result<ServerCore> require_mod_core(const records::ServerFile& record) {
  switch (record.loader) {
    case ServerCore::Fabric:
    case ServerCore::Quilt:
    case ServerCore::Forge:
    case ServerCore::NeoForge: return record.loader;
    // A core newly added to the enum lands here and is refused until it gets a case above.
    default: return error::fail(v::ServerCoreUnsupported{.reason = "this server core does not load mods"});
  }
}

Result<ServerCore> require_plugin_core(const records::ServerFile& record) {
  if (record.loader == ServerCore::Paper || record.loader == ServerCore::Purpur) return record.loader;
  return error::fail(v::ServerCoreUnsupported{.reason = "this server core does not load plugins"});
}

bool is_safe_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // A slash anywhere fails, even a trailing one: "a.jar/" and "C:a.jar" are refused, while
  // "..a.jar" passes because only the exact dot names are barred.
  return name.find_first_of("\\:/") == std::string_view::npos;
}

Result<fs::path> join_content_name(const fs::path& folder, std::string_view name, std::string_view escape_reason) {
  if (!is_safe_file_name(name))
    return error::fail(v::ServerFileInvalid{.filename = std::string(name), .reason = "invalid filename"});
  fs::path joined = folder / std::string(name);
  if (!instances::path_is_within(folder, joined))
    return error::fail(v::ServerFileInvalid{.filename = std::string(name), .reason = std::string(escape_reason)});
  return joined;
}

Result<data_root::ServerPaths> locate_server(core::App& app, const std::string& id) {
  const auto name = util::SafeName::from(id);
  // The joined path is only text for the message; no ServerPaths is built from an id SafeName
  // refuses.
  if (!name) return error::fail(error::io_failure((app.data_root().servers_dir() / id).string(), "not a server id"));
  return data_root::server_paths(app.data_root().app_dir(), *name);
}

Result<void> rename_content_entry(const fs::path& from, const fs::path& to) {
  // A taken target is learnt from the rename's own error code, not from an earlier existence test
  // that another process could outdate.
  if (const auto ec = platform::rename_no_replace(from, to)) {
    if (ec == std::errc::no_such_file_or_directory) return {};
    if (ec == std::errc::file_exists)
      return error::fail(v::ModsFilenameConflict{.filename = to.filename().string(), .existing_sha = "", .incoming_sha = ""});
    return error::fail(error::io_error(from.string(), ec));
  }
  return {};
}

}  // namespace quarnel::servers
