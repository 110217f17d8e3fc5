/*
 * Stores each server's settings as a server.json in its own folder and finds the servers by
 * walking the folders under root/servers. The setters pass a small lambda to update_server_record
 * or update_server_record_at, which reads the file, lets the lambda change the copy and writes the
 * whole record back, all under one lock for that folder. Reading, listing and write_server_file
 * take no lock themselves, so a change to an existing record has to go through the update
 * functions. The table of locks is the one piece of state kept between calls. with_status stands
 * apart: it joins a record with live values and touches no file.
 */
#include "servers/records/server_file.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <system_error>

#include "data_root/data_root.hpp"
#include "diag/diag.hpp"
#include "ipc/record.hpp"
#include "servers/records/server_names.hpp"
#include "util/record_reader.hpp"

namespace quarnel::servers::records {

ServerWithStatus with_status(const ServerFile& r, const LiveStatus& live) {
  // Designated initializers must follow the declaration order of ServerWithStatus. handled_log_sig
  // and java_component are not carried over, so they stay out of the row.
  return ServerWithStatus{.id = r.id,
                          .name = r.name,
                          .mc_version = r.mc_version,
                          .loader = r.loader,
                          .loader_version = r.loader_version,
                          .max_heap_mb = r.max_heap_mb,
                          .extra_jvm_args = r.extra_jvm_args,
                          .created_unix_ms = r.created_unix_ms,
                          .eula_accepted = r.eula_accepted,
                          .created_from_instance = r.created_from_instance,
                          .running = live.running,
                          .pid = live.pid,
                          .port = live.port,
                          .upload = r.upload,
                          .upload_password_set = live.upload_password_set,
                          .last_exit_code = live.last_exit_code,
                          .diagnosis_status = live.diagnosis_status,
                          .java = r.java,
                          .java_major = r.java_major};
}

Result<ServerFile> read_server_file(const std::filesystem::path& file) {
  std::string text;
  if (const std::error_code ec = util::read_file_bytes(file, text)) {
    return error::fail(error::io_error(file.string(), ec));
  }
  return ipc::read_record<ServerFile>(text, file.string());
}

Result<void> write_server_file(const std::filesystem::path& file, const ServerFile& record) {
  const auto parent = file.parent_path();
  // A bare "server.json" has an empty parent path and is refused here, before anything is created.
  if (parent.empty()) return error::fail(error::io_failure(file.string(), "no parent dir"));
  std::error_code ec;
  std::filesystem::create_directories(parent, ec);
  if (ec) return error::fail(error::io_error(parent.string(), ec));
  return ipc::write_record(file, record, file.string());
}

Result<std::vector<ServerFile>> list_servers(const std::filesystem::path& root) {
  const auto dir = root / "servers";
  std::vector<ServerFile> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  // No servers folder yet means no servers, so this gives an empty list; other errors in opening
  // the folder are returned.
  if (ec == std::errc::no_such_file_or_directory) return out;
  if (ec) return error::fail(error::io_error(dir.string(), ec));
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto name = it->path().filename().string();
    // Tested before the folder is looked at or read, so a half-finished import leaves no log line
    // either.
    if (name.starts_with(".tmp-import-")) continue;
    // A folder a player linked in from another disk is listed as any other.
    if (data_root::folder_entry(it->path()) != data_root::FolderEntry::Own) continue;
    const auto file = it->path() / "server.json";
    auto record = read_server_file(file);
    if (!record) {
      diag::write("servers: skipping " + file.string() + ": " +
                  error::error_display(record.error()));
      continue;
    }
    out.push_back(std::move(*record));
  }
  // Servers with equal creation times keep the order the directory walk gave them, which the file
  // system decides.
  std::stable_sort(out.begin(), out.end(), [](const ServerFile& a, const ServerFile& b) {
    return a.created_unix_ms < b.created_unix_ms;
  });
  return out;
}

// The returned lock is held until the caller drops it. The mutex is not recursive: a thread that
// asks again for the same folder while holding it would deadlock, so a `change` callback must not
// call an update function for its own server.
std::unique_lock<std::mutex> lock_server_files(const std::filesystem::path& server_dir) {
  static std::mutex table_mutex;
  // Entries are never removed, and the mutexes sit behind unique_ptr, so a pointer taken from the
  // table stays valid after the table's own mutex is released.
  static std::map<std::string, std::unique_ptr<std::mutex>, std::less<>> locks;
  std::mutex* lock = nullptr;
  {
    std::lock_guard guard(table_mutex);
    // Normalizing is purely textual: "servers/./a" and "servers/a" share a lock, but links are not
    // resolved.
    auto& slot = locks[server_dir.lexically_normal().string()];
    if (!slot) slot = std::make_unique<std::mutex>();
    lock = slot.get();
  }
  // Waited for outside the table's guard, so a long wait for one server does not hold up the
  // others.
  return std::unique_lock(*lock);
}

Result<ServerFile> update_server_record_at(
    const std::filesystem::path& file, const std::function<Result<void>(ServerFile&)>& change) {
  // Taken before the read and held to the return, so no other update can write between this read
  // and this write.
  auto guard = lock_server_files(file.parent_path());
  auto record = read_server_file(file);
  // Stopping here also keeps write_server_file from creating a folder for a server that has none.
  if (!record) return error::fail(std::move(record.error()));
  if (auto changed = change(*record); !changed) return error::fail(std::move(changed.error()));
  if (auto written = write_server_file(file, *record); !written) {
    return error::fail(std::move(written.error()));
  }
  return record;
}

Result<ServerFile> update_server_record(const std::filesystem::path& root,
                                        const util::SafeName& id,
                                        const std::function<Result<void>(ServerFile&)>& change) {
  return update_server_record_at(data_root::server_paths(root, id).server_json, change);
}

Result<ServerFile> rename_server_record(const std::filesystem::path& root,
                                        const util::SafeName& id, std::string_view new_name) {
  auto all = list_servers(root);
  if (!all) return error::fail(std::move(all.error()));
  // Passing the server's own id leaves it out of the duplicate check, so "Alpha" can become
  // "ALPHA".
  auto name = validate_server_name(new_name, *all, id.str());
  if (!name) return error::fail(std::move(name.error()));
  return update_server_record(root, id, [&](ServerFile& r) -> Result<void> {
    r.name = *name;
    return {};
  });
}

Result<ServerFile> store_server_runtime_config(const std::filesystem::path& root,
                                               const util::SafeName& id,
                                               std::uint32_t max_heap_mb,
                                               std::string extra_jvm_args) {
  return update_server_record(root, id, [&](ServerFile& r) -> Result<void> {
    r.max_heap_mb = max_heap_mb;
    r.extra_jvm_args = extra_jvm_args;
    return {};
  });
}

Result<void> store_server_java_runtime(const std::filesystem::path& file, std::string component,
                                       std::uint32_t java_major) {
  // Replaces a java_major that is already set, unlike store_server_java_choice.
  auto done = update_server_record_at(file, [&](ServerFile& r) -> Result<void> {
    r.java_component = component;
    r.java_major = java_major;
    return {};
  });
  if (!done) return error::fail(std::move(done.error()));
  return {};
}

Result<ServerFile> store_server_java_choice(const std::filesystem::path& root,
                                            const util::SafeName& id,
                                            std::optional<instances::JavaChoice> choice,
                                            std::optional<std::uint32_t> java_major) {
  return update_server_record(root, id, [&](ServerFile& r) -> Result<void> {
    // Moving out of the capture is fine because an update runs its callback at most once. An empty
    // choice clears the stored one.
    r.java = std::move(choice);
    if (!r.java_major) r.java_major = java_major;
    return {};
  });
}

}  // namespace quarnel::servers::records
