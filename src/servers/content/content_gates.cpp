/*
 * Decides whether a server's content may be changed at the moment and carries out the small file
 * edits that follow. The gates ask two process-wide objects, the claims and the registry of
 * running servers. The plain gates keep nothing once they return, while the claiming ones hand the
 * claim to the caller, who holds it as long as the returned object lives. In edit_content_jar and
 * place_content_jar a name passes the plain-name check and the containment check before a file is
 * touched.
 */
#include "servers/content/content_gates.hpp"

#include "instances/paths/path_safety.hpp"
#include "mods/local/jar_zip.hpp"
#include "platform/fs_entry.hpp"
#include "servers/records/server_lookup.hpp"
#include "util/ascii.hpp"
#include "util/file_read.hpp"
#include "util/record_writer.hpp"

namespace quarnel::servers {

namespace fs = std::filesystem;
namespace v = error::variants;
using servers_runtime::server_claims;
using servers_runtime::ServerCore;
using servers_runtime::servers;

// Takes no claim and looks only at maintenance and running: a server whose start is still under
// way passes here, while server_write_gate refuses it.
Result<void> folder_edit_gate(std::string_view id) {
  if (server_claims().under_maintenance(id)) return error::fail(v::ServerMaintenanceInProgress{.id = std::string(id)});
  if (servers().is_running(id)) return error::fail(v::ServerAlreadyRunning{.id = std::string(id)});
  return {};
}

// The claim comes before the look at the registry, since a start that began between a look and a
// later claim would go unnoticed. On refusal the local claim is destroyed on return, which gives
// it back.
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
  // The claim is still held while the gate looks; a refusal moves out only the error, and the
  // claim ends with this scope.
  if (auto gate = server_write_gate(id); !gate) return error::fail(std::move(gate.error()));
  return claim;
}

// Hands the loader back on success, so a caller can check and fetch the core in one step. A core
// that is not listed is refused, so a new mod core has to be added here.
Result<ServerCore> require_mod_core(const records::ServerFile& record) {
  switch (record.loader) {
    case ServerCore::Fabric:
    case ServerCore::Quilt:
    case ServerCore::Forge:
    case ServerCore::NeoForge: return record.loader;
    default: return error::fail(v::ServerCoreUnsupported{.reason = "this server core does not load mods"});
  }
}

Result<ServerCore> require_plugin_core(const records::ServerFile& record) {
  if (record.loader == ServerCore::Paper || record.loader == ServerCore::Purpur) return record.loader;
  return error::fail(v::ServerCoreUnsupported{.reason = "this server core does not load plugins"});
}

bool is_safe_file_name(std::string_view name) {
  // Only the exact names "." and ".." are refused, so "..hidden.jar" passes. The ":" below stops a
  // Windows form such as "c:x.jar", which names a drive.
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("\\:/") == std::string_view::npos;
}

Result<fs::path> join_content_name(const fs::path& folder, std::string_view name, std::string_view escape_reason) {
  if (!is_safe_file_name(name))
    return error::fail(v::ServerFileInvalid{.filename = std::string(name), .reason = "invalid filename"});
  fs::path joined = folder / std::string(name);
  // A plain name can still lead out: if mods/out.jar is a link to the directory above, the name
  // check passes and this one refuses.
  if (!instances::path_is_within(folder, joined))
    return error::fail(v::ServerFileInvalid{.filename = std::string(name), .reason = std::string(escape_reason)});
  return joined;
}

Result<void> rename_content_entry(const fs::path& from, const fs::path& to) {
  if (const auto ec = platform::rename_no_replace(from, to)) {
    if (ec == std::errc::no_such_file_or_directory) return {};
    if (ec == std::errc::file_exists)
      return error::fail(v::ModsFilenameConflict{.filename = to.filename().string(), .existing_sha = "", .incoming_sha = ""});
    return error::fail(error::io_error(from.string(), ec));
  }
  return {};
}

Result<fs::path> edit_content_jar(core::App& app, std::string_view id, const std::string& filename, JarEdit edit,
                                  const JarFolder& where) {
  if (auto gate = folder_edit_gate(id); !gate) return error::fail(std::move(gate.error()));
  // Enabling checks the name ahead of the path lookup; the suffix test also guarantees the nine
  // characters that the Enable case cuts off below.
  if (edit == JarEdit::Enable) {
    if (!is_safe_file_name(filename))
      return error::fail(v::ServerFileInvalid{.filename = filename, .reason = "invalid filename"});
    if (!filename.ends_with(".disabled"))
      return error::fail(v::ServerFileInvalid{.filename = filename, .reason = std::string(where.not_disabled_reason)});
  }
  auto paths = records::server_paths_for(app.data_root(), id);
  if (!paths) return error::fail(std::move(paths.error()));
  const fs::path& folder = (*paths).*where.folder;
  auto file = join_content_name(folder, filename, where.escape_reason);
  if (!file) return error::fail(std::move(file.error()));
  switch (edit) {
    case JarEdit::Delete:
      if (auto removed = remove_content_file(*file); !removed) return error::fail(std::move(removed.error()));
      break;
    case JarEdit::Disable:
      if (auto done = rename_content_entry(*file, folder / (filename + ".disabled")); !done)
        return error::fail(std::move(done.error()));
      break;
    case JarEdit::Enable: {
      // Dropping nine characters turns "a.jar.disabled" into "a.jar". The result is checked again
      // because a good name can become a bad one: "...disabled" leaves ".." and ".disabled" leaves
      // nothing.
      auto to = join_content_name(folder, filename.substr(0, filename.size() - 9), where.escape_reason);
      if (!to) return error::fail(std::move(to.error()));
      if (auto done = rename_content_entry(*file, *to); !done) return error::fail(std::move(done.error()));
      break;
    }
  }
  return folder;
}

Result<void> remove_content_file(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return error::fail(error::io_error(file.string(), ec));
  return {};
}

Result<LocalJar> read_local_jar(const std::string& jar_path, std::string_view no_name_reason,
                                std::string_view not_jar_reason) {
  const fs::path source(jar_path);
  LocalJar jar{.name = source.filename().string(), .bytes = {}};
  // A path that ends in a separator has an empty filename, so "mods/" is refused here with the
  // caller's own reason.
  if (jar.name.empty() || jar.name == "." || jar.name == "..")
    return error::fail(v::ServerFileInvalid{.filename = jar_path, .reason = std::string(no_name_reason)});
  if (!is_safe_file_name(jar.name))
    return error::fail(v::ServerFileInvalid{.filename = jar.name, .reason = "invalid filename"});
  // Lower case serves the test only: "Tool.JAR" passes and keeps its spelling in jar.name.
  if (!util::ascii_lower(jar.name).ends_with(".jar"))
    return error::fail(v::ServerFileInvalid{.filename = jar.name, .reason = std::string(not_jar_reason)});
  if (const auto ec = util::read_file_bytes(source, jar.bytes, mods::local::kJarFileCap))
    return error::fail(error::io_failure(jar_path, util::file_read_text(ec, mods::local::kJarFileCap)));
  return jar;
}

Result<void> place_content_jar(const fs::path& folder, const LocalJar& jar, std::string_view escape_reason) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return error::fail(error::io_error(folder.string(), ec));
  auto target = join_content_name(folder, jar.name, escape_reason);
  if (!target) return error::fail(std::move(target.error()));
  if ((ec = util::replace_file(*target, jar.bytes))) return error::fail(error::io_error(target->string(), ec));
  return {};
}

}  // namespace quarnel::servers
