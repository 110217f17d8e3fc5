/*
 * Offers the data folder to the front end as commands: show it in the file manager, measure its
 * size and free space, and tell whether a restart would interrupt something. Each handler takes
 * the App, works on the folder this process really uses, and passes a failure on as an error
 * value. Opening and free space first pass a guard on the state of the root, while the size is
 * measured without it. The register functions bind the handlers to their command names in the
 * order the command table expects.
 */
#include "data_root/location_commands.hpp"

#include <fmt/format.h>

#include "data_root/blockers/blockers.hpp"
#include "data_root/move_commands/move_commands.hpp"
#include "data_root/folders/write_guard.hpp"
#include "platform/shell.hpp"

namespace quarnel::data_root {

namespace fs = std::filesystem;

namespace {

// The folder this process uses: a recovery session's own folder, else the data root.
const fs::path& effective_folder(core::App& app) { return app.data_root().app_dir(); }

// Byte counts travel as JSON numbers; the page's bindings have no 64-bit integers.
Result<double> as_number(Result<std::uint64_t> bytes) {
  if (!bytes) return error::fail(std::move(bytes.error()));
  // A double holds whole numbers exactly up to 2^53 bytes, about 9 petabytes; beyond that the
  // count is rounded.
  return static_cast<double>(*bytes);
}

}  // namespace

// Takes the shell and the probe limits as arguments, so the check and the opening can run without
// the App. The check has to come first: a folder that is missing or no longer a data folder must
// not reach the file manager.
Result<FolderShown> open_data_folder_with(const fs::path& folder, platform::Shell& shell,
                                          const data_root::ProbeConfig& config) {
  if (auto checked = data_root::check_data_folder_for_open(folder, config); !checked) {
    return error::fail(std::move(checked.error()));
  }
  if (auto opened = shell.open_path(folder); !opened) {
    return error::fail(platform::opener_error(folder, opened.error()));
  }
  return FolderShown::Opened;
}

Result<FolderShown> open_data_folder(core::App& app) {
  // The guard comes before any disk access, so a refused session neither probes the folder nor
  // starts the file manager.
  if (auto guard = data_root::reject_if_root_unusable(app.data_root()); !guard)
    return error::fail(std::move(guard.error()));
  return open_data_folder_with(effective_folder(app), *platform::current_shell(), {});
}

Result<double> data_root_free_bytes(core::App& app) {
  if (auto guard = data_root::reject_if_root_unusable(app.data_root()); !guard)
    return error::fail(std::move(guard.error()));
  return as_number(data_root::data_folder_free_bytes(effective_folder(app)));
}

Result<double> data_root_size_bytes(core::App& app) {
  // No guard: the size is worth showing in a recovery session and during a move too.
  return as_number(data_root::data_folder_size_bytes(effective_folder(app)));
}

data_root::RestartBlock restart_blocked(core::App& app) {
  return data_root::current_restart_block(app.data_root());
}

// The order of these calls is the order in the registry, so a new command belongs at its place in
// the command table and not simply at the end.
void register_data_location_commands(ipc::CommandRegistry& registry) {
  register_data_location_status_command(registry);
  registry.add(ipc::def_command<&data_root_size_bytes>(
      "data_root_size_bytes", ipc::Mode::Async, {"app"},
      " Total bytes under the data folder, an estimate for display. Links count their own\n"
      " length. A walk that cannot finish (a folder it cannot list, one nested too deep) fails\n"
      " with `data_root_unreachable` (`unreadable`) rather than answer part of the size."));
  registry.add(ipc::def_command<&data_root_free_bytes>(
      "data_root_free_bytes", ipc::Mode::Async, {"app"},
      " Free bytes the user may still write on the data folder's drive. Fails with\n"
      " `data_root_unreachable` (`timed_out`) when the drive does not answer in time."));
  registry.add(ipc::def_command<&open_data_folder>(
      "open_data_folder", ipc::Mode::Async, {"app"},
      " Shows the data folder in the file manager, after checking that it is still there and\n"
      " still the data folder."));
  register_data_move_commands(registry);
}

void register_restart_commands(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&restart_blocked>(
      "restart_blocked", ipc::Mode::Async, {"app"},
      " What a restart would interrupt now; only \"none\" lets it go on."));
  register_restart_rorodozu_command(registry);
}

}  // namespace quarnel::data_root
