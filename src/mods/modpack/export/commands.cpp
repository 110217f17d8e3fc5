/*
 * Connects the export to the frontend's command registry. Both handlers take the data root from
 * the app and leave the work to export_preview_at and export_modpack_at; the registration gives
 * each its wire name, argument names and help text. Those argument names stand in the order of the
 * handler's parameters, so a change to one list has to be made in the other.
 */
#include "mods/modpack/export/commands.hpp"

#include "mods/modpack/export/export.hpp"
#include "network/throttle.hpp"

namespace quarnel::mods::modpack {

Result<ExportPreview> export_preview(core::App& app, std::string instance_id) {
  return export_preview_at(app.data_root(), instance_id);
}

Result<std::monostate> export_modpack(core::App& app, std::string instance_id, ExportOptions options,
                            std::string dest_path, ipc::Channel<ModpackExportProgress> on_progress) {
  // The user waits on the dialog, so its lookups go at interactive priority.
  auto done = network::run_in_foreground([&] {
    // The sink hands each message straight to the channel while the export runs, so the frontend
    // sees progress before the result.
    return export_modpack_at(app.data_root(), instance_id, options, dest_path, ModpackEndpoints{},
                             [&](const ModpackExportProgress& p) { on_progress.send(p); });
  });
  if (!done) return error::fail(std::move(done.error()));
  // Success carries no value; the path of the pack has already gone out in the Done message.
  return std::monostate{};
}

void register_modpack_export_commands(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&export_preview>(
      "export_preview", ipc::Mode::Async, {"app", "instanceId"},
      " What an export of the instance could hold: its enabled mods with what decides whether a\n"
      " format can reference them, and its content categories with their counts and sizes. Reads\n"
      " only; asks no catalogue."));
  registry.add(ipc::def_command<&export_modpack>(
      "export_modpack", ipc::Mode::Async, {"app", "instanceId", "options", "destPath", "onProgress"},
      " Writes the instance as a modpack. The destination must be an absolute path outside the\n"
      " program folder, the data folder and the default app-data folder, ending in `.mrpack` for\n"
      " `modrinth` and `.zip` otherwise; a file already there is replaced once the new archive is\n"
      " complete, and a failed export leaves it as it was."));
}

}  // namespace quarnel::mods::modpack
