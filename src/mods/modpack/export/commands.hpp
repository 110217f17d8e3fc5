/*
 * Declares the preview and export handlers the frontend calls and the function that enters both in
 * the command registry; progress leaves through the channel, not the result.
 */
#pragma once

#include <string>
#include <variant>

#include "core/app.hpp"
#include "ipc/dispatcher.hpp"
#include "mods/modpack/export/types.hpp"

namespace quarnel::mods::modpack {

Result<ExportPreview> export_preview(core::App& app, std::string instance_id);
Result<std::monostate> export_modpack(core::App& app, std::string instance_id, ExportOptions options,
                            std::string dest_path, ipc::Channel<ModpackExportProgress> on_progress);

void register_modpack_export_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::mods::modpack
