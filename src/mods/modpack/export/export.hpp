#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "data_root/data_root.hpp"
#include "error/error.hpp"
#include "model/installed_mod.hpp"
#include "mods/modpack/export/types.hpp"
#include "mods/modpack/source/endpoints.hpp"

// An instance written as a modpack archive: its enabled mods referenced or carried, the chosen
// folders under `overrides/`, the manifest last.
namespace quarnel::mods::modpack {

// Which enabled mods the manifest may reference (`resolvable`, to be looked up) and which the
// archive carries without asking (`bundled`), both in registry order. In full mode nothing is
// resolvable and everything is carried; otherwise an unresolvable mod is carried only when its
// SHA-1 (any letter case) is in `bundle_shas`.
struct ExportPartition {
  std::vector<const InstalledMod*> resolvable;
  std::vector<const InstalledMod*> bundled;
};
ExportPartition partition_export_mods(const std::vector<InstalledMod>& enabled,
                                      const ExportOptions& options);

// A stored CurseForge id as a number: decimal digits with at most one leading "+".
std::optional<std::uint64_t> parse_export_id(std::string_view text);

using ExportSink = std::function<void(const ModpackExportProgress&)>;

Result<void> export_modpack_at(const data_root::DataRoot& root, std::string_view instance_id,
                               const ExportOptions& options, std::string_view dest,
                               const ModpackEndpoints& endpoints, const ExportSink& progress);

Result<ExportPreview> export_preview_at(const data_root::DataRoot& root,
                                        std::string_view instance_id);

}  // namespace quarnel::mods::modpack
