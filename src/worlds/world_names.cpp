/*
 * Serves the quick world list and the saved server list, and registers the world and server
 * commands. The quick list takes one time per world instead of walking its tree. Server edits
 * share one path: the instance folder is checked, the input is validated where there is any to
 * validate, and edit_servers_dat then claims the instance, reads the list, applies the caller's
 * change, writes it back and syncs it. A failure up to the write is returned to the caller, while
 * a failed sync afterwards is only logged.
 */
#include "worlds/world_names.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "core/app.hpp"
#include "data_root/data_root.hpp"
#include "diag/diag.hpp"
#include "ipc/dispatcher.hpp"
#include "instances/instance_file.hpp"
#include "process/instance_claims.hpp"
#include "settings_sync/edit_sync.hpp"
#include "settings_sync/file_ops.hpp"
#include "util/utf8.hpp"
#include "worlds/server_address.hpp"
#include "worlds/backups.hpp"
#include "worlds/leftovers.hpp"
#include "worlds/restore.hpp"
#include "worlds/world_delete.hpp"
#include "worlds/world_list.hpp"
#include "worlds/servers_dat.hpp"

namespace quarnel::worlds {
namespace fs = std::filesystem;

namespace {

// Empty when the path cannot be looked at, which lets the caller try another path. Times before
// 1970 become 0. Otherwise seconds and whole milliseconds are joined: 12 s and 345678900 ns give
// 12000 + 345 = 12345.
std::optional<double> mtime_ms(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  if (st.st_mtim.tv_sec < 0) return 0.0;
  return static_cast<double>(st.st_mtim.tv_sec) * 1000.0 +
         static_cast<double>(st.st_mtim.tv_nsec / 1000000);
}

error::Error io(const fs::path& path, const std::error_code& ec) {
  return error::variants::Io{.path = path.string(), .details = ec.message()};
}

// Builds the path for reading only and does not ask whether the instance folder exists; edits go
// through edited_servers_dat_path, which does.
Result<fs::path> servers_dat_path(core::App& app, std::string_view instance_id) {
  auto dir = app.data_root().instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  return *dir / ".minecraft" / "servers.dat";
}

// Needs the instance's record, so an instance.json that cannot be read fails the sync before any
// list is touched. Only the Servers kind is passed on, so other shared settings stay out of a
// server edit.
Result<void> sync_server_list(core::App& app, std::string_view instance_id) {
  const auto& root = app.data_root();
  auto dir = root.instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  auto record = instances::read_instance_json(*dir / "instance.json");
  if (!record) return error::fail(std::move(record.error()));
  return settings_sync::sync_kind_if_shared(
      {.app_dir = root.app_dir(), .instance_dir = *dir, .versions_dir = root.versions_dir(), .instance = std::move(*record)},
      settings_sync::Kind::Servers);
}

// The list an edit writes: only in the folder of an instance there is, so an id that names none
// makes no folder for it.
Result<fs::path> edited_servers_dat_path(core::App& app, std::string_view instance_id) {
  auto dir = app.data_root().instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  // Anything other than an Own entry is answered as InstanceNotFound, before a claim is taken or a
  // file written.
  if (data_root::folder_entry(*dir) != data_root::FolderEntry::Own)
    return error::fail(error::variants::InstanceNotFound{.id = std::string(instance_id)});
  return *dir / ".minecraft" / "servers.dat";
}

// Runs once the list is already written, so a failure goes to the log and not to the caller.
// Returned as an error, it would make a finished edit look failed, and repeating an add would
// append the server twice.
void sync_server_list_after_edit(core::App& app, std::string_view instance_id) {
  if (auto synced = sync_server_list(app, instance_id); !synced)
    diag::write(fmt::format("settings sync: the server list of {} did not sync after an edit ({})", instance_id,
                            synced.error().message()));
}

// Reads, edits and writes back the list under the instance's exclusive claim.
Result<std::monostate> edit_servers_dat(core::App& app, std::string_view instance_id, const fs::path& path,
                                        bool missing_is_changed,
                                        const std::function<Result<void>(nbt::NamedTag&)>& edit) {
  // Taken before the read and held until the function returns, so it also covers the write and the
  // sync. Claiming after the read would let another claim holder change the list in between, and
  // the write below would then undo that change.
  auto claim = process::claim_write(instance_id);
  if (!claim) return error::fail(std::move(claim.error()));
  auto tree = read_servers_dat_tree(path);
  if (!tree) return error::fail(std::move(tree.error()));
  // A read can succeed and still hold no tree, which means there is no list yet. An edit that
  // refers to an existing entry cannot apply then and reports a change; an add goes on with an
  // empty root.
  if (!*tree && missing_is_changed) return error::fail(error::variants::SavedServerListChanged{});
  nbt::NamedTag root = *tree ? std::move(**tree) : empty_servers_dat_root();
  // The edit works on the tree in memory, so when it refuses, the file stays as it was.
  if (auto edited = edit(root); !edited) return error::fail(std::move(edited.error()));
  // Encoding comes before the write, so a tree that cannot be encoded leaves the old file in
  // place.
  auto bytes = encode_servers_dat(root);
  if (!bytes) return error::fail(std::move(bytes.error()));
  if (auto written = settings_sync::write_file_atomic(settings_sync::SyncFile::Game, settings_sync::Kind::Servers,
                                                      path, *bytes);
      !written)
    return error::fail(std::move(written.error()));
  sync_server_list_after_edit(app, instance_id);
  return std::monostate{};
}

}  // namespace

// Lists the same folders as worlds_in, but dates each by level.dat alone. The two lists can
// therefore differ in order: a region file written after level.dat moves a world up in the full
// list and not in this one.
Result<std::vector<WorldQuickEntry>> world_names_in(const fs::path& saves) {
  std::error_code ec;
  const bool present = fs::exists(saves, ec);
  // A missing folder does not set ec, so only a real failure to look, such as a denied permission,
  // becomes an error; absence gives an empty list below.
  if (ec) return error::fail(io(saves, ec));
  std::vector<WorldQuickEntry> out;
  if (!present) return out;
  auto names = world_folder_names(saves);
  if (!names) return error::fail(std::move(names.error()));
  for (auto& name : *names) {
    // Built before the name is moved into the entry, because the fallback time still needs the
    // path.
    const fs::path world = saves / name;
    const auto time = mtime_ms(world / "level.dat");
    // Without a readable level.dat the folder's own time is used, and 0 when that fails too, so
    // the world is still listed, at the end.
    out.push_back({std::move(name), time ? *time : mtime_ms(world).value_or(0)});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.modified_unix_ms > b.modified_unix_ms; });
  return out;
}

Result<std::vector<WorldQuickEntry>> list_world_names(core::App& app, std::string instance_id) {
  auto saves = saves_dir(app.data_root(), instance_id);
  if (!saves) return error::fail(std::move(saves.error()));
  return world_names_in(*saves);
}

// Reads the list without taking a claim, unlike the edits.
Result<std::vector<SavedServer>> list_saved_servers(core::App& app, std::string instance_id) {
  auto path = servers_dat_path(app, instance_id);
  if (!path) return error::fail(std::move(path.error()));
  return read_saved_servers(*path);
}

// The instance folder, name and address are checked in that order before the claim, so bad input
// is refused without holding the instance or reading its list.
Result<std::monostate> add_saved_server(core::App& app, std::string instance_id, std::string name,
                                        std::string address) {
  auto path = edited_servers_dat_path(app, instance_id);
  if (!path) return error::fail(std::move(path.error()));
  if (auto checked = saved_server_name_check(name); !checked) return error::fail(std::move(checked.error()));
  // Parsing serves only as a check: the result is dropped and the address is stored as it was
  // given. The name, in contrast, is stored without surrounding white space.
  if (auto parsed = parse_server_address(address); !parsed) return error::fail(std::move(parsed.error()));
  const std::string trimmed(util::trim_white_space(name));
  // With false, a missing list is allowed and the new server becomes its first entry. The lambda
  // may capture locals by reference because edit_servers_dat has finished with it when it returns.
  return edit_servers_dat(app, instance_id, *path, false,
                          [&](nbt::NamedTag& root) { return append_saved_server(root, trimmed, address); });
}

// The position alone is not enough, since the list may have changed after the caller read it and
// the index could now point at another server. The expected address is compared under the claim,
// on the tree that is then written back.
Result<std::monostate> remove_saved_server(core::App& app, std::string instance_id, std::uint32_t index,
                                           std::string expected_address) {
  auto path = edited_servers_dat_path(app, instance_id);
  if (!path) return error::fail(std::move(path.error()));
  // With true, a missing list is reported as changed, because the entry the caller saw is gone.
  return edit_servers_dat(app, instance_id, *path, true, [&](nbt::NamedTag& root) {
    return remove_saved_server_at(root, index, expected_address);
  });
}

// The names in braces follow the order of the function's parameters, as with (app, instance_id)
// for list_worlds, so a changed signature needs the same change here. The listing that walks whole
// trees is Async, while the quick one is Sync.
void register_world_commands(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&list_worlds>(
      "list_worlds", ipc::Mode::Async, {"app", "instance_id"},
      " The instance's singleplayer worlds, newest first, with their sizes and backup counts."));
  registry.add(ipc::def_command<&list_world_names>(
      "list_world_names", ipc::Mode::Sync, {"app", "instance_id"},
      " The instance's singleplayer worlds, newest first: folder names and recency only."));
  registry.add(ipc::def_command<&backup_world>(
      "backup_world", ipc::Mode::Async, {"app", "instance_id", "world_folder_name"},
      " Writes a ZIP backup of the world into its backups folder; refused while the game runs."));
  registry.add(ipc::def_command<&list_backups>(
      "list_backups", ipc::Mode::Sync, {"app", "instance_id", "world_folder_name"},
      " The world's backups, newest first; none when it has no backups folder."));
  registry.add(ipc::def_command<&restore_backup>(
      "restore_backup", ipc::Mode::Async, {"app", "instance_id", "world_folder_name", "backup_filename", "mode"},
      " Restores a backup over the world (after a safety backup of it) or beside it under a new name."));
  registry.add(ipc::def_command<&list_orphaned_backup_worlds>(
      "list_orphaned_backup_worlds", ipc::Mode::Async, {"app", "instance_id"},
      " Backup folders whose world is gone from the saves folder; their backups can still be restored as a copy."));
  registry.add(ipc::def_command<&list_stranded_worlds>(
      "list_stranded_worlds", ipc::Mode::Async, {"app", "instance_id"},
      " Worlds a restore or a migration parked under a hidden name, which no other listing shows."));
  registry.add(ipc::def_command<&recover_stranded_world>(
      "recover_stranded_world", ipc::Mode::Async, {"app", "instance_id", "dir_name"},
      " Renames a parked world back to its own name, only when no world holds that name; answers the name."));
  registry.add(ipc::def_command<&delete_backup>(
      "delete_backup", ipc::Mode::Sync, {"app", "instance_id", "world_folder_name", "backup_filename"},
      " Deletes one backup file of the world."));
  registry.add(ipc::def_command<&delete_world>(
      "delete_world", ipc::Mode::Async, {"app", "instance_id", "world_folder_name"},
      " Deletes the world folder, then all of its backups; refused while the game holds the world."));
}

// Holds only the read command; the edits are registered by their own function, so a registry can
// offer the list without the means to change it.
void register_saved_server_commands(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&list_saved_servers>(
      "list_saved_servers", ipc::Mode::Async, {"app", "instance_id"},
      " The instance's saved multiplayer servers in file order; none when it has no list."));
}

}  // namespace quarnel::worlds

namespace quarnel::worlds {

// Both commands end in edit_servers_dat and so share its claim, write and sync. A caller removing
// a server passes the address it displayed along with the index.
void register_saved_server_edit_commands(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&add_saved_server>(
      "add_saved_server", ipc::Mode::Async, {"app", "instance_id", "name", "address"},
      " Appends a server to the instance's multiplayer list; refused while the game runs."));
  registry.add(ipc::def_command<&remove_saved_server>(
      "remove_saved_server", ipc::Mode::Async, {"app", "instance_id", "index", "expected_address"},
      " Removes the server at a position of the list when it still holds the address shown."));
}

}  // namespace quarnel::worlds
