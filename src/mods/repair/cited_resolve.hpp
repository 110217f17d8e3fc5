#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/installed_mod.hpp"
#include "model/loader_kind.hpp"
#include "mods/catalogues/platform.hpp"
#include "mods/repair/repair_plan.hpp"

// Turning the mods a log names by id into catalogue builds the user can install with a click.
// A catalogue that fails only lowers the answer for the mod concerned; nothing here fails.
namespace quarnel::mods::repair {

// The maximal runs of ASCII letters and digits of a file name, lower-cased.
std::vector<std::string> file_name_tokens(std::string_view filename);

// The row has a project id, and its name or project id is the id, ASCII case ignored.
bool row_matches_cited(const InstalledMod& row, std::string_view id);
// The first row whose name key, project id key or one file-name token is the id's key. An id
// without letters or digits matches nothing.
const InstalledMod* find_installed_by_key(std::string_view id, std::span<const InstalledMod> rows);
std::vector<CitedMod> cited_not_installed(std::span<const CitedMod> cited,
                                          std::span<const InstalledMod> rows);

bool cited_exact_match(std::string_view id, const ModSummary& hit);
bool cited_fuzzy_match(std::string_view id, const ModSummary& hit);

// One page of five hits for the instance's game version and loader; a failed search has none.
std::vector<ModSummary> cited_search(ModPlatform& client, ModSource source,
                                     const std::string& query, const std::string& mc_version,
                                     instances::LoaderKind loader);

ResolvedCandidate make_resolved_candidate(const ModSummary& summary, const ModVersion& build);

// The build to propose from a newest-first list: narrowed by the loader its file names, then
// the one whose version number is the cited version exactly, else the newest.
std::optional<ModVersion> pick_build(std::vector<ModVersion> builds, instances::LoaderKind loader,
                                     const std::optional<std::string>& cited_version);

// One answer per cited mod, in order. Requests go one at a time.
std::vector<ResolvedMod> resolve_cited_mods(std::span<const CitedMod> cited,
                                            const std::string& mc_version,
                                            instances::LoaderKind loader,
                                            std::span<const InstalledMod> rows,
                                            ModPlatform& modrinth, ModPlatform& curseforge);

}  // namespace quarnel::mods::repair
