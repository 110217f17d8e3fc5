/*
 * Lists, switches, deletes and installs the jars of a server's plugins folder and registers those
 * operations as IPC commands. The plain listing reads only the folder, while the enriched one
 * builds its entries from the records that the sidecar reconciliation returns. Enable, disable and
 * delete share one helper and one folder description and differ only in the JarEdit they pass. The
 * local install passes its checks in a fixed order and places the jar last. A failure at any step
 * is handed to the caller as the command's own error.
 */
#include "servers/content/plugins.hpp"

#include <algorithm>
#include <variant>

#include "core/app.hpp"
#include "platform/fs_entry.hpp"
#include "servers/content/content_gates.hpp"
#include "servers/content/content_sidecar.hpp"
#include "servers/install/plugin_install.hpp"
#include "servers/records/server_file.hpp"
#include "servers/records/server_lookup.hpp"
#include "util/ascii.hpp"
#include "util/lossy_utf8.hpp"
#include "util/memory_zip.hpp"
#include "util/record_writer.hpp"
#include "mods/local/jar_zip.hpp"
#include "util/file_read.hpp"
#include "util/record_reader.hpp"

namespace quarnel::servers {

namespace fs = std::filesystem;
namespace v = error::variants;

constexpr std::string_view kEscapes = "path escapes plugins dir";

std::vector<mods::ServerPluginEntry> list_plugin_files(const fs::path& plugins) {
  std::vector<mods::ServerPluginEntry> out;
  std::error_code ec;
  // The error_code forms keep the scan from throwing: a folder that can't be opened gives an empty
  // list, and an error midway ends the loop with the entries found so far.
  for (fs::directory_iterator it(plugins, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = util::lossy_utf8(it->path().filename().string());
    // The lowered copy serves the suffix test only; the entry keeps the spelling on disk, so
    // "Foo.JAR" is listed as "Foo.JAR".
    const std::string lower = util::ascii_lower(name);
    if (lower.ends_with(".jar.disabled")) {
      out.push_back({.filename = name, .disabled = true});
    } else if (lower.ends_with(".jar")) {
      out.push_back({.filename = name, .disabled = false});
    }
  }
  // Directory order is unspecified, so sorting is what makes the result repeatable. The comparison
  // is by bytes, which puts "Z.jar" before "a.jar".
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.filename < b.filename; });
  return out;
}

// Bytes that don't open as a zip count as having no descriptor, so the install gives the same
// refusal for a broken archive as for a jar of another kind.
bool has_plugin_descriptor(std::string_view jar_bytes) {
  auto zip = util::MemoryZip::open(jar_bytes);
  if (!zip) return false;
  return zip->locate("plugin.yml").has_value() || zip->locate("paper-plugin.yml").has_value();
}

namespace {

Result<std::vector<mods::ServerPluginEntry>> server_list_plugins(core::App& app, std::string id) {
  auto paths = records::server_paths_for(app.data_root(), id);
  if (!paths) return error::fail(std::move(paths.error()));
  return list_plugin_files(paths->plugins);
}

Result<std::vector<mods::ServerPluginEntryEnriched>> server_list_plugins_enriched(core::App& app, std::string id) {
  auto paths = records::server_paths_for(app.data_root(), id);
  if (!paths) return error::fail(std::move(paths.error()));
  auto jars = sidecar::reconcile_on_list(paths->plugins);
  if (!jars) return error::fail(std::move(jars.error()));
  std::vector<mods::ServerPluginEntryEnriched> out;
  for (auto& jar : *jars) {
    auto& r = jar.record;
    // The filename is copied, not moved, because the next initialiser reads it again. A disabled
    // record "a.jar" gives filename "a.jar" and on_disk_filename "a.jar.disabled", whereas
    // list_plugin_files reports the name on disk as its filename.
    out.push_back({.filename = r.filename,
                   .on_disk_filename = jar.enabled ? r.filename : r.filename + ".disabled",
                   .disabled = !jar.enabled,
                   .sha1 = std::move(r.sha1),
                   .source = r.source,
                   .project_id = std::move(r.project_id),
                   .version_id = std::move(r.version_id),
                   .name = std::move(r.name),
                   .version_number = std::move(r.version_number)});
  }
  return out;
}

// The folder is given as a pointer to member, so one constant serves whichever server's paths it
// is applied to.
constexpr JarFolder kPluginJars{.folder = &data_root::ServerPaths::plugins,
                                .escape_reason = kEscapes,
                                .not_disabled_reason = "not a disabled plugin"};

Result<std::monostate> edit_plugin(core::App& app, const std::string& id, const std::string& filename, JarEdit edit) {
  if (auto done = edit_content_jar(app, id, filename, edit, kPluginJars); !done) return error::fail(std::move(done.error()));
  return std::monostate{};
}

Result<std::monostate> server_delete_plugin(core::App& app, std::string id, std::string filename) {
  return edit_plugin(app, id, filename, JarEdit::Delete);
}

Result<std::monostate> server_disable_plugin(core::App& app, std::string id, std::string filename) {
  return edit_plugin(app, id, filename, JarEdit::Disable);
}

Result<std::monostate> server_enable_plugin(core::App& app, std::string id, std::string filename) {
  return edit_plugin(app, id, filename, JarEdit::Enable);
}

Result<std::string> server_install_plugin_local(core::App& app, std::string id, std::string jar_path) {
  // The claim is a local that lives until the function returns, so it is still held while the jar
  // is placed.
  auto claim = claim_content_and_check_running(id);
  if (!claim) return error::fail(std::move(claim.error()));
  auto server = records::read_existing_server(app.data_root(), id);
  if (!server) return error::fail(std::move(server.error()));
  // This needs only the server's record, so a server with an unsuitable core is turned away before
  // the jar is read.
  if (auto core = require_plugin_core(server->record); !core) return error::fail(std::move(core.error()));
  auto jar = read_local_jar(jar_path, "source path has no filename", "plugin must be a .jar");
  if (!jar) return error::fail(std::move(jar.error()));
  // The check runs on the bytes already in memory and ahead of place_content_jar, so a jar without
  // a descriptor doesn't get that far.
  if (!has_plugin_descriptor(jar->bytes)) {
    return error::fail(v::ServerFileInvalid{
        .filename = jar->name, .reason = "not a plugin jar (no plugin.yml / paper-plugin.yml at the jar root)"});
  }
  if (auto placed = place_content_jar(server->paths.plugins, *jar, kEscapes); !placed)
    return error::fail(std::move(placed.error()));
  return std::move(jar->name);
}

}  // namespace

// The names in braces stand in the order of the handler's parameters; a change to a handler's
// signature has to be made here too.
void register_server_plugin_commands(ipc::CommandRegistry& registry) {
  using ipc::def_command;
  using ipc::Mode;
  registry.add(def_command<&server_list_plugins>("server_list_plugins", Mode::Sync, {"app", "id"},
                                                 " The jars of the server's plugins folder, sorted by name."));
  registry.add(def_command<&server_list_plugins_enriched>(
      "server_list_plugins_enriched", Mode::Async, {"app", "id"},
      " The plugin jars with what the content sidecar knows of each, the sidecar brought in line first."));
  register_server_plugin_install_commands(registry);
  registry.add(def_command<&server_install_plugin_local>(
      "server_install_plugin_local", Mode::Async, {"app", "id", "jar_path"},
      " Copies a local plugin jar into a Paper or Purpur server's plugins folder; answers its name."));
  registry.add(def_command<&server_enable_plugin>("server_enable_plugin", Mode::Sync, {"app", "id", "filename"},
                                                  " Enables a disabled plugin by dropping its \".disabled\"."));
  registry.add(def_command<&server_disable_plugin>("server_disable_plugin", Mode::Sync, {"app", "id", "filename"},
                                                   " Disables a plugin by appending \".disabled\" to its name."));
  registry.add(def_command<&server_delete_plugin>("server_delete_plugin", Mode::Sync, {"app", "id", "filename"},
                                                  " Deletes one plugin file."));
}

}  // namespace quarnel::servers
