/*
 * Matches mod ids found in a log with installed rows and with catalogue projects, and picks a
 * build for each match. A mod cited for its version is first looked up through its installed row;
 * otherwise Modrinth is searched, and Curseforge only when Modrinth gives no candidate. Within a
 * catalogue an exact slug match with a usable build wins, and fuzzy candidates are gathered only
 * after that fails. Failed requests turn into empty lists or empty optionals along the way, so
 * they end as a lower tier and not as an error.
 */
#include "mods/repair/cited_resolve.hpp"

#include <algorithm>

#include "mods/catalogues/modrinth.hpp"
#include "mods/deps/dep_select.hpp"
#include "mods/deps/word_segment.hpp"
#include "util/ascii.hpp"

namespace quarnel::mods::repair {

namespace {

using instances::LoaderKind;

// Counts places in the hit list, not matches: the fuzzy pass makes at most five build requests per
// catalogue, and fewer when some of those hits do not match.
constexpr std::size_t kFuzzyHits = 5;

// Spelled out for ASCII so that the locale plays no part; bytes of a multi-byte UTF-8 letter count
// as separators.
bool alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Plain substring either way; an empty key never matches.
bool keys_overlap(const std::string& a, const std::string& b) {
  // Searching for an empty string succeeds at position 0, so without this test an empty key would
  // match every name.
  if (a.empty() || b.empty()) return false;
  return a.find(b) != std::string::npos || b.find(a) != std::string::npos;
}

// A failed request and a list with no fitting build both come back empty, so callers treat them
// alike and go on to their next choice.
std::optional<ModVersion> fetch_and_pick(ModPlatform& client, const std::string& project_id,
                                         const std::string& mc_version, LoaderKind loader,
                                         const std::optional<std::string>& cited_version) {
  auto builds = client.versions(project_id, mc_version, loader);
  if (!builds) return std::nullopt;
  return pick_build(std::move(*builds), loader, cited_version);
}

// The installed project of a mod the log says is there in another version.
std::optional<ResolvedCandidate> installed_project_candidate(
    const CitedMod& cited, std::span<const InstalledMod> rows, const std::string& mc_version,
    LoaderKind loader, ModPlatform& modrinth, ModPlatform& curseforge) {
  const auto row = std::find_if(rows.begin(), rows.end(), [&](const InstalledMod& r) {
    return row_matches_cited(r, cited.id);
  });
  // The match already demands a project id, but a row can still lack its source, and then there is
  // no telling which catalogue to ask.
  if (row == rows.end() || !row->source || !row->project_id) return std::nullopt;
  ModPlatform& client = *row->source == ModSource::Curseforge ? curseforge : modrinth;
  auto build = fetch_and_pick(client, *row->project_id, mc_version, loader, cited.version);
  if (!build) return std::nullopt;
  ModSummary summary;
  summary.source = *row->source;
  summary.project_id = *row->project_id;
  // The slug is filled with the id from the log; the catalogue is asked for builds only, not for
  // the project's details.
  summary.slug = cited.id;
  summary.name = row->name;
  return make_resolved_candidate(summary, *build);
}

// Merges the hits of one or two searches, then tries for an exact match and after that for fuzzy
// ones. A candidate needs a build for this game version and loader, so a project that matches by
// name alone is left out.
ResolveTier resolve_in(ModPlatform& client, ModSource source, const CitedMod& cited,
                       const std::string& mc_version, LoaderKind loader) {
  auto hits = cited_search(client, source, cited.id, mc_version, loader);
  // The id split into words is a second query. Its new hits go behind those of the plain id, which
  // therefore come first in the fuzzy places: with five plain hits and three new ones, the last
  // three are tested for an exact match only.
  if (auto words = word_segment(cited.id)) {
    for (auto& hit : cited_search(client, source, *words, mc_version, loader)) {
      const bool seen = std::any_of(hits.begin(), hits.end(), [&](const ModSummary& h) {
        return h.project_id == hit.project_id;
      });
      if (!seen) hits.push_back(std::move(hit));
    }
  }
  if (hits.empty()) return {ResolveTier::Unresolved{}};

  // Only the first exact hit is tried here; the fuzzy pass may still reach a later one.
  const auto exact = std::find_if(hits.begin(), hits.end(), [&](const ModSummary& h) {
    return cited_exact_match(cited.id, h);
  });
  if (exact != hits.end()) {
    if (auto build = fetch_and_pick(client, exact->project_id, mc_version, loader, cited.version)) {
      return {ResolveTier::Exact{make_resolved_candidate(*exact, *build)}};
    }
  }

  ResolveTier::Fuzzy fuzzy;
  for (std::size_t i = 0; i < hits.size() && i < kFuzzyHits; ++i) {
    if (!cited_fuzzy_match(cited.id, hits[i])) continue;
    if (auto build =
            fetch_and_pick(client, hits[i].project_id, mc_version, loader, cited.version)) {
      fuzzy.candidates.push_back(make_resolved_candidate(hits[i], *build));
    }
  }
  if (fuzzy.candidates.empty()) return {ResolveTier::Unresolved{}};
  return {std::move(fuzzy)};
}

bool unresolved(const ResolveTier& tier) {
  return std::holds_alternative<ResolveTier::Unresolved>(tier.value);
}

}  // namespace

// "Foo-Bar_1.2.jar" gives "foo", "bar", "1", "2" and "jar"; the extension and version parts are
// tokens like the others.
std::vector<std::string> file_name_tokens(std::string_view filename) {
  std::vector<std::string> out;
  std::string current;
  for (const char c : filename) {
    if (alnum(c)) {
      current += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    } else if (!current.empty()) {
      out.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is cleared before the next run is
      // collected.
      current.clear();
    }
  }
  // A run that reaches the end of the name has no separator after it to store it.
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

bool row_matches_cited(const InstalledMod& row, std::string_view id) {
  if (!row.project_id) return false;
  return util::ascii_iequals(row.name, id) || util::ascii_iequals(*row.project_id, id);
}

// Looser than row_matches_cited, since it compares keys and needs no project id. A row is tested
// in all three ways before the next one, so an early row matched by a file-name token wins over a
// later row matched by name. Tokens are compared singly: the key "foobar" is not found in
// "foo-bar.jar". The pointer leads into the caller's rows and lives as long as they do.
const InstalledMod* find_installed_by_key(std::string_view id, std::span<const InstalledMod> rows) {
  const auto key = name_key(id);
  if (key.empty()) return nullptr;
  for (const auto& row : rows) {
    if (name_key(row.name) == key) return &row;
    if (row.project_id && name_key(*row.project_id) == key) return &row;
    const auto tokens = file_name_tokens(row.filename);
    if (std::find(tokens.begin(), tokens.end(), key) != tokens.end()) return &row;
  }
  return nullptr;
}

// Disabled rows count as installed here, as the lookup does not ask whether a row is enabled.
// Order and repeated ids are kept.
std::vector<CitedMod> cited_not_installed(std::span<const CitedMod> cited,
                                          std::span<const InstalledMod> rows) {
  std::vector<CitedMod> out;
  for (const auto& c : cited) {
    if (!find_installed_by_key(c.id, rows)) out.push_back(c);
  }
  return out;
}

// Only the slug decides; a hit without one can be no better than fuzzy, even when its display name
// equals the id.
bool cited_exact_match(std::string_view id, const ModSummary& hit) {
  const auto key = name_key(id);
  return !key.empty() && hit.slug && name_key(*hit.slug) == key;
}

// A slug that does not overlap is no refusal: the display name still gets its turn.
bool cited_fuzzy_match(std::string_view id, const ModSummary& hit) {
  const auto key = name_key(id);
  if (key.empty()) return false;
  if (hit.slug && keys_overlap(name_key(*hit.slug), key)) return true;
  return keys_overlap(name_key(hit.name), key);
}

std::vector<ModSummary> cited_search(ModPlatform& client, ModSource source,
                                     const std::string& query, const std::string& mc_version,
                                     LoaderKind loader) {
  ModSearchQuery q;
  q.source = source;
  q.kind = ContentKind::Mod;
  q.query = query;
  q.mc_version = mc_version;
  q.loader = loader;
  q.sort = ModSort::Relevance;
  q.page_size = 5;
  q.offset = 0;
  q.server_only = false;
  auto page = client.search(q);
  if (!page) return {};
  return std::move(page->hits);
}

ResolvedCandidate make_resolved_candidate(const ModSummary& summary, const ModVersion& build) {
  return {VersionRef{build.source, build.project_id, build.version_id}, summary,
          build.version_number};
}

// Depends on the newest-first order of the list. With builds 3, 2 and 1, a cited 2 gives 2, while
// a cited 9 or no cited version gives 3. The list is taken by value so that the chosen build can
// be moved out.
std::optional<ModVersion> pick_build(std::vector<ModVersion> builds, LoaderKind loader,
                                     const std::optional<std::string>& cited_version) {
  builds = filter_by_file_loader_hint(std::move(builds), loader);
  if (builds.empty()) return std::nullopt;
  if (cited_version) {
    for (auto& b : builds) {
      if (b.version_number == *cited_version) return std::move(b);
    }
  }
  return std::move(builds.front());
}

std::vector<ResolvedMod> resolve_cited_mods(std::span<const CitedMod> cited,
                                            const std::string& mc_version, LoaderKind loader,
                                            std::span<const InstalledMod> rows,
                                            ModPlatform& modrinth, ModPlatform& curseforge) {
  std::vector<ResolvedMod> out;
  for (const auto& c : cited) {
    // The mod is said to be there already, so its recorded project is asked before any search and
    // a build found that way counts as exact. With no row or no build the mod goes through the
    // search like the others.
    if (c.kind == CitedKind::VersionMismatch) {
      if (auto candidate =
              installed_project_candidate(c, rows, mc_version, loader, modrinth, curseforge)) {
        out.push_back({c, {ResolveTier::Exact{std::move(*candidate)}}});
        continue;
      }
    }
    auto tier = resolve_in(modrinth, ModSource::Modrinth, c, mc_version, loader);
    // Fuzzy candidates from Modrinth are enough to stop here, so Curseforge is not asked whether
    // it has an exact match.
    if (unresolved(tier))
      tier = resolve_in(curseforge, ModSource::Curseforge, c, mc_version, loader);
    out.push_back({c, std::move(tier)});
  }
  return out;
}

}  // namespace quarnel::mods::repair
