#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "model/loader_kind.hpp"
#include "model/mod_source.hpp"
#include "mods/repair/repair_plan.hpp"
#include "mods/repair/services.hpp"

// Crashes cured by one small mod. Which mod and which of its builds are known to work is a
// curated table: a fix mod is never searched for and an unpinned build is never offered.
namespace quarnel::mods::repair {

struct FixBuild {
  std::string_view mc_version;
  instances::LoaderKind loader;
  std::string_view file_id;  // compared with a build's version id
};

struct FixMod {
  std::string_view pattern_id;
  std::string_view title;
  std::string_view project_id;
  std::string_view slug;
  std::span<const FixBuild> builds;
  ModSource source;
};

inline constexpr FixBuild kTfmgLagFixBuilds[] = {
    {"1.20.1", instances::LoaderKind::Forge, "8007822"},
};

inline constexpr std::array<FixMod, 1> KNOWN_FIXES = {{
    {"create-goggle-overlay-crash", "Create: The Factory Must Grow Lag Fix", "1456944",
     "tfmg-lag-fix", kTfmgLagFixBuilds, ModSource::Curseforge},
}};

const FixMod* fix_for_pattern(std::string_view pattern_id);
// The first pinned build for exactly this game version (as text) and loader.
const FixBuild* find_fix_build(const FixMod& fix, std::string_view mc_version,
                               instances::LoaderKind loader);
// The full plan when the catalogue still lists the pinned build with a SHA-1 and allows its
// distribution; otherwise the project link alone. Never fails.
RepairPlan::InstallFixMod resolve_fix_plan(const FixMod& fix, const std::string& mc_version,
                                           instances::LoaderKind loader,
                                           const RepairServices& services);

}  // namespace quarnel::mods::repair
