/*
 * Turns installed rows into questions for the other catalogue and merges the answers into the
 * instance's record. learn_cross_ids picks candidates against a first reading of the record, then
 * sends its requests with no lock held, gathering Outcome values and fingerprints in plain
 * vectors. It then takes the write lock, reads the rows and the record again, merges, prunes and
 * writes. A batch that fails is logged and yields no Outcome, so what the record said before stays
 * as it was. Refused CurseForge keys are remembered in a process-wide memo with its own mutex.
 */
#include "mods/identity/cross_ids_learn.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "diag/diag.hpp"
#include "mods/identity/cross_ids.hpp"
#include "mods/identity/fingerprint.hpp"
#include "mods/identity/hash_lookup.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/installed/installed_rows.hpp"
#include "util/ascii.hpp"

namespace quarnel::mods {

namespace fs = std::filesystem;

namespace {

// Seconds, here seven days. A probe that found nothing is repeated once it is this old.
constexpr std::int64_t kAbsentTrusted = 604800;
constexpr std::int64_t kRefusalLifetime = 3600;
constexpr std::size_t kLearnBatch = 100;

// sha1 is already lower-case, as the record's keys are. fingerprint starts from the record and is
// filled in by ask_curseforge when the record had none; source is the row's own catalogue, not the
// one to ask.
struct Candidate {
  std::string sha1;
  std::optional<fs::path> path;
  ModSource source;
  std::string project_id;
  std::optional<std::uint32_t> fingerprint;
};

// An answer, not an attempt: an empty found means the asked catalogue does not know the jar and is
// stored as an absent probe. A failed request must produce no Outcome, or the jar would go unasked
// for seven days.
struct Outcome {
  std::string sha1;
  ModSource source;
  std::string project_id;
  std::optional<std::string> found;
  ModSource asked;
};

// Maps a refusal_key to the time of its latest refusal, in the same seconds as now.
struct RefusedKeys {
  std::mutex mutex;
  std::map<std::string, std::int64_t> at;
};
RefusedKeys& refused_keys() {
  static RefusedKeys memo;
  return memo;
}

// The key itself is never kept: only a hash of it, next to the address.
std::string refusal_key(const std::string& base, const std::string& key) {
  // std::hash need not give the same value in another run, which is enough here because the memo
  // lives in memory only.
  return fmt::format("{}#{:016x}", base, std::hash<std::string>{}(key));
}

// A refusal at T mutes the key through T+3599; at T+3600 it is asked again.
bool refused_recently(const std::string& memo_key, std::int64_t now) {
  auto& memo = refused_keys();
  std::lock_guard lock(memo.mutex);
  const auto it = memo.at.find(memo_key);
  return it != memo.at.end() && now - it->second < kRefusalLifetime;
}

void record_refusal(const std::string& memo_key, std::int64_t now) {
  auto& memo = refused_keys();
  std::lock_guard lock(memo.mutex);
  memo.at[memo_key] = now;
}

// Anything but Modrinth maps to Modrinth, so callers must first rule out the remaining catalogues.
ModSource other_of(ModSource s) {
  return s == ModSource::Modrinth ? ModSource::Curseforge : ModSource::Modrinth;
}

// Which of the rows to ask about, split by the catalogue to ask.
void select_candidates(const std::vector<InstalledMod>& rows, const CrossIdsFile& file,
                       const fs::path& instance_dir, std::int64_t now,
                       std::vector<Candidate>& ask_curseforge, std::vector<Candidate>& ask_modrinth) {
  // Rows that share a hash are asked about once, under the project of the first such row that has
  // a suitable source.
  std::set<std::string> seen;
  for (const auto& row : rows) {
    if (!row.source || !row.project_id) continue;
    if (*row.source != ModSource::Modrinth && *row.source != ModSource::Curseforge) continue;
    const auto sha1 = util::ascii_lower(row.sha1);
    if (!seen.insert(sha1).second) continue;
    const auto other = other_of(*row.source);
    std::optional<std::uint32_t> fingerprint;
    std::optional<Probe> probe;
    if (const auto it = file.checked.find(sha1); it != file.checked.end()) {
      fingerprint = it->second.fingerprint;
      probe = other == ModSource::Modrinth ? it->second.modrinth : it->second.curseforge;
    }
    // A found probe counts only while its alias is still there. If the row now carries another
    // project id, no alias exists under the new key and the jar is asked about again.
    if (probe && probe->found) {
      const auto own = file.aliases.find(cross_id_key(*row.source, *row.project_id));
      if (own != file.aliases.end() && own->second.contains(std::string(cross_id_name(other))))
        continue;
    }
    if (probe && !probe->found && now - probe->at < kAbsentTrusted) continue;
    Candidate c{.sha1 = sha1,
                .path = row_jar_path(instance_dir, row),
                .source = *row.source,
                .project_id = *row.project_id,
                .fingerprint = fingerprint};
    (other == ModSource::Curseforge ? ask_curseforge : ask_modrinth).push_back(std::move(c));
  }
}

// The caller has checked that the key was not refused recently. Fingerprints are handed back even
// when the requests fail, so the next pass need not read those jars again.
void ask_curseforge(std::vector<Candidate>& list, const std::string& base, const std::string& key,
                    std::int64_t now, std::vector<Outcome>& outcomes,
                    std::vector<std::pair<std::string, std::uint32_t>>& fingerprints) {
  for (auto& c : list) {
    if (c.fingerprint) continue;
    if (!c.path) {
      diag::write(fmt::format("[cross-ids] cannot read {}: not a plain file name", c.sha1));
      continue;
    }
    // A jar that cannot be read stays without a fingerprint and gets no Outcome, so a later pass
    // tries it again.
    auto fp = curseforge_fingerprint_file(*c.path);
    if (!fp) {
      diag::write(fmt::format("[cross-ids] cannot read {}: {}", c.path->string(), fp.error()));
      continue;
    }
    c.fingerprint = *fp;
  }
  // Points into list, which must not grow or shrink from here on.
  std::vector<Candidate*> printed;
  for (auto& c : list) {
    if (!c.fingerprint) continue;
    fingerprints.emplace_back(c.sha1, *c.fingerprint);
    printed.push_back(&c);
  }
  const auto memo_key = refusal_key(base, key);
  for (std::size_t start = 0; start < printed.size(); start += kLearnBatch) {
    const std::span batch(printed.data() + start, std::min(kLearnBatch, printed.size() - start));
    std::vector<std::uint32_t> values;
    for (const auto* c : batch) values.push_back(*c->fingerprint);
    auto response = post_fingerprints(base, key, values);
    if (!response) {
      diag::write(fmt::format("[cross-ids] curseforge fingerprints failed: {}", response.error().message()));
      continue;
    }
    // The remaining batches would carry the same key, so the loop ends here; outcomes of earlier
    // batches are kept.
    if (response->status == 401 || response->status == 403) {
      diag::write(fmt::format("[cross-ids] curseforge refused the key (HTTP {})", response->status));
      record_refusal(memo_key, now);
      return;
    }
    if (response->status < 200 || response->status > 299) {
      diag::write(fmt::format("[cross-ids] curseforge fingerprints HTTP {}", response->status));
      continue;
    }
    auto matches = read_fingerprints_learn(response->body);
    if (!matches) {
      diag::write(fmt::format("[cross-ids] curseforge fingerprints unreadable: {}", matches.error()));
      continue;
    }
    std::map<const Candidate*, std::string> confirmed;
    std::set<const Candidate*> unconfirmable;
    // A fingerprint has just 32 bits and several candidates may share one, so a match is first
    // tied to all of them and then settled by SHA-1.
    for (const auto& match : *matches) {
      std::vector<const Candidate*> taken;
      for (const auto* c : batch)
        if (*c->fingerprint == match.fingerprint) taken.push_back(c);
      if (taken.empty()) continue;
      const CfLearnHash* sha = nullptr;
      for (const auto& h : match.hashes)
        if (h.algo == 1) {
          sha = &h;
          break;
        }
      // Without a SHA-1 the match can be neither accepted nor rejected. These candidates get no
      // Outcome and stay due for the next pass.
      if (!sha) {
        unconfirmable.insert(taken.begin(), taken.end());
        continue;
      }
      const auto value = util::ascii_lower(sha->value);
      for (const auto* c : taken)
        if (c->sha1 == value) confirmed[c] = std::to_string(match.mod_id);
    }
    // A candidate whose fingerprint matched but whose SHA-1 differs ends up as absent, just like
    // one with no match.
    for (const auto* c : batch) {
      if (unconfirmable.contains(c)) continue;
      const auto it = confirmed.find(c);
      outcomes.push_back({c->sha1, c->source, c->project_id,
                          it == confirmed.end() ? std::nullopt : std::optional(it->second),
                          ModSource::Curseforge});
    }
  }
}

// Needs no key and no second check, since the lookup is by SHA-1 itself.
void ask_modrinth(const std::vector<Candidate>& list, const std::string& base,
                  std::vector<Outcome>& outcomes) {
  for (std::size_t start = 0; start < list.size(); start += kLearnBatch) {
    const std::span batch(list.data() + start, std::min(kLearnBatch, list.size() - start));
    std::vector<std::string> hashes;
    for (const auto& c : batch) hashes.push_back(c.sha1);
    const auto url = base + "/v2/version_files";
    auto response = post_version_files(base, hashes);
    // Transport error, bad status and unreadable body share one path: log, skip the batch, go on
    // with the next.
    std::optional<std::string> failure;
    std::map<std::string, VersionLite> found;
    if (!response) {
      failure = response.error().message();
    } else if (response->status < 200 || response->status > 299) {
      failure = fmt::format("HTTP {}", response->status);
    } else if (auto read = read_version_files_learn(response->body); !read) {
      failure = "Unexpected response from modrinth: " + read.error();
    } else {
      found = std::move(*read);
    }
    if (failure) {
      diag::write(fmt::format("[cross-ids] modrinth version_files failed: {}", *failure));
      continue;
    }
    for (const auto& c : batch) {
      const auto it = found.find(c.sha1);
      outcomes.push_back({c.sha1, c.source, c.project_id,
                          it == found.end() ? std::nullopt : std::optional(it->second.project_id),
                          ModSource::Modrinth});
    }
  }
}

// Counts links that are new or whose id changed; removed ones do not count. With modrinth:A ->
// curseforge 10 before and 11 after, the result is 1.
std::uint32_t count_learned(const CrossIdsFile& merged, const CrossIdsFile& before) {
  std::uint32_t n = 0;
  for (const auto& [key, inner] : merged.aliases) {
    const auto old = before.aliases.find(key);
    for (const auto& [name, id] : inner) {
      if (name != "modrinth" && name != "curseforge") continue;
      if (old == before.aliases.end()) {
        ++n;
        continue;
      }
      const auto was = old->second.find(name);
      if (was == old->second.end() || was->second != id) ++n;
    }
  }
  return n;
}

}  // namespace

void reset_refused_key_memo() {
  auto& memo = refused_keys();
  std::lock_guard lock(memo.mutex);
  memo.at.clear();
}

// Fails only when the installed list cannot be read. Failed requests are logged, and a failed
// write answers 0.
Result<std::uint32_t> learn_cross_ids(const fs::path& instance_dir, const std::string& modrinth_base,
                                      const std::string& curseforge_base,
                                      const std::optional<std::string>& curseforge_key,
                                      std::int64_t now) {
  auto rows = list_installed(instance_dir);
  if (!rows) return error::fail(std::move(rows.error()));
  const auto first = read_cross_ids(instance_dir);
  std::vector<Candidate> to_curseforge, to_modrinth;
  select_candidates(*rows, first, instance_dir, now, to_curseforge, to_modrinth);
  // Leaving here also skips the pruning below, so stale entries wait for a pass that has something
  // to store.
  if (to_curseforge.empty() && to_modrinth.empty()) return 0u;

  std::vector<Outcome> outcomes;
  std::vector<std::pair<std::string, std::uint32_t>> fingerprints;
  if (!to_curseforge.empty() && curseforge_key &&
      !refused_recently(refusal_key(curseforge_base, *curseforge_key), now))
    ask_curseforge(to_curseforge, curseforge_base, *curseforge_key, now, outcomes, fingerprints);
  if (!to_modrinth.empty()) ask_modrinth(to_modrinth, modrinth_base, outcomes);
  if (outcomes.empty() && fingerprints.empty()) return 0u;

  // Taken after the network work so slow servers do not hold up other writers, and kept until the
  // write is done.
  std::lock_guard lock(cross_ids_write_lock());
  auto fresh = list_installed(instance_dir);
  if (!fresh) return error::fail(std::move(fresh.error()));
  // Another pass may have written meanwhile; merging into the first reading would drop its links.
  const auto before = read_cross_ids(instance_dir);
  auto merged = before;
  for (const auto& [sha1, fp] : fingerprints) merged.checked[sha1].fingerprint = fp;
  for (const auto& o : outcomes) {
    auto& entry = merged.checked[o.sha1];
    (o.asked == ModSource::Modrinth ? entry.modrinth : entry.curseforge) =
        Probe{.found = o.found.has_value(), .at = now};
    // An absent answer updates the probe but leaves an alias already stored in place.
    if (!o.found) continue;
    const auto own = cross_id_key(o.source, o.project_id);
    const std::string asked(cross_id_name(o.asked));
    auto& inner = merged.aliases[own];
    if (const auto it = inner.find(asked); it != inner.end() && it->second != *o.found)
      diag::write(fmt::format("[cross-ids] {} on {} is now {} (was {})", own, asked, *o.found, it->second));
    inner[asked] = *o.found;
  }
  // Uses the fresh rows, so a link learned for a mod removed during the requests is dropped again.
  // Hashes are kept for any row, aliases just for Modrinth and CurseForge projects.
  std::set<std::string> keep_sha, keep_keys;
  for (const auto& row : *fresh) {
    keep_sha.insert(util::ascii_lower(row.sha1));
    if (row.source && row.project_id &&
        (*row.source == ModSource::Modrinth || *row.source == ModSource::Curseforge))
      keep_keys.insert(cross_id_key(*row.source, *row.project_id));
  }
  std::erase_if(merged.checked, [&](const auto& e) { return !keep_sha.contains(e.first); });
  std::erase_if(merged.aliases, [&](const auto& e) { return !keep_keys.contains(e.first); });
  if (merged.aliases == before.aliases && merged.checked == before.checked) return 0u;
  // Counted after pruning, so dropped links are not reported. The result can be 0 while new probes
  // or fingerprints still get written.
  const auto learned = count_learned(merged, before);
  merged.version = 1;
  if (!write_cross_ids(instance_dir, merged)) return 0u;
  return learned;
}

}  // namespace quarnel::mods
