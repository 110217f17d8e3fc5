/*
 * Serves the UI's instance commands: thin functions that check an id, hand the work to the
 * instance store, settings and folder helpers, and pass their errors on as the command's answer.
 * Calls that touch an instance's folder or loader go through checked_id or listed_id first, and
 * deletion and loader changes also ask instance_busy. Single-field settings go through
 * store_setting, with a callback that edits the record. The active instance is kept apart from the
 * records, in the app file, and is read and changed through update_app_file. The register
 * functions at the end bind each command to its name, mode, argument names and description.
 */
#include "instances/commands.hpp"

#include <algorithm>

#include "data_root/move/move_state.hpp"
#include "instances/clone/clone.hpp"
#include "instances/instance_delete.hpp"
#include "instances/manage.hpp"
#include "instances/paths/folders.hpp"
#include "instances/settings/app_file.hpp"
#include "instances/store.hpp"
#include "process/game_registry.hpp"

namespace quarnel::instances {

// Reads the data root again on every call, so no cached list has to be kept in step. The plain
// vector turns into a successful Result; with no instances the answer is an empty list, not an
// error.
Result<std::vector<instances::InstanceWithStatus>> list_instances(core::App& app) {
  return instances::list_instances_with_status(app.data_root());
}

// Lists the instances first, then settles the choice inside the app file's update, so the stored
// id is compared and replaced in one step. The answer is the entry at the chosen index of that
// same listing.
Result<std::optional<instances::InstanceWithStatus>> get_active_instance(core::App& app) {
  const auto& root = app.data_root();
  auto listed = instances::list_instances_with_status(root);
  // Leaving here, before update_app_file, keeps a first start without instances from creating
  // anything on disk.
  if (listed.empty()) return std::optional<instances::InstanceWithStatus>();
  // Index 0 is the oldest instance, as the list is sorted oldest first. With [old, young] stored,
  // "young" gives 1, while "gone" or nothing stored leaves 0.
  std::size_t chosen = 0;
  // The callback's result tells update_app_file whether to write: false leaves the file as it is,
  // true stores the edited record.
  auto updated = instances::update_app_file(root.app_file(), [&](instances::AppFile& file) {
    for (std::size_t i = 0; i < listed.size(); ++i) {
      if (file.active_instance == listed[i].id) {
        chosen = i;
        return false;
      }
    }
    // The folder being moved away is not written; the choice is made again after the restart.
    if (data_root::move_holds_root()) return false;
    // Stores the id of the first entry, which is the one index 0 returns below, so the file and
    // the answer name the same instance.
    file.active_instance = listed.front().id;
    return true;
  });
  // Reached when the app file could not be read or written; the caller then gets that error rather
  // than a fallback instance.
  if (!updated) return error::fail(std::move(updated.error()));
  return std::optional<instances::InstanceWithStatus>(std::move(listed[chosen]));
}

namespace {

namespace v = error::variants;

// Turns a result without a value into the monostate result the commands answer with, keeping the
// error unchanged.
Result<std::monostate> done(Result<void> r) {
  if (!r) return error::fail(std::move(r.error()));
  return std::monostate{};
}

// An id that is not one safe file-name segment, or names what the list skips, names no instance.
Result<util::SafeName> checked_id(const data_root::DataRoot& root, std::string_view id) {
  auto safe = root.instance_name(id);
  // A value from validate_segment means the segment was refused, so the test is not negated. Both
  // kinds of refusal answer InstanceNotFound with the id as it was given, so a caller cannot tell
  // a malformed id from an absent one.
  if (!safe || validate_segment(id)) return error::fail(v::InstanceNotFound{.id = std::string(id)});
  return std::move(*safe);
}

// An instance the list shows; the folder-opening commands create nothing for another id.
Result<util::SafeName> listed_id(const data_root::DataRoot& root, std::string_view id) {
  // The form of the id is checked before the list is consulted, and both failures reach the caller
  // unchanged. On success the SafeName from the first check is returned, ready for building paths.
  auto safe = checked_id(root, id);
  if (!safe) return safe;
  if (auto listed = require_listed_instance(root, id); !listed) return error::fail(std::move(listed.error()));
  return safe;
}

}  // namespace

// Checks run from cheap to destructive: the id's form, then whether the instance is in use, and
// only then the removal. The refusal to delete the last instance comes back from remove_instance,
// not from here.
Result<InstanceDeleted> delete_instance(core::App& app, std::string id) {
  if (auto safe = checked_id(app.data_root(), id); !safe) return error::fail(std::move(safe.error()));
  // The game or a start in progress still has the folder open, and a long operation works in it.
  if (instance_busy(id)) return error::fail(v::InstanceBusy{});
  return instances::remove_instance(app.data_root(), id);
}

// The id is only compared with the ids found on disk and never turned into a path, which is why
// checked_id is not needed. An unknown id is refused before the app file is touched.
Result<std::monostate> set_active_instance(core::App& app, std::string id) {
  const auto& root = app.data_root();
  const auto listed = list_instance_files(root);
  const bool known = std::any_of(listed.begin(), listed.end(),
                                 [&](const InstanceFile& r) { return r.id == id; });
  if (!known) return error::fail(v::InstanceNotFound{.id = id});
  auto updated = update_app_file(root.app_file(), [&](AppFile& file) {
    // Choosing the instance that is already active succeeds without rewriting the file.
    if (file.active_instance == id) return false;
    file.active_instance = id;
    return true;
  });
  if (!updated) return error::fail(std::move(updated.error()));
  return std::monostate{};
}

// The strings are moved into the request, so they must not be read after this call. Enrolment uses
// made->id, the id that creation gave, and not the display name; it runs only when creation
// succeeded and does not change the answer.
Result<InstanceWithStatus> create_instance(core::App& app, std::string name, std::string mc_version,
                                           LoaderKind loader,
                                           std::optional<std::string> loader_version,
                                           std::optional<std::uint32_t> max_heap_mb) {
  auto made = create_instance_dir(app.data_root(), CreateRequest{.name = std::move(name),
                                                                 .mc_version = std::move(mc_version),
                                                                 .loader = loader,
                                                                 .loader_version = std::move(loader_version),
                                                                 .max_heap_mb = max_heap_mb});
  // A new instance joins settings sync when the settings say so; a failure is logged there.
  if (made) enrol_settings_sync(app.data_root(), made->id, std::nullopt);
  return made;
}

Result<InstanceWithStatus> set_instance_name(core::App& app, std::string id, std::string name) {
  return apply_instance_name(app.data_root(), id, name);
}

Result<InstanceWithStatus> rename_instance_dir(core::App& app, std::string id,
                                               std::string new_name) {
  return rename_instance_dir_body(app.data_root(), id, new_name);
}

// Receives no app, so the result depends on the name alone and not on which folders already exist.
std::string preview_instance_dir_name(std::string name) {
  return dir_name_from_display(name, std::nullopt, "");
}

// Needs a well-formed id but does not ask whether the instance is listed; the path itself is
// judged by game_dir_status.
Result<PathStatus> instance_path_status(core::App& app, std::string id) {
  auto safe = checked_id(app.data_root(), id);
  if (!safe) return error::fail(std::move(safe.error()));
  return game_dir_status(app.data_root(), *safe);
}

// The one setter here that asks instance_busy itself, before the record is touched; a refused call
// leaves loader and version as they were.
Result<InstanceWithStatus> set_instance_loader(core::App& app, std::string id, LoaderKind loader,
                                               std::optional<std::string> loader_version) {
  if (auto safe = checked_id(app.data_root(), id); !safe) return error::fail(std::move(safe.error()));
  if (instance_busy(id)) return error::fail(v::InstanceBusy{});
  return store_setting(app.data_root(), id, [&](InstanceFile& r) {
    r.loader = loader;
    // Vanilla has no loader version, so one sent along with it is dropped; otherwise a stale
    // version would stay in the record next to a loader that cannot use it.
    r.loader_version = loader == LoaderKind::Vanilla ? std::nullopt : std::move(loader_version);
  });
}

Result<InstanceWithStatus> set_instance_memory(core::App& app, std::string id,
                                               std::uint32_t max_heap_mb) {
  // The heap is clamped before the record is opened, so the stored value can differ from the
  // requested one. Callers should take the value from the returned instance.
  const std::uint32_t heap = clamp_heap_mb(max_heap_mb, total_ram_mb());
  return store_setting(app.data_root(), id, [heap](InstanceFile& r) { r.max_heap_mb = heap; });
}

Result<InstanceWithStatus> set_instance_min_heap(core::App& app, std::string id,
                                                 std::optional<std::uint32_t> min_heap_mb) {
  // Both null and 0 end up as "not set". An empty optional does not equal 0u, so null passes
  // through untouched, 0 is reset to null, and 512 stays 512. No clamping happens here, unlike for
  // the maximum heap.
  if (min_heap_mb == 0u) min_heap_mb.reset();
  return store_setting(app.data_root(), id, [&](InstanceFile& r) { r.min_heap_mb = min_heap_mb; });
}

Result<InstanceWithStatus> set_instance_jvm_args(core::App& app, std::string id, std::string args) {
  return store_setting(app.data_root(), id, [&](InstanceFile& r) { r.extra_jvm_args = args; });
}

// Built from the same total_ram_mb() that set_instance_memory clamps with, so the range shown and
// the range enforced rest on one figure.
MemoryBounds instance_memory_bounds() { return memory_bounds(total_ram_mb()); }

Result<std::monostate> open_instance_folder(core::App& app, std::string id) {
  // Must come before the folder is opened, since ensure_and_open_folder creates what is missing
  // and would otherwise leave a folder behind for an instance that does not exist.
  auto safe = listed_id(app.data_root(), id);
  if (!safe) return error::fail(std::move(safe.error()));
  return done(ensure_and_open_folder(app.data_root().minecraft_dir(*safe)));
}

Result<std::monostate> open_mods_folder(core::App& app, std::string instance_id) {
  auto safe = listed_id(app.data_root(), instance_id);
  if (!safe) return error::fail(std::move(safe.error()));
  return done(ensure_and_open_folder(app.data_root().instance_mods_dir(*safe)));
}

Result<std::monostate> open_addon_folder(core::App& app, std::string instance_id,
                                         mods::ContentKind kind) {
  auto safe = listed_id(app.data_root(), instance_id);
  if (!safe) return error::fail(std::move(safe.error()));
  // The folder depends on both the instance and the kind, and some pairs have none, such as
  // plugins in a client instance. That error returns before anything is created.
  auto folder = addon_folder(app.data_root().instance_dir(*safe), kind);
  if (!folder) return error::fail(std::move(folder.error()));
  return done(ensure_and_open_folder(*folder));
}

// Opens with open_with_shell, which is not asked to create anything, so checked_id is enough here
// where the other openers use listed_id.
Result<std::monostate> open_kept_folder(core::App& app, std::string instance_id, std::string name) {
  auto safe = checked_id(app.data_root(), instance_id);
  if (!safe) return error::fail(std::move(safe.error()));
  auto folder = kept_folder(app.data_root().instance_dir(*safe), name);
  if (!folder) return error::fail(std::move(folder.error()));
  return done(open_with_shell(*folder));
}

// Argument names are listed in the order of the C++ parameters, with "app" for the App reference
// taken from the call context. Keep the list in step with the signature when a parameter is added
// or moved. Deletion is the one command here registered as Async.
void register_instance_commands(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&list_instances>(
      "list_instances", ipc::Mode::Sync, {"app"},
      " Every instance on disk, oldest first, with whether its version is installed and whether\n"
      " it has a custom icon. Unreadable records are skipped."));
  registry.add(ipc::def_command<&get_active_instance>(
      "get_active_instance", ipc::Mode::Sync, {"app"},
      " The active instance; the oldest one when none is chosen or the chosen one is gone, which\n"
      " is then stored. Null when there are no instances."));
  registry.add(ipc::def_command<&set_active_instance>(
      "set_active_instance", ipc::Mode::Sync, {"app", "id"},
      " Makes a listed instance the active one."));
  registry.add(ipc::def_command<&create_instance>(
      "create_instance", ipc::Mode::Sync,
      {"app", "name", "mc_version", "loader", "loader_version", "max_heap_mb"},
      " Creates an empty instance. The heap is snapped to 256 MiB steps within the machine's\n"
      " bounds; without one it gets the default for this machine. Nothing is installed."));
  registry.add(ipc::def_command<&delete_instance>(
      "delete_instance", ipc::Mode::Async, {"app", "id"},
      " Deletes the instance's folder with everything in it; a folder that is a link loses only\n"
      " the link. If it was active, the oldest remaining instance becomes active. The last\n"
      " instance cannot be deleted."));
  registry.add(ipc::def_command<&set_instance_name>(
      "set_instance_name", ipc::Mode::Sync, {"app", "id", "name"},
      " Changes the display name (1 to 32 characters once trimmed); the folder keeps its name."));
  registry.add(ipc::def_command<&rename_instance_dir>(
      "rename_instance_dir", ipc::Mode::Sync, {"app", "id", "new_name"},
      " Moves the instance to the folder its new display name gives and answers it under its\n"
      " new id; the active instance follows. The display name is not changed."));
  registry.add(ipc::def_command<&preview_instance_dir_name>(
      "preview_instance_dir_name", ipc::Mode::Sync, {"name"},
      " The folder name a display name gives, or \"\" when none can be made."));
  registry.add(ipc::def_command<&instance_path_status>(
      "instance_path_status", ipc::Mode::Sync, {"app", "id"},
      " Whether the instance's game folder can be handed to Java as it is."));
}

void register_instance_setting_commands(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&set_instance_loader>(
      "set_instance_loader", ipc::Mode::Sync, {"app", "id", "loader", "loader_version"},
      " Sets the loader and its version (none for vanilla); refused while the game runs or a\n"
      " long operation holds the instance. Nothing is installed."));
  registry.add(ipc::def_command<&set_instance_memory>(
      "set_instance_memory", ipc::Mode::Sync, {"app", "id", "max_heap_mb"},
      " Sets the maximum heap, snapped to 256 MiB steps within the machine's bounds."));
  // The names here are in snake case, while the caller's payload uses camel case: min_heap_mb
  // arrives as "minHeapMb".
  registry.add(ipc::def_command<&set_instance_min_heap>(
      "set_instance_min_heap", ipc::Mode::Sync, {"app", "id", "min_heap_mb"},
      " Sets the initial heap; null or 0 leaves it to Java."));
  registry.add(ipc::def_command<&set_instance_jvm_args>(
      "set_instance_jvm_args", ipc::Mode::Sync, {"app", "id", "args"},
      " Sets the extra JVM arguments exactly as given."));
}

void register_instance_folder_commands(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&open_mods_folder>(
      "open_mods_folder", ipc::Mode::Async, {"app", "instance_id"},
      " Opens the instance's mods folder, creating it when missing."));
  registry.add(ipc::def_command<&open_addon_folder>(
      "open_addon_folder", ipc::Mode::Async, {"app", "instance_id", "kind"},
      " Opens the folder of one kind of add-on, creating it when missing; a client instance\n"
      " has no plugins folder."));
  registry.add(ipc::def_command<&open_kept_folder>(
      "open_kept_folder", ipc::Mode::Async, {"app", "instance_id", "name"},
      " Opens a folder in which a mod-data copy kept the files it replaced."));
}

void register_instance_bounds_commands(ipc::CommandRegistry& registry) {
  // The function has no parameters, so no argument names are passed.
  registry.add(
      ipc::def_command<&instance_memory_bounds>("instance_memory_bounds", ipc::Mode::Sync, ""));
}

void register_instance_folder_open_command(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&open_instance_folder>(
      "open_instance_folder", ipc::Mode::Async, {"app", "id"},
      " Opens the instance's game folder, creating it when missing."));
}

}  // namespace quarnel::instances
