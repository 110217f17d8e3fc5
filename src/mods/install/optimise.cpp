/*
 * Sorts a fixed list of Modrinth projects into a plan for one instance, by its loader, installed
 * rows and aliases. optimise_resolve_plan walks the catalogue in order; rows settled by an
 * installed mod, OptiFine or an alias skip the builds callback, and the others take the first
 * build it returns. Nothing is downloaded or written here. The renderer_claimed flag is carried
 * from row to row, so catalogue order decides which renderer wins.
 */
#include "mods/install/optimise.hpp"

#include <algorithm>

#include "util/ascii.hpp"

namespace quarnel::mods {

namespace {
using L = instances::LoaderKind;
using S = OptimiseEntryStatus;
}  // namespace

// Row order is both the order of the plan's entries and the priority among renderers: on NeoForge
// Sodium is tried before Embeddium, while on Forge only Embeddium matches. The list is built on
// the first call and lives until exit, so the reference may be kept.
const std::vector<OptimiseCatalogueRow>& optimise_catalogue() {
  static const std::vector<OptimiseCatalogueRow> rows{
      {"sodium", "Sodium", "AANobbMI", {L::Fabric, L::Quilt, L::NeoForge}, true, std::nullopt},
      {"embeddium", "Embeddium", "sk9rgfiA", {L::Fabric, L::Forge, L::NeoForge}, true, std::nullopt},
      {"lithium", "Lithium", "gvQqBUqZ", {L::Fabric, L::Quilt, L::NeoForge}, false,
       OptimiseNote::SinglePlayerTick},
      {"immediatelyfast", "ImmediatelyFast", "5ZwdcRci", {L::Fabric, L::Forge, L::NeoForge, L::Quilt},
       false, std::nullopt},
      {"entityculling", "Entity Culling", "NNAgCjsB", {L::Fabric, L::Forge, L::NeoForge, L::Quilt},
       false, std::nullopt},
      {"ferritecore", "FerriteCore", "uXXizFIs", {L::Fabric, L::Forge, L::NeoForge, L::Quilt}, false,
       std::nullopt},
      {"dynamic-fps", "Dynamic FPS", "LQ3K71Q1", {L::Fabric, L::Forge, L::NeoForge, L::Quilt}, false,
       std::nullopt},
  };
  return rows;
}

bool optifine_installed(const std::vector<InstalledMod>& rows) {
  for (const auto& row : rows) {
    const auto cut = row.filename.find_last_of("/\\");
    const auto name = util::ascii_lower(cut == std::string::npos ? row.filename : row.filename.substr(cut + 1));
    // The length test keeps name[8] in range, and the separator rejects longer words:
    // "OptiFine_1.20.jar" matches through the underscore, "optifinex.jar" does not.
    if (name.size() > 8 && name.starts_with("optifine") &&
        (name[8] == '-' || name[8] == '_' || name[8] == '.'))
      return true;
  }
  return false;
}

OptimiseEntry optimise_entry(const OptimiseCatalogueRow& row, OptimiseEntryStatus status,
                             std::optional<VersionRef> version, std::optional<std::string> version_number) {
  return {row.key, row.title, std::move(status), row.note, std::move(version), std::move(version_number)};
}

OptimisePlan optimise_resolve_plan(const std::vector<InstalledMod>& rows, const AliasMap& aliases,
                                   instances::LoaderKind loader, const OptimiseBuilds& builds) {
  OptimisePlan plan;
  if (loader == L::Vanilla) {
    plan.loader_unsupported = true;
    return plan;
  }
  const bool optifine = optifine_installed(rows);
  bool renderer_claimed = false;
  for (const auto& row : optimise_catalogue()) {
    if (std::find(row.loaders.begin(), row.loaders.end(), loader) == row.loaders.end()) continue;
    // Once a renderer is claimed, later ones are left out of the plan altogether, without an
    // entry.
    if (row.renderer && renderer_claimed) continue;
    const bool installed = std::any_of(rows.begin(), rows.end(), [&](const InstalledMod& r) {
      return r.source == ModSource::Modrinth && r.project_id == row.project_id;
    });
    std::optional<OptimiseEntry> entry;
    if (installed) {
      if (row.renderer) renderer_claimed = true;
      entry = optimise_entry(row, row.renderer && optifine ? S{S::ConflictOptifine{}} : S{S::AlreadyInstalled{}},
                             std::nullopt, std::nullopt);
    } else if (row.renderer && optifine) {
      renderer_claimed = true;
      entry = optimise_entry(row, {S::ConflictOptifine{}}, std::nullopt, std::nullopt);
    } else if (aliases.contains({ModSource::Modrinth, row.project_id})) {
      // No row carries the Modrinth id itself, but the alias map knows it, so the project counts
      // as present.
      if (row.renderer) renderer_claimed = true;
      entry = optimise_entry(row, {S::AlreadyInstalled{}}, std::nullopt, std::nullopt);
    } else {
      auto list = builds(row.project_id);
      if (!list) {
        // A failed lookup marks only this entry and the plan goes on. Here and for an empty list
        // the renderer claim stays open, so the next renderer still gets its turn.
        entry = optimise_entry(row, {S::Unknown{}}, std::nullopt, std::nullopt);
      } else if (list->empty()) {
        entry = optimise_entry(row, {S::UnavailableForVersion{}}, std::nullopt, std::nullopt);
      } else {
        const auto& newest = list->front();
        if (row.renderer) renderer_claimed = true;
        entry = optimise_entry(row, {S::WillInstall{}},
                               VersionRef{newest.source, newest.project_id, newest.version_id},
                               newest.version_number);
        ++plan.install_count;
      }
    }
    plan.entries.push_back(std::move(*entry));
  }
  return plan;
}

}  // namespace quarnel::mods
