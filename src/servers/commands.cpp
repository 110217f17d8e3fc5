/*
 * Answers the app's server commands: listing, deleting, configuring and controlling game servers,
 * and reading their logs and status. Handlers that touch a server's files resolve its id through
 * records::existing_server before using any path, and pass errors back as a failed Result. Process
 * state has two sources, the in-memory registry behind servers() and the pid file on disk, and
 * server_list_status merges both into the answer the interface shows. Deletion takes a maintenance
 * claim, while the properties and EULA writes refuse to run under one. The handlers have internal
 * linkage, so register_server_commands is what makes them reachable by name.
 */
#include "servers/commands.hpp"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "core/app.hpp"
#include "diag/diag.hpp"
#include "instances/store.hpp"
#include "logs/commands.hpp"
#include "platform/credential_store.hpp"
#include "platform/shell.hpp"
#include "process/pid_file.hpp"
#include "process/tree_kill.hpp"
#include "servers/backups/backup_commands.hpp"
#include "servers/admin/connectivity.hpp"
#include "servers/creation/core_switch.hpp"
#include "servers/creation/create.hpp"
#include "servers/admin/firewall.hpp"
#include "servers/running/log_status.hpp"
#include "servers/install/mod_install.hpp"
#include "servers/content/mods_folder.hpp"
#include "servers/content/plugins.hpp"
#include "servers/admin/port_change.hpp"
#include "servers/records/properties.hpp"
#include "servers/records/runtime_files.hpp"
#include "servers/records/server_names.hpp"
#include "servers/running/runtime.hpp"
#include "servers/admin/whitelist.hpp"
#include "servers/upload/upload.hpp"
#include "servers/import/import.hpp"
#include "servers/import/to_instance.hpp"
#include "servers/records/server_lookup.hpp"
#include "servers_runtime/server_registry.hpp"
#include "servers_runtime/sftp_password.hpp"
#include "util/ascii.hpp"
#include "util/lossy_utf8.hpp"
#include "util/record_writer.hpp"

namespace quarnel::servers {

namespace fs = std::filesystem;
using servers_runtime::servers;

// Collects the console logs in one folder. A missing folder gives an empty list, while another
// failure to open it is an error. A failure part-way through ends the scan and returns the entries
// gathered so far.
Result<std::vector<ServerLogInfo>> scan_server_log_files(const fs::path& logs_dir) {
  std::vector<ServerLogInfo> out;
  std::error_code ec;
  fs::directory_iterator it(logs_dir, ec);
  if (ec == std::errc::no_such_file_or_directory) return out;
  if (ec) return error::fail(error::io_error(logs_dir.string(), ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    const std::string lower = util::ascii_lower(name);
    // The current log is matched by its exact name, while the pattern below works on the lowered
    // copy. "Server-1.LOG" is therefore listed under its original spelling, but never flagged as
    // latest.
    const bool latest = name == "server-latest.log";
    if (!latest && !(lower.starts_with("server-") && lower.ends_with(".log"))) continue;
    // Size and time get their own error codes, so an entry whose size or time cannot be read, for
    // instance because it was just removed, is still listed with 0 for that value.
    std::error_code size_ec, time_ec;
    const auto size = it->file_size(size_ec);
    const auto time = it->last_write_time(time_ec);
    double ms = 0;
    if (!time_ec) {
      // The epoch of file_clock depends on the implementation, so the time is converted to the
      // system clock before counting milliseconds since 1970. Times before 1970 come out negative
      // and are raised to 0.
      const auto sys = std::chrono::file_clock::to_sys(time);
      ms = std::max(0.0, static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 sys.time_since_epoch())
                                                 .count()));
    }
    out.push_back({.file_name = name,
                   .modified_unix_ms = ms,
                   .size_bytes = size_ec ? 0.0 : static_cast<double>(size),
                   .is_latest = latest});
  }
  // The current log goes first whatever its time, then the others from newest to oldest. With the
  // latest at 100 and two others at 200 and 300, the order is latest, 300, 200. The flag has to be
  // compared before the time for this to hold.
  std::stable_sort(out.begin(), out.end(), [](const ServerLogInfo& a, const ServerLogInfo& b) {
    if (a.is_latest != b.is_latest) return a.is_latest;
    return a.modified_unix_ms > b.modified_unix_ms;
  });
  return out;
}

// Builds the live half of a server's entry around its stored record. It returns a plain value, not
// a Result: whatever cannot be determined stays at its default, so one troubled server does not
// make the whole list fail.
records::ServerWithStatus server_list_status(const data_root::DataRoot& root,
                                             const records::ServerFile& record) {
  records::LiveStatus live;
  const auto name = util::SafeName::from(record.id);
  // Stays empty when the record's id does not form a SafeName. The pid file, port, exit code and
  // diagnosis are then skipped, and only the registry and the credential store are asked.
  std::optional<data_root::ServerPaths> paths;
  if (name) paths = data_root::server_paths(root.app_dir(), *name);
  // The registry is asked first because it knows the processes this app run is tracking. The pid
  // file matters only when the registry has no pid, as with a server left over from an earlier
  // run.
  if (auto pid = servers().running_pid(record.id)) {
    live.running = true;
    live.pid = pid;
  } else if (paths) {
    // A pid file alone does not prove that the server runs, because the system may have given the
    // number to another process since. The server counts as running only if is_leftover_server
    // accepts the file's contents too.
    if (const auto left = process::read_pid_file(paths->pid_file);
        left && process::is_leftover_server(*left)) {
      live.running = true;
      live.pid = left->pid;
    }
  }
  if (paths) {
    live.port = records::read_server_port(paths->runtime);
    live.last_exit_code = records::read_last_exit(paths->runtime);
    // A diagnosis is worked out only for a stopped server. It uses the exit code read just above,
    // so that read has to come first, and the record's handled_log_sig.
    if (!live.running) {
      live.diagnosis_status =
          server_diagnosis_status(*paths, record.handled_log_sig, live.last_exit_code);
    }
  }
  auto secret = platform::read_secret(servers_runtime::kSftpPasswordService, record.id);
  // Three outcomes are kept apart: a stored password gives true, an empty optional gives false,
  // and a failed read leaves the field at its default and writes a diagnostic line instead of
  // failing.
  if (secret) {
    live.upload_password_set = secret->has_value();
  } else {
    diag::write("server_list: cannot tell whether " + record.id +
                " has a stored SFTP password: " + secret.error().message());
  }
  return records::with_status(record, live);
}

namespace {

// Turns a Result<void> into the Result<std::monostate> that the handlers here return when they
// have no value to give. The error is moved through unchanged.
Result<std::monostate> as_nothing(Result<void> outcome) {
  if (!outcome) return error::fail(std::move(outcome.error()));
  return std::monostate{};
}

// Fails only when the records themselves cannot be listed. After that each record yields exactly
// one entry, in the order list_servers returned them.
Result<std::vector<records::ServerWithStatus>> server_list(core::App& app) {
  const auto& root = app.data_root();
  auto all = records::list_servers(root.app_dir());
  if (!all) return error::fail(std::move(all.error()));
  std::vector<records::ServerWithStatus> out;
  for (const auto& record : *all) out.push_back(server_list_status(root, record));
  return out;
}

// Removes a server in a fixed order: claim, running check, leftover process, firewall rules,
// folder, password. Each refusal comes before the first destructive step, so a refused delete
// changes nothing.
Result<records::ServerDeleted> server_delete(core::App& app, std::string id) {
  auto paths = records::existing_server(app.data_root(), id);
  if (!paths) return error::fail(std::move(paths.error()));
  // Maintenance is taken before the running and starting gates: a start racing this sees the
  // claim, or this sees its slot.
  auto claim = servers_runtime::server_claims().claim_maintenance(id);
  if (!claim) return error::fail(std::move(claim.error()));
  // Both states are checked because a server that is still starting may not count as running yet.
  // The claim is a local that stays in scope until the function returns, so it spans the whole
  // removal.
  if (servers().is_running(id) || servers().is_starting(id)) {
    return error::fail(error::variants::ServerAlreadyRunning{.id = id});
  }
  // The registry does not know a process from an earlier run, so the gates above let it through.
  // It is killed here so that it does not keep using files in the folder being removed. The pid
  // file goes even if its process was not recognised, and a failure to remove it is ignored
  // because remove_all covers the same folder.
  if (const auto left = process::read_pid_file(paths->pid_file)) {
    if (process::is_leftover_server(*left)) process::kill_process_tree(left->pid);
    std::error_code ignored;
    fs::remove(paths->pid_file, ignored);
  }
  // Has to run before the folder is removed, since it is handed paths inside it.
  remove_server_firewall_rules(paths->dir, paths->runtime);
  // A link to the player's folder elsewhere is removed as a link; that folder stays.
  auto linked = data_root::link_destination(paths->dir);
  std::error_code ec;
  // remove_all does not follow symbolic links, and a path that is already gone is no error. If it
  // fails part-way, what was deleted stays deleted, and the early return leaves the SFTP password
  // in place.
  fs::remove_all(paths->dir, ec);
  if (ec) return error::fail(error::io_error(paths->dir.string(), ec));
  // The folder is gone by now, so a password that could not be deleted does not turn the command
  // into a failure. The answer carries the outcome in password_cleared and details.
  const auto password = servers_runtime::delete_sftp_password(id);
  return records::ServerDeleted{.password_cleared = password.deleted,
                                .details = password.error,
                                .linked_folder = std::move(linked)};
}

// SafeName::from(id) is dereferenced without a check of its own, so the existing_server call must
// stay ahead of it and has to refuse ids that do not form a SafeName. The answer is built from the
// record as stored, not from the name passed in.
Result<records::ServerWithStatus> server_rename(core::App& app, std::string id, std::string name) {
  auto paths = records::existing_server(app.data_root(), id);
  if (!paths) return error::fail(std::move(paths.error()));
  auto record =
      records::rename_server_record(app.data_root().app_dir(), *util::SafeName::from(id), name);
  if (!record) return error::fail(std::move(record.error()));
  return server_list_status(app.data_root(), *record);
}

// Follows the same path as server_rename, including the need for existing_server to run before the
// id is dereferenced. The returned status reflects the stored record, so the caller sees what was
// actually kept.
Result<records::ServerWithStatus> server_update_runtime_config(core::App& app, std::string id,
                                                               std::uint32_t max_heap_mb,
                                                               std::string extra_jvm_args) {
  auto paths = records::existing_server(app.data_root(), id);
  if (!paths) return error::fail(std::move(paths.error()));
  auto record = records::store_server_runtime_config(
      app.data_root().app_dir(), *util::SafeName::from(id), max_heap_mb, std::move(extra_jvm_args));
  if (!record) return error::fail(std::move(record.error()));
  return server_list_status(app.data_root(), *record);
}

// This and the next few handlers only forward to the functions that do the work. They give those
// functions the by-value signatures used for commands, and as_nothing adapts the ones without a
// result.
Result<std::uint32_t> server_start(core::App& app, std::string id) { return start_server(app, id); }
Result<std::monostate> server_stop(core::App& app, std::string id) {
  return as_nothing(stop_server(app, id));
}
Result<std::monostate> server_kill(core::App& app, std::string id) {
  return as_nothing(kill_server(app, id));
}
Result<std::uint32_t> server_restart(core::App& app, std::string id) {
  return restart_server(app, id);
}
Result<std::monostate> server_send_command(std::string id, std::string line) {
  return as_nothing(send_server_command(id, line));
}

Result<std::string> server_read_properties(core::App& app, std::string id) {
  auto paths = records::existing_server(app.data_root(), id);
  if (!paths) return error::fail(std::move(paths.error()));
  return records::read_text_if_exists(paths->runtime / "server.properties", records::kServerTextCap);
}

// 64 KiB, counted in bytes of the incoming text. Exactly 65536 bytes are accepted and 65537 are
// refused.
constexpr std::size_t kMaxPropertiesBytes = 65536;

// Replaces the properties file only after every check has passed, so refused text leaves the old
// file untouched. What lands on disk is rendered from the parsed lines, not copied from raw.
Result<std::monostate> server_write_properties(core::App& app, std::string id, std::string raw) {
  auto paths = records::existing_server(app.data_root(), id);
  if (!paths) return error::fail(std::move(paths.error()));
  // Looks at the claim without taking one. It keeps this write out of a folder that another
  // operation, such as server_delete, is working on.
  if (servers_runtime::server_claims().under_maintenance(id)) {
    return error::fail(error::variants::ServerMaintenanceInProgress{.id = id});
  }
  // Checked before parsing, so oversized text costs no further work. The key and value are
  // placeholders because the refusal concerns the whole text and not a single property.
  if (raw.size() > kMaxPropertiesBytes) {
    return error::fail(error::variants::ServerInvalidProperty{
        .key = "<file>", .value = "<raw>", .reason = "too large"});
  }
  const auto lines = records::parse_server_properties(raw);
  if (auto ok = records::validate_properties(lines); !ok) return error::fail(std::move(ok.error()));
  std::error_code ec;
  // The runtime folder may not exist yet, and the new file needs it. A folder that is already
  // there is no error.
  fs::create_directories(paths->runtime, ec);
  if (ec) return error::fail(error::io_error(paths->runtime.string(), ec));
  // Held until the function returns, so it covers the replacement below. Parsing and validation
  // are done before it, which keeps the time under the lock short.
  auto guard = records::lock_server_files(paths->dir);
  // The assignment inside the condition is deliberate: replace_file returns an error code, which
  // converts to true on failure.
  if ((ec = util::replace_file(paths->runtime / "server.properties",
                               records::render_server_properties(lines)))) {
    return error::fail(error::io_error("<server.properties>", ec));
  }
  return std::monostate{};
}

// Writes eula.txt first, then the flag in the record, then marks the log as handled. A failure at
// any step returns at once, so the flag is not set unless the file was written.
Result<std::monostate> server_accept_eula(core::App& app, std::string id) {
  auto paths = records::existing_server(app.data_root(), id);
  if (!paths) return error::fail(std::move(paths.error()));
  if (servers_runtime::server_claims().under_maintenance(id)) {
    return error::fail(error::variants::ServerMaintenanceInProgress{.id = id});
  }
  if (auto written = records::eula_file_text(paths->runtime / "eula.txt", true); !written) {
    return error::fail(std::move(written.error()));
  }
  // An unreadable record is left alone: the written eula.txt is what the game reads.
  if (records::read_server_file(paths->server_json)) {
    // Changes the one field inside the update callback instead of saving a copy read earlier, so
    // the record's other fields are left to the updater.
    auto updated = records::update_server_record_at(
        paths->server_json, [](records::ServerFile& r) -> Result<void> {
          r.eula_accepted = true;
          return {};
        });
    if (!updated) return error::fail(std::move(updated.error()));
  }
  // Reached only when the steps above succeeded, so a failed acceptance does not mark the log as
  // handled.
  mark_log_handled(*paths);
  return std::monostate{};
}

// Creates the folder before asking the shell to open it, because a server that has never run may
// not have one. Failing to create it and failing to open it are reported as different errors.
Result<std::monostate> open_created_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return error::fail(error::io_error(folder.string(), ec));
  if (auto opened = platform::current_shell()->open_path(folder); !opened) {
    return error::fail(platform::opener_error(folder, opened.error()));
  }
  return std::monostate{};
}

Result<std::monostate> server_open_folder(core::App& app, std::string id) {
  auto paths = records::existing_server(app.data_root(), id);
  if (!paths) return error::fail(std::move(paths.error()));
  return open_created_folder(paths->runtime);
}

Result<std::monostate> server_open_logs_folder(core::App& app, std::string id) {
  auto paths = records::existing_server(app.data_root(), id);
  if (!paths) return error::fail(std::move(paths.error()));
  return open_created_folder(paths->logs);
}

Result<std::monostate> server_stop_orphan(core::App& app, std::string id, std::uint32_t pid) {
  return as_nothing(stop_orphan(app, id, pid));
}

Result<ServerConnectivity> server_connectivity(core::App& app, std::string id) {
  auto paths = records::existing_server(app.data_root(), id);
  if (!paths) return error::fail(std::move(paths.error()));
  return read_connectivity(paths->runtime);
}

Result<ServerPublicAddress> server_public_address(core::App& app, std::string id) {
  auto paths = records::existing_server(app.data_root(), id);
  if (!paths) return error::fail(std::move(paths.error()));
  return read_public_address(paths->runtime);
}

// Stores the new heap for both the raise and the lower command. The value is written as given,
// without comparing it with the present heap. Zero is refused before any file is read, and the log
// is marked as handled only once the record has been updated.
Result<std::monostate> set_heap(core::App& app, const std::string& id, std::uint32_t to_mb) {
  if (to_mb == 0) return error::fail(error::io_failure("<heap>", "heap must be > 0"));
  auto paths = records::existing_server(app.data_root(), id);
  if (!paths) return error::fail(std::move(paths.error()));
  auto updated = records::update_server_record_at(
      paths->server_json, [&](records::ServerFile& r) -> Result<void> {
        r.max_heap_mb = to_mb;
        return {};
      });
  if (!updated) return error::fail(std::move(updated.error()));
  mark_log_handled(*paths);
  return std::monostate{};
}

// A heap is at most what the heap slider offers on this machine; 0 is the body's own refusal.
struct HeapRange {
  // Worked out from the machine's total memory when called, so the upper limit is not a constant
  // and can differ between computers.
  static std::pair<std::uint32_t, std::uint32_t> bounds() {
    return {0, instances::memory_bounds(instances::total_ram_mb()).max_mb};
  }
};
using HeapMb = ipc::Ranged<std::uint32_t, HeapRange>;

// Raising and lowering differ only in the command name the caller uses; both end in the same
// write.
Result<std::monostate> server_raise_heap(core::App& app, std::string id, HeapMb to_mb) {
  return set_heap(app, id, to_mb);
}
Result<std::monostate> server_lower_heap(core::App& app, std::string id, HeapMb to_mb) {
  return set_heap(app, id, to_mb);
}

// 1 MiB, that is 1024 * 1024 bytes.
constexpr std::size_t kLogReadCap = 1048576;

// The name comes from the caller and is joined to the logs folder below, so it must be checked
// first. Joining an absolute path would replace the folder, and a name with ".." could climb out
// of it.
Result<std::string> server_read_log(core::App& app, std::string id, std::string file_name) {
  if (!records::is_plain_file_name(file_name)) {
    return error::fail(error::variants::ServerFileInvalid{.filename = file_name,
                                                         .reason = "invalid log filename"});
  }
  auto paths = records::existing_server(app.data_root(), id);
  if (!paths) return error::fail(std::move(paths.error()));
  return read_log_bounded(paths->logs / file_name, kLogReadCap);
}

// A server that has no logs folder yet gets an empty list here, not an error, because the scan
// treats a missing folder that way.
Result<std::vector<ServerLogInfo>> server_list_logs(core::App& app, std::string id) {
  auto paths = records::existing_server(app.data_root(), id);
  if (!paths) return error::fail(std::move(paths.error()));
  return scan_server_log_files(paths->logs);
}

Result<FirewallState> server_firewall_status(core::App& app, std::string id) {
  auto paths = records::existing_server(app.data_root(), id);
  if (!paths) return error::fail(std::move(paths.error()));
  return server_firewall_state(paths->runtime);
}

// Takes the same two paths that server_delete passes when it removes the rules, so adding and
// removing work from the same locations.
Result<std::monostate> server_firewall_add_rule(core::App& app, std::string id) {
  auto paths = records::existing_server(app.data_root(), id);
  if (!paths) return error::fail(std::move(paths.error()));
  return as_nothing(add_server_firewall_rule(paths->dir, paths->runtime));
}

}  // namespace

// Ties each command name to its handler, a mode, the parameter names and a description. The names
// follow the order of the handler's parameters, so a changed signature needs its list changed too.
// A handler added above stays unreachable until it is registered here. The register_ calls in
// between add commands whose handlers live in other modules.
void register_server_commands(ipc::CommandRegistry& registry) {
  using ipc::def_command;
  using ipc::Mode;
  register_server_create_command(registry);
  registry.add(def_command<&server_list>(
      "server_list", Mode::Async, {"app"},
      " Lists every server under the data folder's `servers/` with its live status (running,\n"
      " pid, port)."));
  registry.add(def_command<&server_delete>(
      "server_delete", Mode::Async, {"app", "id"},
      " Deletes a server and all its data. Refused while the server runs or starts; the answer\n"
      " says whether the SFTP password left the credential store with it."));
  registry.add(def_command<&server_rename>(
      "server_rename", Mode::Sync, {"app", "id", "name"},
      " Renames a server; the name is trimmed here."));
  registry.add(def_command<&server_update_runtime_config>(
      "server_update_runtime_config", Mode::Sync, {"app", "id", "max_heap_mb", "extra_jvm_args"},
      " Changes the heap and the extra JVM arguments, applied at the next start."));
  register_server_set_java_command(registry);
  registry.add(def_command<&server_start>(
      "server_start", Mode::Async, {"app", "id"},
      " Starts the server and answers its process id."));
  registry.add(def_command<&server_stop>(
      "server_stop", Mode::Async, {"app", "id"},
      " Stops the server: a graceful stop, then forced termination when needed."));
  registry.add(def_command<&server_kill>(
      "server_kill", Mode::Sync, {"app", "id"},
      " Force-terminates the server now, without a graceful wait; it counts as stopped (exit\n"
      " code -1), not crashed."));
  registry.add(def_command<&server_restart>(
      "server_restart", Mode::Async, {"app", "id"},
      " Stops the server when it runs, then starts it; answers the new process id."));
  // The list has no "app" because server_send_command takes only the id and the line.
  registry.add(def_command<&server_send_command>(
      "server_send_command", Mode::Async, {"id", "line"},
      " Sends one console command to the running server."));
  registry.add(def_command<&server_read_properties>(
      "server_read_properties", Mode::Sync, {"app", "id"},
      " The server's `server.properties` as raw text; empty only when the file does not exist\n"
      " yet."));
  registry.add(def_command<&server_write_properties>(
      "server_write_properties", Mode::Sync, {"app", "id", "raw"},
      " Checks the known keys of `raw` and replaces `server.properties` with it."));
  register_server_mod_list_commands(registry);
  registry.add(def_command<&server_open_folder>(
      "server_open_folder", Mode::Async, {"app", "id"},
      " Opens the server's `runtime/` folder in the file manager, creating it when missing."));
  logs::register_server_diagnose_command(registry);
  register_server_remove_mods_command(registry);
  registry.add(def_command<&server_accept_eula>(
      "server_accept_eula", Mode::Sync, {"app", "id"},
      " Accepts the Minecraft EULA for the server: writes `eula.txt` and the stored flag."));
  registry.add(def_command<&server_stop_orphan>(
      "server_stop_orphan", Mode::Sync, {"app", "id", "pid"},
      " Kills a leftover server process holding this server's world, when the server's pid file\n"
      " names it, then clears the stale pid file."));
  register_server_port_command(registry);
  // The parameter is a HeapMb, so the upper limit comes from HeapRange, while zero is refused
  // later in set_heap.
  registry.add(def_command<&server_raise_heap>(
      "server_raise_heap", Mode::Sync, {"app", "id", "to_mb"},
      " Raises the heap to `toMb`, the value the diagnosis suggested."));
  registry.add(def_command<&server_lower_heap>(
      "server_lower_heap", Mode::Sync, {"app", "id", "to_mb"},
      " Lowers the heap to `toMb`, a safe value within the physical memory."));
  register_server_redownload_jar_command(registry);
  register_server_mod_repair_commands(registry);
  register_upload_commands(registry);
  register_server_client_instance_command(registry);
  register_server_import_commands(registry);
  registry.add(def_command<&server_connectivity>(
      "server_connectivity", Mode::Async, {"app", "id"},
      " Join info for the server: the host's LAN addresses, its port and online-mode."));
  registry.add(def_command<&server_public_address>(
      "server_public_address", Mode::Async, {"app", "id"},
      " The host's public address for port-forward guidance, asked of the IP echo only when the\n"
      " user asks; null when it cannot be reached."));
  register_server_backup_commands(registry);
  registry.add(def_command<&server_list_logs>(
      "server_list_logs", Mode::Sync, {"app", "id"},
      " The server's console logs, the current one first."));
  registry.add(def_command<&server_read_log>(
      "server_read_log", Mode::Sync, {"app", "id", "file_name"},
      " One console log of the server, at most its last 1 MiB; of a `.gz` archive, at most the\n"
      " first 1 MiB of its text."));
  registry.add(def_command<&server_open_logs_folder>(
      "server_open_logs_folder", Mode::Async, {"app", "id"},
      " Opens the server's console logs folder in the file manager, creating it when missing."));
  registry.add(def_command<&server_firewall_status>(
      "server_firewall_status", Mode::Async, {"app", "id"},
      " Whether the host firewall has the allow rule for the server's port."));
  registry.add(def_command<&server_firewall_add_rule>(
      "server_firewall_add_rule", Mode::Async, {"app", "id"},
      " Asks the host firewall for the allow rule of the server's port; the user may still\n"
      " decline. Nothing is asked on a host without such a firewall."));
  register_server_whitelist_commands(registry);
  register_server_mod_install_command(registry);
  register_server_mod_edit_commands(registry);
  register_server_plugin_commands(registry);
  register_server_open_folder_commands(registry);
  register_server_switch_core_command(registry);
  register_server_core_versions_command(registry);
}

}  // namespace quarnel::servers
