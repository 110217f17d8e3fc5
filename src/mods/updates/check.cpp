/*
 * Decides for one instance which catalogue mods have a newer build, and reads the saved answer
 * back. A check narrows the installed list to candidates, asks Modrinth about their hashes in one
 * lookup, and sends whatever that leaves open, plus mods from other catalogues, to per-project
 * queries run in parallel. Both routes append to one list tagged with installed positions, which
 * is sorted, saved and returned. Reading back filters the saved rows against the current jars and
 * holds, without asking a catalogue.
 */
#include "mods/updates/check.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "mods/catalogues/platform.hpp"
#include "mods/catalogues/version_cache.hpp"
#include "mods/identity/hash_probe.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/updates/classify.hpp"
#include "mods/updates/holds.hpp"
#include "mods/updates/store.hpp"
#include "util/ascii.hpp"
#include "util/parallel_for.hpp"

namespace quarnel::mods::updates {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kModrinthUnreachable = "Modrinth could not be reached";

// Pairs a finished row with its index in the installed list, because answers are gathered out of
// order and have to be sorted back.
struct Placed {
  std::size_t position = 0;
  ModUpdateCheck row;
};

template <class Map>
auto entry_of(const Map& map, const std::string& key)
    -> std::optional<typename Map::mapped_type> {
  const auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

}  // namespace

Result<std::vector<ModUpdateCheck>> check_updates(const fs::path& instance_dir,
                                                  const std::string& mc_version,
                                                  instances::LoaderKind loader) {
  auto rows = list_installed(instance_dir);
  if (!rows) return error::fail(std::move(rows.error()));
  auto registry = read_installed_registry(instance_dir);
  if (!registry) return error::fail(std::move(registry.error()));
  auto holds = read_holds(instance_dir);
  if (!holds) return error::fail(std::move(holds.error()));

  std::vector<Candidate> candidates;
  for (std::size_t i = 0; i < rows->size(); ++i) {
    auto& row = (*rows)[i];
    // The row is moved out once its identity has been read, so rows must not be used after this
    // loop. The index comes from the unfiltered list: with rows 0 to 3 and row 1 held, the
    // candidates carry 0, 2 and 3.
    if (auto identity = eligible_identity(row, registry->pack_origin, *holds))
      candidates.push_back(Candidate{std::move(row), i, std::move(*identity)});
  }

  std::vector<std::string> hashes;
  // Lowercased here and again for the map lookups below, so both use the same key whatever case
  // the installed row has.
  for (const auto& c : candidates)
    if (c.identity.source == ModSource::Modrinth) hashes.push_back(util::ascii_lower(c.row.sha1));
  const auto lookup =
      modrinth_versions_by_hashes(std::string(kModrinthApi), hashes, mc_version, loader);

  std::vector<Placed> placed;
  // Points into candidates, which must not change from here on, or the pointers would dangle in
  // the parallel stage.
  std::vector<const Candidate*> per_project;
  for (const auto& c : candidates) {
    if (c.identity.source != ModSource::Modrinth) {
      per_project.push_back(&c);
      continue;
    }
    if (!lookup) {
      // An unusable answer still leaves the project listing to try. For other failures the row is
      // marked failed at once, with no request per mod.
      if (lookup.error() == HashProbeFailure::Unusable) {
        per_project.push_back(&c);
      } else {
        placed.push_back({c.position, update_row(c, ModSource::Modrinth,
                                                 {ModUpdateState::CheckFailed{
                                                     std::string(kModrinthUnreachable)}})});
      }
      continue;
    }
    const std::string key = util::ascii_lower(c.row.sha1);
    const auto newest = lookup->candidates.empty() ? std::nullopt : entry_of(lookup->candidates, key);
    // No verdict means the hashes do not settle the question, for example when one of the two maps
    // lacks this hash, so the mod joins the per-project queue.
    if (auto state = hash_verdict(c.identity, mc_version, loader, entry_of(lookup->current, key), newest))
      placed.push_back({c.position, update_row(c, ModSource::Modrinth, std::move(*state))});
    else
      per_project.push_back(&c);
  }

  std::mutex placed_mutex;
  util::parallel_for(per_project.size(), kProjectsInFlight, [&](std::size_t at) {
    const Candidate& c = *per_project[at];
    const auto builds =
        cached_versions(VersionKey{c.identity.source, c.identity.project_id, mc_version, loader});
    // A failed listing becomes this row's state instead of ending the check, so the other projects
    // still get their answers.
    ModUpdateState state = builds ? classify_update(c.identity.version_id, *builds)
                                  : ModUpdateState{ModUpdateState::CheckFailed{
                                        error::error_display(builds.error())}};
    auto row = update_row(c, c.identity.source, std::move(state));
    // Taken after the query, so workers hold each other up just for the append.
    std::lock_guard lock(placed_mutex);
    placed.push_back({c.position, std::move(row)});
    return true;
  });

  std::sort(placed.begin(), placed.end(),
            [](const Placed& a, const Placed& b) { return a.position < b.position; });
  std::vector<ModUpdateCheck> out;
  out.reserve(placed.size());
  for (auto& p : placed) out.push_back(std::move(p.row));
  save_update_check(instance_dir,
                    StoredUpdateCheck{checked_at_secs(std::chrono::system_clock::now()), out});
  return out;
}

Result<std::optional<StoredUpdateCheck>> last_update_check(const fs::path& instance_dir) {
  auto stored = load_update_check(instance_dir);
  // Returning before the other reads means that an instance with no stored check does not fail on
  // an unreadable installed list or holds file.
  if (!stored) return std::optional<StoredUpdateCheck>();
  auto rows = list_installed(instance_dir);
  if (!rows) return error::fail(std::move(rows.error()));
  auto holds = read_holds(instance_dir);
  if (!holds) return error::fail(std::move(holds.error()));
  // Hashes are compared without regard to case, project ids exactly. The loaded copy is trimmed,
  // not the saved one, so a row hidden by a hold comes back when the hold is released.
  std::erase_if(stored->results, [&](const ModUpdateCheck& r) {
    const bool installed = std::any_of(rows->begin(), rows->end(), [&](const InstalledMod& m) {
      return util::ascii_iequals(m.sha1, r.sha1);
    });
    const bool held = std::any_of(holds->begin(), holds->end(), [&](const HeldProject& h) {
      return h.source == r.source && h.project_id == r.project_id;
    });
    return !installed || held;
  });
  return stored;
}

}  // namespace quarnel::mods::updates
