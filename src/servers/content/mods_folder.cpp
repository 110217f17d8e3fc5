/*
 * Answers the commands that list, edit, repair, fill and open a server's mods folder, with the
 * register functions at the end putting each handler into the command registry. A handler turns
 * the server id into paths, does its work and passes a failure on unchanged. The list repairs, the
 * local install and the quarantine take a claim on the server first and hold it in a local until
 * they return, so the claim has to stay ahead of the work it covers. Single-jar edits go through
 * edit_content_jar, and the missing-dependency install lends its claims out through callbacks and
 * a shared map.
 */
#include "servers/content/mods_folder.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <variant>

#include "core/app.hpp"
#include "diag/diag.hpp"
#include "mods/catalogues/platform.hpp"
#include "mods/identity/ident_commands.hpp"
#include "platform/shell.hpp"
#include "servers/content/content_gates.hpp"
#include "servers/content/content_sidecar.hpp"
#include "servers/install/enrich.hpp"
#include "servers/running/log_status.hpp"
#include "servers/content/quarantine.hpp"
#include "servers/install/world_datapacks.hpp"
#include "servers/records/server_file.hpp"
#include "servers/records/server_lookup.hpp"
#include "util/ascii.hpp"
#include "util/lossy_utf8.hpp"
#include "util/memory_zip.hpp"
#include "mods/local/jar_zip.hpp"
#include "util/file_read.hpp"
#include "util/record_reader.hpp"
#include "util/record_writer.hpp"

namespace quarnel::servers {

namespace fs = std::filesystem;
namespace v = error::variants;

// Reason text for a name that leads out of the mods folder. The single-jar edits, the list repairs
// and the local install share it, so a caller reads the same words from each, and the tests
// compare it literally.
constexpr std::string_view kModsEscape = "path escapes mods dir";

// Goes by names alone: a directory called "folder.jar" gets a row like a file does, and
// "notes.txt" gets none. The quarantine reasons are read once, before the walk.
std::vector<mods::ServerModEntry> list_mod_files(const fs::path& mods) {
  const auto reasons = quarantine::quarantine_reasons_for_listing(mods);
  std::vector<mods::ServerModEntry> out;
  std::error_code ec;
  // A missing folder sets ec in the constructor, so the body never runs and the answer is empty.
  // An error part way ends the walk and keeps the rows gathered so far.
  for (fs::directory_iterator it(mods, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = util::lossy_utf8(it->path().filename().string());
    // The lower-cased copy only decides the suffix; the row and the reason lookup keep the name's
    // own case.
    const std::string lower = util::ascii_lower(name);
    if (lower.ends_with(".jar.disabled")) {
      // This lookup has to come before name is moved into the row below, since a moved-from string
      // no longer holds the key.
      const auto reason = reasons.find(name);
      out.push_back({.filename = std::move(name), .disabled = true,
                     .reason = reason == reasons.end() ? std::nullopt : std::optional(reason->second)});
    } else if (lower.ends_with(".jar")) {
      out.push_back({.filename = std::move(name), .disabled = false, .reason = std::nullopt});
    }
  }
  // Directory order is unspecified, so the rows are sorted to make the answer stable. The
  // comparison is by bytes: "B.jar" comes before "a.jar" because 'B' is 0x42 and 'a' is 0x61.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.filename < b.filename; });
  return out;
}

namespace {

using Nothing = Result<std::monostate>;

// Takes no claim, so a listing is answered whatever else is going on with the server, and the
// folder may change while it is walked.
Result<std::vector<mods::ServerModEntry>> server_list_mods(core::App& app, std::string id) {
  auto paths = records::server_paths_for(app.data_root(), id);
  if (!paths) return error::fail(std::move(paths.error()));
  return list_mod_files(paths->mods);
}

// Rows come from the reconciled sidecar instead of a walk made here, joined with the quarantine
// reasons by on-disk name. A failed reconcile fails the whole listing.
Result<std::vector<mods::ServerModEntryEnriched>> server_list_mods_enriched(core::App& app, std::string id) {
  auto paths = records::server_paths_for(app.data_root(), id);
  if (!paths) return error::fail(std::move(paths.error()));
  const auto reasons = quarantine::quarantine_reasons_for_listing(paths->mods);
  auto jars = sidecar::reconcile_on_list(paths->mods);
  if (!jars) return error::fail(std::move(jars.error()));
  std::vector<mods::ServerModEntryEnriched> out;
  for (auto& jar : *jars) {
    auto& r = jar.record;
    // A sidecar record keeps the name without the suffix, so the on-disk name is rebuilt from the
    // enabled flag: record "m.jar" with enabled false gives "m.jar.disabled", which is also the
    // key its reason is stored under.
    std::string on_disk = jar.enabled ? r.filename : r.filename + ".disabled";
    std::optional<std::string> reason;
    if (!jar.enabled)
      if (auto it = reasons.find(on_disk); it != reasons.end()) reason = it->second;
    // The reason lookup above needs on_disk, so it has to run before this move. The strings taken
    // from r leave the record hollow, which is fine because jars is dropped after the loop.
    out.push_back({.filename = r.filename,
                   .on_disk_filename = std::move(on_disk),
                   .disabled = !jar.enabled,
                   .reason = std::move(reason),
                   .sha1 = std::move(r.sha1),
                   .source = r.source,
                   .project_id = std::move(r.project_id),
                   .version_id = std::move(r.version_id),
                   .name = std::move(r.name),
                   .version_number = std::move(r.version_number)});
  }
  return out;
}

// Tells edit_content_jar which folder of ServerPaths to work in and how to word its two refusals,
// so the three single-jar commands below differ only in the JarEdit they pass.
constexpr JarFolder kModJars{
    .folder = &data_root::ServerPaths::mods, .escape_reason = kModsEscape, .not_disabled_reason = "not a disabled mod"};

// The value of a successful edit is dropped here and in the disable below; only enabling has a use
// for it.
Nothing server_delete_mod(core::App& app, std::string id, std::string filename) {
  if (auto done = edit_content_jar(app, id, filename, JarEdit::Delete, kModJars); !done)
    return error::fail(std::move(done.error()));
  return std::monostate{};
}

Nothing server_disable_mod(core::App& app, std::string id, std::string filename) {
  if (auto done = edit_content_jar(app, id, filename, JarEdit::Disable, kModJars); !done)
    return error::fail(std::move(done.error()));
  return std::monostate{};
}

// A successful edit answers the mods folder, which the reason drop then works on. The reason is
// stored under the disabled name, so filename as the caller gave it, such as "c.jar.disabled", is
// already the right key.
Nothing server_enable_mod(core::App& app, std::string id, std::string filename) {
  auto mods = edit_content_jar(app, id, filename, JarEdit::Enable, kModJars);
  if (!mods) return error::fail(std::move(mods.error()));
  // The rename is done by this point, so a failed drop is logged and the command still succeeds;
  // failing here would report an edit that did take place as refused.
  if (auto dropped = quarantine::drop_quarantine_reason(*mods, filename); !dropped)
    diag::write("servers: could not drop the quarantine reason for " + filename + ": " + dropped.error().message());
  return std::monostate{};
}

// The repairs' shared run: the guard over the whole list, then each name in order, then the
// log signature.
Nothing act_on_list(core::App& app, const std::string& id, const std::vector<std::string>& filenames,
                    const std::optional<std::string>& log_signature, bool remove) {
  // No claim is taken here: both callers must hold theirs across this call.
  auto paths = records::server_paths_for(app.data_root(), id);
  if (!paths) return error::fail(std::move(paths.error()));
  // The check gets the whole list, so a jar required only by another listed jar is no conflict.
  // Disabling "lib.jar" together with the "app.jar" that needs it passes, while "lib.jar" alone is
  // refused before a file is touched.
  if (auto conflict = quarantine::find_required_conflict(paths->mods, filenames))
    return error::fail(v::ServerModRequiredByOther{.filename = conflict->first, .required_by = conflict->second});
  // The first failure ends the run without undoing earlier names. For "x.jar", "a/b.jar", "y.jar"
  // the first is changed, the second refused and the third not reached, and the signature below
  // stays unwritten.
  for (const auto& name : filenames) {
    auto file = join_content_name(paths->mods, name, kModsEscape);
    if (!file) return error::fail(std::move(file.error()));
    if (remove) {
      if (auto removed = remove_content_file(*file); !removed) return error::fail(std::move(removed.error()));
    } else if (auto done = rename_content_entry(*file, paths->mods / (name + ".disabled")); !done) {
      return error::fail(std::move(done.error()));
    }
  }
  // Reached only after the whole list went through, so a stored signature means a finished repair.
  // When the record cannot be read the signature is skipped and the command still succeeds, so no
  // record is made up for it.
  if (log_signature && records::read_server_file(paths->server_json)) {
    auto stored = records::update_server_record_at(paths->server_json, [&](records::ServerFile& r) -> Result<void> {
      r.handled_log_sig = *log_signature;
      return {};
    });
    if (!stored) return error::fail(std::move(stored.error()));
  }
  return std::monostate{};
}

// The gate refuses a running server, even for an empty list, and the claim lives until act_on_list
// has returned.
Nothing server_disable_mods(core::App& app, std::string id, std::vector<std::string> filenames,
                            std::optional<std::string> log_signature) {
  auto claim = claim_content_and_check_running(id);
  if (!claim) return error::fail(std::move(claim.error()));
  return act_on_list(app, id, filenames, log_signature, false);
}

// Asks for the content claim alone, without the running check of the disable above, so the removal
// also acts on a running server.
Nothing server_remove_mods(core::App& app, std::string id, std::vector<std::string> filenames,
                           std::optional<std::string> log_signature) {
  auto claim = servers_runtime::server_claims().claim_content_write(id);
  if (!claim) return error::fail(std::move(claim.error()));
  return act_on_list(app, id, filenames, log_signature, true);
}

// Checks run from cheap to lasting: gate, file name and suffix, zip, then placement. A refused jar
// therefore leaves the mods folder unmade.
Result<std::string> server_install_local(core::App& app, std::string id, std::string jar_path) {
  auto claim = claim_content_and_check_running(id);
  if (!claim) return error::fail(std::move(claim.error()));
  auto jar = read_local_jar(jar_path, "dropped path has no filename", "mod must be a .jar");
  if (!jar) return error::fail(std::move(jar.error()));
  // Opening the bytes as a zip is the whole test; no mod manifest is looked for and the server's
  // core is not read. A jar holding just "a.txt" is accepted.
  if (!util::MemoryZip::open(jar->bytes))
    return error::fail(v::ServerFileInvalid{.filename = jar->name, .reason = "not a valid mod jar"});
  auto paths = records::server_paths_for(app.data_root(), id);
  if (!paths) return error::fail(std::move(paths.error()));
  if (auto placed = place_content_jar(paths->mods, *jar, kModsEscape); !placed)
    return error::fail(std::move(placed.error()));
  return std::move(jar->name);
}

// Creates the folder before the shell is asked to open it. An existing folder leaves ec clear, so
// that case is no error.
Nothing open_created(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return error::fail(error::io_error(folder.string(), ec));
  if (auto opened = platform::current_shell()->open_path(folder); !opened)
    return error::fail(platform::opener_error(folder, opened.error()));
  return std::monostate{};
}

// The id is resolved through existing_server, unlike in the listings, and its error returns before
// open_created can make a folder.
Nothing server_open_mods_folder(core::App& app, std::string id) {
  auto paths = records::existing_server(app.data_root(), id);
  if (!paths) return error::fail(std::move(paths.error()));
  return open_created(paths->mods);
}

Nothing server_open_plugins_folder(core::App& app, std::string id) {
  auto paths = records::existing_server(app.data_root(), id);
  if (!paths) return error::fail(std::move(paths.error()));
  return open_created(paths->plugins);
}

// The claim is held from hashing to renaming, the catalogue lookup included.
Result<quarantine::QuarantineReport> server_quarantine_client_mods(core::App& app, std::string id) {
  auto claim = claim_content_and_check_running(id);
  if (!claim) return error::fail(std::move(claim.error()));
  auto paths = records::server_paths_for(app.data_root(), id);
  if (!paths) return error::fail(std::move(paths.error()));
  // The lookup has no error branch: when the catalogue fails, classification goes on from what the
  // jars declare themselves.
  const auto sides = quarantine::platform_sides_by_hash(quarantine::hash_folder_jars(paths->mods),
                                                        std::string(mods::kModrinthApi));
  auto outcome = quarantine::jar_server_classify(paths->mods, sides);
  if (!outcome) return error::fail(std::move(outcome.error()));
  return quarantine::QuarantineReport{.disabled = std::move(outcome->disabled),
                                      .kept_because_required = std::move(outcome->kept_because_required)};
}

// The claims the missing-dependency install takes and gives back by server id.
struct HeldClaims {
  std::mutex mutex;
  // A vector per server lets one id be claimed more than once at a time. An entry is erased with
  // its last claim, so a stored vector is never empty. Guarded by mutex.
  std::map<std::string, std::vector<servers_runtime::ServerClaims::Claim>> by_id;
};
// A function-local static is built on first use, once even under concurrent calls.
HeldClaims& held_claims() {
  static HeldClaims held;
  return held;
}

// An empty answer means the core loads no mods, as for Paper, and the install is then refused. A
// new core that does load mods needs its own case here.
std::optional<instances::LoaderKind> loader_of(servers_runtime::ServerCore core) {
  using servers_runtime::ServerCore;
  using instances::LoaderKind;
  switch (core) {
    case ServerCore::Fabric: return LoaderKind::Fabric;
    case ServerCore::Quilt: return LoaderKind::Quilt;
    case ServerCore::Forge: return LoaderKind::Forge;
    case ServerCore::NeoForge: return LoaderKind::NeoForge;
    default: return std::nullopt;
  }
}

// Supplies the shared install routine with this server's gates, target and folder as callbacks, so
// the routine itself needs no server types.
Result<mods::InstallMissingReport> server_install_missing_dep(core::App& app, std::string id,
                                                               std::vector<std::string> mod_ids) {
  auto located = records::server_paths_for(app.data_root(), id);
  if (!located) return error::fail(std::move(located.error()));
  // Several callbacks below capture this local by reference, so services must not be used after
  // this function returns.
  const data_root::ServerPaths paths = *located;
  const mods::ServerServices services{
      .claim_content_write = [](const std::string& server) -> Result<void> {
        // The claim is asked for before the mutex is locked, and only a granted one goes into the
        // map, where it outlives this callback until the release below.
        auto claim = servers_runtime::server_claims().claim_content_write(server);
        if (!claim) return error::fail(std::move(claim.error()));
        const std::lock_guard lock(held_claims().mutex);
        held_claims().by_id[server].push_back(std::move(*claim));
        return {};
      },
      .release_content_write = [](const std::string& server) {
        const std::lock_guard lock(held_claims().mutex);
        // Releasing a server with nothing held does nothing. Otherwise the claim taken last is
        // destroyed, which gives it back.
        auto it = held_claims().by_id.find(server);
        if (it == held_claims().by_id.end()) return;
        it->second.pop_back();
        if (it->second.empty()) held_claims().by_id.erase(it);
      },
      // A start that has taken its slot counts as running, as at the other writers.
      .is_running = [](const std::string& server) {
        return servers_runtime::servers().is_running(server) || servers_runtime::servers().is_starting(server);
      },
      .mods_target = [&](const std::string&) -> Result<std::optional<std::pair<std::string, instances::LoaderKind>>> {
        // The record is read when the callback runs, so a changed core or version counts. There
        // are three answers: an error, an empty optional for a core without mods, or the game
        // version with its loader.
        auto record = records::read_server_file(paths.server_json);
        if (!record) return error::fail(std::move(record.error()));
        auto loader = loader_of(record->loader);
        if (!loader) return std::optional<std::pair<std::string, instances::LoaderKind>>{};
        return std::optional(std::pair{record->mc_version, *loader});
      },
      .mods_dir = [&](const std::string&) { return paths.mods; },
      .mark_log_handled = [&](const std::string&) { mark_log_handled(paths); }};
  return mods::server_install_missing_dep_body(app.data_root().app_dir(), id, mod_ids, services);
}

}  // namespace

using ipc::def_command;
using ipc::Mode;

void register_server_mod_list_commands(ipc::CommandRegistry& registry) {
  registry.add(def_command<&server_list_mods>(
      "server_list_mods", Mode::Sync, {"app", "id"},
      " The jars of the server's mods folder, sorted by name, each set-aside one with its reason."));
  registry.add(def_command<&server_list_mods_enriched>(
      "server_list_mods_enriched", Mode::Async, {"app", "id"},
      " The mod jars with what the content sidecar knows of each, the sidecar brought in line first."));
  // The enrich commands go in between the listings and the delete, which keeps their place in the
  // command order.
  enrich::register_server_enrich_commands(registry);
  registry.add(def_command<&server_delete_mod>("server_delete_mod", Mode::Sync, {"app", "id", "filename"},
                                               " Deletes one mod file."));
}

// Parameter names follow the handler's own order, "app" first. Callers send them in camel case:
// the tests pass "logSignature" for "log_signature".
void register_server_remove_mods_command(ipc::CommandRegistry& registry) {
  registry.add(def_command<&server_remove_mods>(
      "server_remove_mods", Mode::Async, {"app", "id", "filenames", "log_signature"},
      " Deletes the named mod files unless a jar that stays requires one; records the repaired\n"
      " log's signature when given."));
}

void register_server_mod_repair_commands(ipc::CommandRegistry& registry) {
  registry.add(def_command<&server_disable_mods>(
      "server_disable_mods", Mode::Async, {"app", "id", "filenames", "log_signature"},
      " Disables the named mod files unless a jar that stays requires one; records the repaired\n"
      " log's signature when given."));
  registry.add(def_command<&server_install_missing_dep>(
      "server_install_missing_dep", Mode::Async, {"app", "id", "mod_ids"},
      " Installs the missing dependencies a server diagnosis named, by mod id, from the catalogue."));
  registry.add(def_command<&server_quarantine_client_mods>(
      "server_quarantine_client_mods", Mode::Async, {"app", "id"},
      " Sets aside the enabled jars that only a game client loads, keeping those a staying jar needs."));
}

void register_server_mod_edit_commands(ipc::CommandRegistry& registry) {
  registry.add(def_command<&server_enable_mod>("server_enable_mod", Mode::Sync, {"app", "id", "filename"},
                                               " Enables a disabled mod by dropping its \".disabled\"."));
  registry.add(def_command<&server_disable_mod>("server_disable_mod", Mode::Sync, {"app", "id", "filename"},
                                                " Disables a mod by appending \".disabled\" to its name."));
  registry.add(def_command<&server_install_local>(
      "server_install_local", Mode::Async, {"app", "id", "jar_path"},
      " Copies a local jar into the server's mods folder, whatever its core; answers its name."));
  // The world datapack commands are registered here as well, right after the local install.
  world_packs::register_server_datapack_commands(registry);
}

void register_server_open_folder_commands(ipc::CommandRegistry& registry) {
  registry.add(def_command<&server_open_plugins_folder>(
      "server_open_plugins_folder", Mode::Async, {"app", "id"},
      " Opens the server's plugins folder in the file manager, creating it when missing."));
  registry.add(def_command<&server_open_mods_folder>(
      "server_open_mods_folder", Mode::Async, {"app", "id"},
      " Opens the server's mods folder in the file manager, creating it when missing."));
}

}  // namespace quarnel::servers
