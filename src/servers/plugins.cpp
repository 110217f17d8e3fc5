/*
 * Serves the commands that list, install, enable, disable and delete plugin jars in a server's
 * plugins folder. The on/off state shows in the file name: a trailing ".disabled" marks a jar as
 * off, so switching it is a rename. A handler resolves the server id to its paths with
 * locate_server, and a file name from the caller goes through join_content_name before it is used
 * on disk. Handlers that change the folder pass a gate or take a claim before anything else, and
 * the first error met is returned at once.
 */
#include "servers/plugins.hpp"

#include <algorithm>
#include <variant>

#include "core/app.hpp"
#include "platform/fs_entry.hpp"
#include "servers/content_gates.hpp"
#include "servers/content_sidecar.hpp"
#include "servers/plugin_install.hpp"
#include "servers/records/server_file.hpp"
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

// Shared by the delete, disable, enable and install handlers, so that all of them hand
// join_content_name the same text.
constexpr std::string_view kEscapes = "path escapes plugins dir";

// A folder that cannot be opened sets ec, so the loop never runs and the list is empty. An error
// part-way ends the loop, and the entries gathered so far are returned.
std::vector<mods::ServerPluginEntry> list_plugin_files(const fs::path& plugins) {
  std::vector<mods::ServerPluginEntry> out;
  std::error_code ec;
  for (fs::directory_iterator it(plugins, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = util::lossy_utf8(it->path().filename().string());
    // Only the lowered copy is compared: "Foo.JAR" counts as a plugin while the reported name
    // keeps its own spelling.
    const std::string lower = util::ascii_lower(name);
    if (lower.ends_with(".jar.disabled")) {
      out.push_back({.filename = name, .disabled = true});
    } else if (lower.ends_with(".jar")) {
      out.push_back({.filename = name, .disabled = false});
    }
  }
  // Directory iteration has no specified order, so sorting makes the answer repeatable. The
  // comparison is bytewise, which puts "Vault.jar" before "essentials.jar".
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.filename < b.filename; });
  return out;
}

// One of the two descriptors is enough. Bytes that do not open as a zip give false as well, so a
// caller sees a broken archive and a jar without a descriptor as the same answer.
bool has_plugin_descriptor(std::string_view jar_bytes) {
  auto zip = util::MemoryZip::open(jar_bytes);
  if (!zip) return false;
  return zip->locate("plugin.yml").has_value() || zip->locate("paper-plugin.yml").has_value();
}

namespace {

Result<std::vector<mods::ServerPluginEntry>> server_list_plugins(core::App& app, std::string id) {
  auto paths = locate_server(app, id);
  if (!paths) return error::fail(std::move(paths.error()));
  return list_plugin_files(paths->plugins);
}

// Unlike the plain listing, this one can fail after the server is found, because reconcile_on_list
// has to succeed before there are records to report.
Result<std::vector<mods::ServerPluginEntryEnriched>> server_list_plugins_enriched(core::App& app, std::string id) {
  auto paths = locate_server(app, id);
  if (!paths) return error::fail(std::move(paths.error()));
  auto jars = sidecar::reconcile_on_list(paths->plugins);
  if (!jars) return error::fail(std::move(jars.error()));
  std::vector<mods::ServerPluginEntryEnriched> out;
  for (auto& jar : *jars) {
    auto& r = jar.record;
    // The file name is copied, not moved, because the next field reads it again to rebuild the
    // name on disk: a record "Foo.jar" that is not enabled gives "Foo.jar.disabled". The other
    // strings can be moved, as the records are dropped on return.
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

// The name is the one on disk, so a disabled plugin has to be named with its ".disabled" ending.
Result<std::monostate> server_delete_plugin(core::App& app, std::string id, std::string filename) {
  if (auto gate = folder_edit_gate(id); !gate) return error::fail(std::move(gate.error()));
  auto paths = locate_server(app, id);
  if (!paths) return error::fail(std::move(paths.error()));
  auto file = join_content_name(paths->plugins, filename, kEscapes);
  if (!file) return error::fail(std::move(file.error()));
  std::error_code ec;
  fs::remove(*file, ec);
  // A file that is already gone counts as deleted, so repeating the command succeeds.
  if (ec && ec != std::errc::no_such_file_or_directory) return error::fail(error::io_error(file->string(), ec));
  return std::monostate{};
}

Result<std::monostate> server_disable_plugin(core::App& app, std::string id, std::string filename) {
  if (auto gate = folder_edit_gate(id); !gate) return error::fail(std::move(gate.error()));
  auto paths = locate_server(app, id);
  if (!paths) return error::fail(std::move(paths.error()));
  auto file = join_content_name(paths->plugins, filename, kEscapes);
  if (!file) return error::fail(std::move(file.error()));
  // The new name is built from the raw filename, which is acceptable only because
  // join_content_name has accepted that same string above. "Foo.jar" becomes "Foo.jar.disabled".
  if (auto done = rename_content_entry(*file, paths->plugins / (filename + ".disabled")); !done)
    return error::fail(std::move(done.error()));
  return std::monostate{};
}

Result<std::monostate> server_enable_plugin(core::App& app, std::string id, std::string filename) {
  if (auto gate = folder_edit_gate(id); !gate) return error::fail(std::move(gate.error()));
  if (!is_safe_file_name(filename))
    return error::fail(v::ServerFileInvalid{.filename = filename, .reason = "invalid filename"});
  // This test also guards the cut below: without it, a name shorter than nine characters would
  // make size() - 9 wrap around.
  if (!filename.ends_with(".disabled"))
    return error::fail(v::ServerFileInvalid{.filename = filename, .reason = "not a disabled plugin"});
  auto paths = locate_server(app, id);
  if (!paths) return error::fail(std::move(paths.error()));
  auto from = join_content_name(paths->plugins, filename, kEscapes);
  if (!from) return error::fail(std::move(from.error()));
  // ".disabled" is nine characters, so "Foo.jar.disabled" (16) keeps its first 7, "Foo.jar". The
  // shortened name goes through join_content_name again because cutting can leave a different kind
  // of name: "...disabled" would leave "..".
  auto to = join_content_name(paths->plugins, filename.substr(0, filename.size() - 9), kEscapes);
  if (!to) return error::fail(std::move(to.error()));
  if (auto done = rename_content_entry(*from, *to); !done) return error::fail(std::move(done.error()));
  return std::monostate{};
}

// All checks on the server, the name and the contents come before the first write, so a refused
// jar leaves the plugins folder as it was.
Result<std::string> server_install_plugin_local(core::App& app, std::string id, std::string jar_path) {
  // Held in a local of the whole function, so the claim object lives until after the jar has been
  // written.
  auto claim = claim_content_and_check_running(id);
  if (!claim) return error::fail(std::move(claim.error()));
  auto paths = locate_server(app, id);
  if (!paths) return error::fail(std::move(paths.error()));
  auto record = records::read_server_file(paths->server_json);
  if (!record) return error::fail(std::move(record.error()));
  if (auto core = require_plugin_core(*record); !core) return error::fail(std::move(core.error()));
  const fs::path source(jar_path);
  const std::string name = source.filename().string();
  // A path ending in a separator has an empty filename(), and one such as "mods/.." yields "..".
  // Neither names a file to copy.
  if (name.empty() || name == "." || name == "..")
    return error::fail(v::ServerFileInvalid{.filename = jar_path, .reason = "source path has no filename"});
  if (!is_safe_file_name(name)) return error::fail(v::ServerFileInvalid{.filename = name, .reason = "invalid filename"});
  if (!util::ascii_lower(name).ends_with(".jar"))
    return error::fail(v::ServerFileInvalid{.filename = name, .reason = "plugin must be a .jar"});
  // The jar is held in memory whole, up to kJarFileCap, so the bytes checked for a descriptor are
  // the very bytes written later, even if the source file changes in between.
  std::string bytes;
  if (const auto ec = util::read_file_bytes(source, bytes, mods::local::kJarFileCap))
    return error::fail(error::io_failure(jar_path, util::file_read_text(ec, mods::local::kJarFileCap)));
  if (!has_plugin_descriptor(bytes)) {
    return error::fail(v::ServerFileInvalid{
        .filename = name, .reason = "not a plugin jar (no plugin.yml / paper-plugin.yml at the jar root)"});
  }
  std::error_code ec;
  // An existing folder is no error here, so this only matters for a server that has no plugins
  // folder yet.
  fs::create_directories(paths->plugins, ec);
  if (ec) return error::fail(error::io_error(paths->plugins.string(), ec));
  auto target = join_content_name(paths->plugins, name, kEscapes);
  if (!target) return error::fail(std::move(target.error()));
  if ((ec = util::replace_file(*target, bytes))) return error::fail(error::io_error(target->string(), ec));
  return name;
}

}  // namespace

// The names in braces stand in the order of the handler's parameters, so a changed signature needs
// its list changed too. The handlers registered here that reconcile the sidecar or read a whole
// jar run as Async, the others as Sync.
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
