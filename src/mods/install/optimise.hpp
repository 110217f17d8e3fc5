#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "model/installed_mod.hpp"
#include "model/loader_kind.hpp"
#include "mods/identity/cross_ids.hpp"
#include "mods/install/optimise_plan.hpp"

// The one-click performance set: a fixed list of Modrinth projects classified against an
// instance.
namespace quarnel::mods {

struct OptimiseCatalogueRow {
  const char* key;
  const char* title;
  const char* project_id;  // Modrinth
  std::vector<instances::LoaderKind> loaders;
  bool renderer;
  std::optional<OptimiseNote> note;
};

const std::vector<OptimiseCatalogueRow>& optimise_catalogue();

// An OptiFine jar among the rows (enabled or not), by the last component of its file name.
bool optifine_installed(const std::vector<InstalledMod>& rows);

OptimiseEntry optimise_entry(const OptimiseCatalogueRow& row, OptimiseEntryStatus status,
                             std::optional<VersionRef> version, std::optional<std::string> version_number);

// The project's Modrinth builds for the game version and loader, newest first.
using OptimiseBuilds = std::function<Result<std::vector<ModVersion>>(const std::string& project_id)>;

OptimisePlan optimise_resolve_plan(const std::vector<InstalledMod>& rows, const AliasMap& aliases,
                                   instances::LoaderKind loader, const OptimiseBuilds& builds);

}  // namespace quarnel::mods
