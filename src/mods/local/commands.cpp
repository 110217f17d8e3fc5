/*
 * Judges a jar the user picked against an instance, or installs it there, and offers both along
 * with the folder scan as commands. Inspecting and installing share one reader, so a bad file is
 * refused in the same terms by both. An install goes in a fixed order: claim, read, check the
 * name, place the file, record the row, then journal and announce it. Each step that can fail
 * before the row is saved returns at once, so the journal and the event speak of recorded mods.
 */
#include "mods/local/commands.hpp"

#include "core/app.hpp"
#include "instances/journal/journal.hpp"
#include "instances/store.hpp"
#include "ipc/events.hpp"
#include "mods/install/mod_installed.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/local/compat_scan.hpp"
#include "mods/local/jar_meta.hpp"
#include "mods/local/probes.hpp"
#include "mods/store.hpp"
#include "network/digest.hpp"
#include "process/instance_claims.hpp"
#include "util/ascii.hpp"
#include "util/safe_id.hpp"

namespace quarnel::mods::local {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

// The jar the user gave, read whole, and a ZIP archive; each failure in words of the file itself.
Result<std::pair<std::string, JarMeta>> read_picked_jar(const std::string& jar_path) {
  // The bytes are returned with the metadata so that callers judge, hash and write the same
  // content, even if the file changes on disk meanwhile.
  auto bytes = read_picked_file(jar_path);
  if (!bytes) return error::fail(std::move(bytes.error()));
  auto meta = read_jar_meta(*bytes);
  // Whatever stopped the metadata read is reported as "not an archive". The decoder's own details
  // are kept when there are some, otherwise the error's general message.
  if (!meta) {
    const auto* decode = meta.error().get<v::ModsDecode>();
    return error::fail(v::PickedFileUnusable{.path = jar_path,
                                             .problem = error::PickedFileProblem::NotAnArchive,
                                             .details = decode ? decode->details : meta.error().message()});
  }
  return std::pair{std::move(*bytes), std::move(*meta)};
}

}  // namespace

Result<CompatVerdict> mods_inspect_local(core::App& app, std::string instance_id, std::string jar_path) {
  auto record = instances::load_instance_file(app.data_root(), instance_id);
  if (!record) return error::fail(std::move(record.error()));
  auto dir = app.data_root().instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  auto jar = read_picked_jar(jar_path);
  if (!jar) return error::fail(std::move(jar.error()));
  bool connector = false;
  // A listing that fails does not stop the inspection: connector stays false and the jar is judged
  // as if Connector were absent.
  if (auto rows = list_installed(*dir)) connector = connector_installed(*rows, mods_dir(*dir));
  return inspect_jar_verdict(jar->first, record->loader, record->mc_version, record->loader_version,
                             connector);
}

Result<InstalledMod> mods_install_local(core::App& app, std::string instance_id, std::string jar_path) {
  // Taken before the folder is touched and kept in scope until the return, so the file, the row
  // and the event all fall under it.
  auto claim = process::claim_shared_write(instance_id);
  if (!claim) return error::fail(std::move(claim.error()));
  auto dir = app.data_root().instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  auto jar = read_picked_jar(jar_path);
  if (!jar) return error::fail(std::move(jar.error()));
  const auto& [bytes, meta] = *jar;
  // Only the last segment is used as the name in the mods folder. A path ending in a separator has
  // an empty one.
  const std::string filename = fs::path(jar_path).filename().string();
  if (filename.empty())
    return error::fail(v::ModsInstancePath{.path = jar_path, .details = "dropped path has no filename"});
  if (!util::is_safe_folder_name(filename)) return error::fail(v::ModsUnsafeFilename{.filename = filename});
  const std::string sha1 = network::hex_digest(network::DigestKind::Sha1, bytes);

  const fs::path folder = mods_dir(*dir);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return error::fail(instance_path_error(folder, ec.message()));
  const fs::path dest = folder / filename;
  // symlink_status looks at the link itself, so a dangling link counts as a taken name and is not
  // written over.
  const auto status = fs::symlink_status(dest, ec);
  // A missing name can be reported through the error code. That is the one error that means the
  // name is free; others end the install.
  if (ec && ec != std::errc::no_such_file_or_directory)
    return error::fail(instance_path_error(dest, ec.message()));
  if (!ec && fs::exists(status)) {
    // The result is nested: the outer one fails when the file cannot be read, the inner one is
    // empty when it is gone by then. Both end the install, since the content cannot be compared.
    auto found = sha1_file(dest);
    if (!found || !*found)
      return error::fail(instance_path_error(
          dest, found ? "vanished while it was read" : found.error().message()));
    // The same name with the same content is no conflict: nothing is written and the row is
    // recorded as usual. Case is ignored because hex digests may be spelled either way.
    if (!util::ascii_iequals(**found, sha1))
      return error::fail(v::ModsFilenameConflict{
          .filename = filename, .existing_sha = **found, .incoming_sha = sha1});
  } else if (auto written = write_atomic(dest, bytes); !written) {
    return error::fail(instance_path_error(written.error().path, written.error().details()));
  }

  // source and project_id stay unset, and the folder scan takes that to mean the mod cannot be
  // checked live.
  InstalledMod row;
  row.filename = filename;
  row.sha1 = sha1;
  // The jar's own display name wins, then the file name without ".jar": forgeonly-2.0.jar becomes
  // forgeonly-2.0. A file called just ".jar" gets an empty name, and one with another ending keeps
  // its full name.
  if (meta.display_name) {
    row.name = *meta.display_name;
  } else if (filename.size() > 4 && filename.ends_with(".jar")) {
    row.name = filename.substr(0, filename.size() - 4);
  } else {
    row.name = filename == ".jar" ? std::string() : filename;
  }
  row.installed_at = rfc3339_now();
  // The jar is in place before its row is. If recording fails, a second try with the same file
  // finds a matching hash and gets here again.
  if (auto recorded = upsert_installed(*dir, row); !recorded) return error::fail(std::move(recorded.error()));
  // The row is saved by now, so the outcome of the journal entry and of the event does not change
  // what the caller gets.
  instances::journal::journal_record(
      *dir, {instances::journal::JournalEvent::Content{instances::journal::ContentAction::ModInstalled,
                                                       row.name, std::nullopt, std::nullopt,
                                                       std::nullopt, std::nullopt}});
  (void)ipc::emit(app.events(), ModInstalled{instance_id, row.sha1, row.filename, row.name});
  return row;
}

Result<std::vector<ModLocalCompat>> scan_instance_mod_compat(core::App& app, std::string instance_id) {
  auto record = instances::load_instance_file(app.data_root(), instance_id);
  if (!record) return error::fail(std::move(record.error()));
  auto dir = app.data_root().instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  return scan_mods_folder(*dir, record->mc_version, record->loader, record->loader_version,
                          app.data_root().jar_scans_cache_path());
}

void register_compat_scan_command(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&scan_instance_mod_compat>(
      "scan_instance_mod_compat", ipc::Mode::Async, {"app", "id"},
      " The offline compatibility rows of the instance's enabled mods, read from their jars."));
}

void register_local_jar_commands(ipc::CommandRegistry& registry) {
  using ipc::Mode;
  // The quoted names follow the order of the function's parameters, so the two must be changed
  // together.
  registry.add(ipc::def_command<&mods_inspect_local>(
      "mods_inspect_local", Mode::Async, {"app", "instanceId", "jarPath"},
      " Judges a jar on disk against the instance before it is added: loader family and\n"
      " declared game and loader ranges. Lists the instance's mods (to see Connector), so it\n"
      " may save a reconciled registry."));
  registry.add(ipc::def_command<&mods_install_local>(
      "mods_install_local", Mode::Async, {"app", "instanceId", "jarPath"},
      " Installs a local mod `.jar` into the instance as a manual mod and emits `mod-installed`.\n"
      " Runs under the shared maintenance claim."));
}

}  // namespace quarnel::mods::local
