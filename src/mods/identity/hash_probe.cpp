/*
 * Answers hash lookups from a process-wide table and asks Modrinth only for the hashes that the
 * table lacks for the given game version and loader. A lookup normalises the hashes, drops stale
 * entries, collects the misses, and posts them in batches to two endpoints: one for each jar's own
 * build, one for the builds offered for the target. The results are stored together and the answer
 * is then read back from the table. One mutex serialises whole lookups and a second guards the
 * table, so the table is not locked during requests.
 */
#include "mods/identity/hash_probe.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>

#include "diag/diag.hpp"
#include "mods/catalogues/catalogue_http.hpp"
#include "mods/catalogues/modrinth.hpp"
#include "util/json.hpp"

namespace quarnel::mods {

namespace {

// Hashes per request. With 250 misses the batches hold 100, 100 and 50, which makes three posts to
// each endpoint and six in all.
constexpr std::size_t kProbeBatch = 100;
// Compared with ">" after the age is cut to whole seconds: an entry aged 299.9 s counts as 299 and
// stays, while one aged 300 s is dropped.
constexpr auto kProbeFreshSeconds = 299;
constexpr std::string_view kIdentityPath = "/v2/version_files";
constexpr std::string_view kUpdatePath = "/v2/version_files/update_many";

using Key = std::tuple<std::string, std::string, instances::LoaderKind>;

// An empty current means that no visible build was found for the jar. For candidates, nullopt
// means the answer held a hidden build, while an empty vector means no builds were offered; keep
// the two apart.
struct ProbeEntry {
  std::optional<ModVersion> current;
  std::optional<std::vector<ModVersion>> candidates;
  HashProbeClock::time_point stored_at;
};

// Take gate before table_mutex; the reverse order could deadlock against a running lookup.
struct ProbeCache {
  std::mutex gate;   // one lookup at a time, from its first look at the table to its answer
  std::mutex table_mutex;
  std::map<Key, ProbeEntry> table;
};

ProbeCache& probe_cache() {
  static ProbeCache c;
  return c;
}

// A version without a status counts as hidden, the same as one with any status other than these
// two.
bool visible(const modrinth::Version& v) {
  return v.status && (*v.status == "listed" || *v.status == "archived");
}

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string_view failure_word(HashProbeFailure f) {
  return f == HashProbeFailure::Unusable ? "Unusable" : "Unavailable";
}

// One POST; the decoded answer or the failure, logged.
template <class T>
tl::expected<T, HashProbeFailure> probe(const std::string& api_base, std::string_view path,
                                        util::OrderedJson body) {
  const std::string url = api_base + std::string(path);
  auto response = catalogue_post(url, {{"content-type", "application/json"}}, util::dump_compact(body));
  if (!response) {
    diag::write(fmt::format("[hash_probe] {}: no response ({}) \u2014 counted as unavailable", path,
                            response.error().message()));
    return tl::unexpected(HashProbeFailure::Unavailable);
  }
  const auto status = response->status;
  if (status < 200 || status > 299) {
    // These statuses mean the request itself cannot be served, so callers turn to another way. The
    // rest outside 200 to 299, such as 429 or 503, count as unavailable.
    const bool unusable =
        status == 400 || status == 404 || status == 405 || status == 410 || status == 422;
    const auto kind = unusable ? HashProbeFailure::Unusable : HashProbeFailure::Unavailable;
    diag::write(fmt::format("[hash_probe] {}: HTTP {} \u2014 {}", path, status, failure_word(kind)));
    return tl::unexpected(kind);
  }
  auto decoded = read_answer<T>(response->body);
  if (!decoded) {
    diag::write(fmt::format(
        "[hash_probe] {}: undecodable body ({}) \u2014 per-project listing instead", path,
        decoded.error()));
    return tl::unexpected(HashProbeFailure::Unusable);
  }
  return std::move(*decoded);
}

util::OrderedJson string_array(std::span<const std::string> items) {
  util::OrderedJson array = util::OrderedJson::array();
  for (const auto& item : items) array.push_back(item);
  return array;
}

}  // namespace

tl::expected<HashProbe, HashProbeFailure> modrinth_versions_by_hashes(
    const std::string& api_base, std::span<const std::string> hashes,
    const std::string& mc_version, instances::LoaderKind loader, HashProbeClock::time_point now) {
  // The set removes duplicates after lower-casing, so "AB" and "ab" cost one lookup, and it fixes
  // the order of the batches.
  std::set<std::string> unique;
  for (const auto& h : hashes) unique.insert(lower(h));
  const std::vector<std::string> sorted(unique.begin(), unique.end());
  if (sorted.empty()) return HashProbe{};

  auto& c = probe_cache();
  // Held until return, so a second caller for the same jars waits and then finds them in the table
  // instead of posting again.
  std::lock_guard gate(c.gate);
  std::vector<std::string> misses;
  {
    std::lock_guard lock(c.table_mutex);
    // Sweeps the whole table, not just the hashes asked for, which keeps old targets from piling
    // up.
    std::erase_if(c.table, [&](const auto& item) {
      return std::chrono::duration_cast<std::chrono::seconds>(now - item.second.stored_at).count() >
             kProbeFreshSeconds;
    });
    for (const auto& h : sorted) {
      // The target is part of the key, so a jar known for one loader is a miss for another and its
      // identity is asked for again.
      if (!c.table.contains(Key{h, mc_version, loader})) misses.push_back(h);
    }
  }

  if (!misses.empty()) {
    std::map<std::string, ModVersion> current;
    std::map<std::string, std::optional<std::vector<ModVersion>>> candidates;
    for (std::size_t at = 0; at < misses.size(); at += kProbeBatch) {
      const auto chunk = std::span(misses).subspan(at, std::min(kProbeBatch, misses.size() - at));
      util::OrderedJson body = {{"algorithm", "sha1"}, {"hashes", string_array(chunk)}};
      auto answer = probe<std::map<std::string, modrinth::Version>>(api_base, kIdentityPath, body);
      // A failed batch ends the lookup before anything is stored, so results of earlier batches
      // are dropped and the next call asks for all the misses again.
      if (!answer) return tl::unexpected(answer.error());
      for (const auto& [hash, version] : *answer) {
        if (visible(version)) current.insert_or_assign(lower(hash), modrinth_version(version));
      }
    }
    const std::string loader_slug(modrinth_loader_slug(loader));
    for (std::size_t at = 0; at < misses.size(); at += kProbeBatch) {
      const auto chunk = std::span(misses).subspan(at, std::min(kProbeBatch, misses.size() - at));
      util::OrderedJson body = {{"algorithm", "sha1"},
                                {"game_versions", {mc_version}},
                                {"hashes", string_array(chunk)},
                                {"loaders", {loader_slug}}};
      auto answer =
          probe<std::map<std::string, std::vector<modrinth::Version>>>(api_base, kUpdatePath, body);
      if (!answer) return tl::unexpected(answer.error());
      for (const auto& [hash, builds] : *answer) {
        // One hidden build makes the whole list inexact, so nullopt is recorded rather than a
        // shortened list. An empty list passes the test and stays an empty vector.
        if (!std::all_of(builds.begin(), builds.end(), visible)) {
          candidates.insert_or_assign(lower(hash), std::nullopt);
          continue;
        }
        std::vector<ModVersion> converted;
        for (const auto& b : builds) converted.push_back(modrinth_version(b));
        candidates.insert_or_assign(lower(hash), std::move(converted));
      }
    }
    // The time the call was given, not the time the replies came, so waiting and request time
    // count towards the entry's age.
    const auto stored_at = now;
    std::lock_guard lock(c.table_mutex);
    for (const auto& h : misses) {
      // Hashes missing from both replies are stored too, with no build and an empty list, so
      // unknown jars are not asked for again while the entry is fresh.
      ProbeEntry entry{
          .current = std::nullopt, .candidates = std::vector<ModVersion>{}, .stored_at = stored_at};
      if (auto it = current.find(h); it != current.end()) entry.current = it->second;
      if (auto it = candidates.find(h); it != candidates.end()) entry.candidates = it->second;
      c.table.insert_or_assign(Key{h, mc_version, loader}, std::move(entry));
    }
  }

  HashProbe out;
  std::lock_guard lock(c.table_mutex);
  for (const auto& h : sorted) {
    const auto it = c.table.find(Key{h, mc_version, loader});
    if (it == c.table.end()) continue;
    if (it->second.current) out.current.emplace(h, *it->second.current);
    // A hash left out here had an inexact answer; one present with an empty vector has no builds
    // for the target.
    if (it->second.candidates) out.candidates.emplace(h, *it->second.candidates);
  }
  return out;
}

}  // namespace quarnel::mods
