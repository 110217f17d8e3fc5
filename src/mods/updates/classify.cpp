/*
 * Holds the rules that turn installed rows and catalogue answers into update states, with no I/O
 * or shared state. eligible_identity picks the mods worth asking about, then hash_verdict judges a
 * Modrinth hash lookup and may decline, in which case classify_update decides from the project's
 * list of builds. update_row joins the state to the installed mod's details.
 */
#include "mods/updates/classify.hpp"

#include <algorithm>

#include "mods/catalogues/modrinth.hpp"
#include "util/ascii.hpp"

namespace quarnel::mods::updates {

using instances::LoaderKind;

namespace {

template <class T>
bool contains(const std::vector<T>& items, const T& item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

bool listed_for(const ModVersion& build, const std::string& mc_version, LoaderKind loader) {
  return contains(build.mc_versions, mc_version) && contains(build.loaders, loader);
}

}  // namespace

bool is_pack_mod(const InstalledMod& row, const std::optional<PackOrigin>& origin) {
  if (!origin) return false;
  return std::any_of(origin->files.begin(), origin->files.end(), [&](const PackOriginFile& f) {
    return f.install_path.size() > 4 && f.install_path.starts_with("mods/") &&
           util::ascii_iequals(f.sha1, row.sha1);
  });
}

// Gives no identity for pack mods, for rows lacking a source, project or version id, and for held
// projects. A hold matches on catalogue and project id together, so the same id held in another
// catalogue has no effect.
std::optional<Identity> eligible_identity(const InstalledMod& row,
                                          const std::optional<PackOrigin>& origin,
                                          const std::vector<HeldProject>& holds) {
  if (is_pack_mod(row, origin)) return std::nullopt;
  if (!row.source || !row.project_id || !row.version_id) return std::nullopt;
  const bool held = std::any_of(holds.begin(), holds.end(), [&](const HeldProject& h) {
    return h.source == *row.source && h.project_id == *row.project_id;
  });
  if (held) return std::nullopt;
  return Identity{*row.source, *row.project_id, *row.version_id};
}

bool build_fits_instance(const ModVersion& build, const std::string& mc_version, LoaderKind loader) {
  if (!listed_for(build, mc_version, loader)) return false;
  const auto hint = loader_hint_from_filename(build.primary_file.filename);
  // A file name that hints at no loader, or at the right one, adds nothing against the listing.
  if (!hint || *hint == loader) return true;
  // Has to come before the next test, or a build listed for both Quilt and Fabric would be refused
  // for its Fabric-named jar.
  if (loader == LoaderKind::Quilt && *hint == LoaderKind::Fabric) return true;
  // The hinted loader is one the build also lists, so this file is taken to be for that one: a
  // Fabric instance refuses a Forge-named jar from a build listing both.
  if (contains(build.loaders, *hint)) return false;
  // Here the hint contradicts the listing. The listing wins, except between Forge and NeoForge,
  // where the file name does.
  return !(loader == LoaderKind::NeoForge && *hint == LoaderKind::Forge) &&
         !(loader == LoaderKind::Forge && *hint == LoaderKind::NeoForge);
}

std::optional<ModUpdateState> hash_verdict(const Identity& candidate, const std::string& mc_version,
                                           LoaderKind loader,
                                           const std::optional<ModVersion>& current,
                                           const std::optional<std::vector<ModVersion>>& newest) {
  if (!current || !newest || current->project_id != candidate.project_id) return std::nullopt;
  const auto next = std::find_if(newest->begin(), newest->end(), [&](const ModVersion& b) {
    return b.project_id == candidate.project_id;
  });
  if (next == newest->end()) {
    // The installed build is itself listed for this instance, so finding no newest build is a
    // contradiction that the project listing should settle.
    if (listed_for(*current, mc_version, loader)) return std::nullopt;
    return ModUpdateState{ModUpdateState::Unknown{}};
  }
  if (!build_fits_instance(*next, mc_version, loader)) return std::nullopt;
  // Tested before the recorded id is compared with the hash's own version, so a record that
  // already names the newest build counts as up to date either way.
  if (next->version_id == candidate.version_id) return ModUpdateState{ModUpdateState::UpToDate{}};
  // The jar's hash belongs to a different version than the one recorded, so the hashes cannot say
  // what is installed.
  if (current->version_id != candidate.version_id) return std::nullopt;
  if (build_fits_instance(*current, mc_version, loader))
    return ModUpdateState{ModUpdateState::UpdateAvailable{*next}};
  return ModUpdateState{ModUpdateState::Unknown{}};
}

// Expects builds newest first. With 700 installed, {701, 700} gives an update to 701; an id that
// is not in the list gives unknown, since its age cannot be placed.
ModUpdateState classify_update(const std::optional<std::string>& installed_version_id,
                               const std::vector<ModVersion>& builds) {
  // The empty check also keeps front() and begin() + 1 below valid.
  if (!installed_version_id || builds.empty()) return {ModUpdateState::Unknown{}};
  if (builds.front().version_id == *installed_version_id) return {ModUpdateState::UpToDate{}};
  const bool later = std::any_of(builds.begin() + 1, builds.end(), [&](const ModVersion& b) {
    return b.version_id == *installed_version_id;
  });
  if (later) return {ModUpdateState::UpdateAvailable{builds.front()}};
  return {ModUpdateState::Unknown{}};
}

ModUpdateCheck update_row(const Candidate& candidate, ModSource source, ModUpdateState state) {
  return ModUpdateCheck{.sha1 = candidate.row.sha1,
                        .name = candidate.row.name,
                        .source = source,
                        .project_id = candidate.identity.project_id,
                        .current_version_id = candidate.identity.version_id,
                        .current_version_number = candidate.row.version_number,
                        .state = std::move(state)};
}

}  // namespace quarnel::mods::updates
