#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "model/installed_mod.hpp"
#include "model/loader_kind.hpp"
#include "mods/catalogues/mod_version.hpp"
#include "mods/installed/installed_pack_origin.hpp"
#include "mods/updates/held_project.hpp"
#include "mods/updates/update_check.hpp"

// How one installed mod's update state is decided, apart from asking any catalogue.
namespace quarnel::mods::updates {

// The catalogue identity a row is checked under.
struct Identity {
  ModSource source = ModSource::Modrinth;
  std::string project_id;
  std::string version_id;

  friend bool operator==(const Identity&, const Identity&) = default;
};

// One row that takes part, with its place in the installed list.
struct Candidate {
  InstalledMod row;
  std::size_t position = 0;
  Identity identity;
};

// One of the pack's own files under "mods/" has the row's SHA-1 (letter case folded).
bool is_pack_mod(const InstalledMod& row, const std::optional<PackOrigin>& origin);

// None for a pack mod, a jar without catalogue identity, or a held project (ids compared
// exactly, case included).
std::optional<Identity> eligible_identity(const InstalledMod& row,
                                          const std::optional<PackOrigin>& origin,
                                          const std::vector<HeldProject>& holds);

// Listed for the game version and loader, and its file name names no loader it cannot serve.
bool build_fits_instance(const ModVersion& build, const std::string& mc_version,
                         instances::LoaderKind loader);

// The state the Modrinth hash answer settles, or none to ask the project instead. `current` is
// the build the jar is, `newest` the builds offered for it; none where the answer had no entry.
std::optional<ModUpdateState> hash_verdict(const Identity& candidate, const std::string& mc_version,
                                           instances::LoaderKind loader,
                                           const std::optional<ModVersion>& current,
                                           const std::optional<std::vector<ModVersion>>& newest);

// The builds newest first; only version ids are compared. Never CheckFailed.
ModUpdateState classify_update(const std::optional<std::string>& installed_version_id,
                               const std::vector<ModVersion>& builds);

ModUpdateCheck update_row(const Candidate& candidate, ModSource source, ModUpdateState state);

}  // namespace quarnel::mods::updates
