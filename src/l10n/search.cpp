/*
 * Searches the strings of one instance: keys, English texts, the mods' translations and the user's
 * overrides. Query and candidates go through the same normalisation, then match_text ranks a
 * candidate by literal comparison and, failing that, as a format template. The jar strings are
 * costly to read, so search_instance keeps the latest index in a single mutex-guarded slot, keyed
 * by instance, language and enabled jars. Overrides stay out of that index and are loaded for each
 * search, so an edit shows up without a rebuild.
 */
#include "l10n/search.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "l10n/lang_files.hpp"
#include "l10n/store.hpp"
#include "util/utf8.hpp"

namespace quarnel::l10n {

namespace fs = std::filesystem;

// Works in two passes: colour codes go first, then white space is collapsed, so blanks that were
// separated by a code merge into one. "  §dServux:\t %s§r  " becomes "servux: %s".
std::string normalize_search_text(std::string_view text) {
  std::string stripped;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = util::utf8_sequence_length(text, i);
    // A length of 0 marks a byte that starts no valid sequence; taking it as one byte keeps the
    // loop moving.
    if (len == 0) len = 1;
    if (text.substr(i, len) == "\xC2\xA7") {  // the section sign and the code after it
      i += len;
      // A section sign at the very end has no code after it and is dropped alone.
      if (i < text.size()) {
        const std::size_t next = util::utf8_sequence_length(text, i);
        i += next == 0 ? 1 : next;
      }
      continue;
    }
    stripped.append(text.substr(i, len));
    i += len;
  }
  std::string joined;
  std::string piece;
  // Writes the separator before a piece rather than after it, so leading, trailing and repeated
  // blanks leave no space behind.
  auto flush = [&] {
    if (piece.empty()) return;
    if (!joined.empty()) joined += ' ';
    joined += piece;
    piece.clear();
  };
  for (std::size_t i = 0; i < stripped.size();) {
    const std::size_t len = std::max<std::size_t>(1, util::utf8_sequence_length(stripped, i));
    // The length is tested first so that a stray byte is not decoded; it counts as text and is
    // kept.
    const bool blank = util::utf8_sequence_length(stripped, i) != 0 &&
                       util::is_white_space(util::utf8_code_point(stripped, i, len));
    if (blank) flush();
    else piece.append(stripped, i, len);
    i += len;
  }
  flush();
  return util::unicode_lower(joined);
}

namespace {

// The literal segments between placeholders of `t` read as a format template.
std::vector<std::string> template_segments(std::string_view t) {
  // Starting with one segment means n placeholders give n + 1 segments, empty ones included: "%s:
  // %s" gives "", ": " and "".
  std::vector<std::string> segments(1);
  for (std::size_t i = 0; i < t.size();) {
    if (t[i] != '%') {
      segments.back() += t[i++];
      continue;
    }
    if (i + 1 < t.size() && t[i + 1] == '%') {
      segments.back() += '%';
      i += 2;
      continue;
    }
    // Skips an optional position such as the "1$" in "%1$s"; the letter after it ends the
    // placeholder.
    std::size_t j = i + 1;
    while (j < t.size() && t[j] >= '0' && t[j] <= '9') ++j;
    if (j < t.size() && t[j] == '$') ++j;
    if (j < t.size() && ((t[j] >= 'a' && t[j] <= 'z') || (t[j] >= 'A' && t[j] <= 'Z'))) {
      segments.emplace_back();
      i = j + 1;
      continue;
    }
    // No placeholder follows, so the percent sign is ordinary text and scanning resumes right
    // after it.
    segments.back() += '%';
    ++i;
  }
  return segments;
}

}  // namespace

// Tries the strongest rank first and returns at the first success. The template reading comes last
// and finds a query in which the placeholders are already filled in.
std::optional<MatchRank> match_text(std::string_view q, std::string_view candidate) {
  if (q.empty()) return std::nullopt;
  const std::string t = normalize_search_text(candidate);
  if (t == q) return MatchRank::Exact;
  if (t.starts_with(q)) return MatchRank::Prefix;
  if (t.find(q) != std::string::npos) return MatchRank::Contains;
  const auto segments = template_segments(t);
  if (segments.size() < 2) return std::nullopt;
  std::size_t literal = 0;
  for (const auto& s : segments) literal += util::trim_white_space(s).size();
  // Too little fixed text would match nearly any query: "%s: %s" keeps just ":" after trimming,
  // one byte, and is refused.
  if (literal < 2) return std::nullopt;
  // Looks for the segments from left to right, each after the end of the last. For "10 of 20 done"
  // against "%1$s of %2$s done", " of " is found at 2 and " done" at 8. Query text after the last
  // segment is not checked.
  std::size_t from = 0;
  bool first = true;
  for (const auto& s : segments) {
    // An empty first segment means the candidate begins with a placeholder, so the next literal
    // need not sit at position 0.
    if (s.empty()) {
      first = false;
      continue;
    }
    const auto at = q.find(s, from);
    if (at == std::string_view::npos || (first && at != 0)) return std::nullopt;
    from = at + s.size();
    first = false;
  }
  return MatchRank::Contains;
}

std::string search_cache_key(const fs::path& instance_dir, std::string_view code,
                             const std::vector<mods::InstalledMod>& rows) {
  std::string key = instance_dir.string() + "|" + std::string(code) + "|";
  // Disabled jars are left out because they add nothing to the index; the hash makes a jar
  // replaced under the same name change the key.
  for (const auto& r : rows)
    if (r.enabled) key += r.filename + ":" + r.sha1 + ";";
  return key;
}

namespace {

using SearchIndex = std::map<std::string, std::pair<LangMap, LangMap>>;

// Holds one index at a time, so a search with another key replaces it. The mutex guards `key` and
// `index`, which must change together; the index itself is const and can be read without the lock.
struct Slot {
  std::mutex mutex;
  std::string key;
  std::shared_ptr<const SearchIndex> index;
};

Slot& slot() {
  static Slot s;
  return s;
}

// Disabled, unopenable or unreadable files are skipped, so one bad jar does not end the search. A
// namespace may be spread over several jars.
std::shared_ptr<const SearchIndex> build_index(const fs::path& instance_dir, std::string_view code,
                                               const std::vector<mods::InstalledMod>& rows) {
  auto index = std::make_shared<SearchIndex>();
  for (const auto& row : rows) {
    if (!row.enabled) continue;
    auto jar = JarLangs::open(instance_dir / ".minecraft" / "mods" / row.filename);
    if (!jar) continue;
    for (const auto& e : jar->entries()) {
      const bool english = e.code == "en_us";
      if (!english && e.code != code) continue;
      auto map = jar->read(e);
      if (!map) continue;
      auto& pair = (*index)[e.namespace_];
      auto& into = english ? pair.first : pair.second;
      // Where jars repeat a key, the later row in `rows` wins.
      for (auto& [k, val] : *map) into[k] = std::move(val);
    }
  }
  return index;
}

}  // namespace

SearchResult search_instance(const fs::path& instance_dir, const fs::path& l10n_dir, std::string_view code,
                             const std::vector<mods::InstalledMod>& rows, std::string_view query) {
  SearchResult out;
  out.disabled_mods = static_cast<std::uint32_t>(std::count_if(
      rows.begin(), rows.end(), [](const mods::InstalledMod& r) { return !r.enabled; }));
  const std::string q = normalize_search_text(query);
  if (q.empty()) return out;
  const std::string key = search_cache_key(instance_dir, code, rows);
  std::shared_ptr<const SearchIndex> index;
  {
    // The lock covers just the lookup, and the copied pointer keeps the index alive if another
    // search replaces the slot. Building happens unlocked, so two searches may build the same
    // index at once and the later store stays.
    std::lock_guard lock(slot().mutex);
    if (slot().index && slot().key == key) index = slot().index;
  }
  if (!index) {
    index = build_index(instance_dir, code, rows);
    std::lock_guard lock(slot().mutex);
    slot().key = key;
    slot().index = index;
  }
  struct Ranked {
    MatchRank rank;
    SearchHit hit;
  };
  std::vector<Ranked> hits;
  for (const auto& [ns, maps] : *index) {
    // A namespace name comes from a jar and would be used to find a store, so one that
    // is_traversal_unsafe flags gets an empty store and shows the jar's strings alone.
    const NamespaceStore store = is_traversal_unsafe(ns) ? NamespaceStore{} : store::load(l10n_dir, code, ns);
    for (auto& row : namespace_key_rows(store, maps.first, maps.second)) {
      std::optional<MatchRank> best;
      // Keeps the best rank among the row's texts, relying on the numeric order of MatchRank.
      auto consider = [&](const std::string& text) {
        if (auto r = match_text(q, text); r && (!best || *r > *best)) best = r;
      };
      consider(row.key);
      consider(row.source_en);
      if (row.mod_value) consider(*row.mod_value);
      if (row.override_value) consider(*row.override_value);
      if (best) hits.push_back({*best, SearchHit{ns, std::move(row)}});
    }
  }
  // Namespace and key break ties between equal ranks, which makes the order, and so the set that
  // survives the cut, repeatable.
  std::stable_sort(hits.begin(), hits.end(), [](const Ranked& a, const Ranked& b) {
    if (a.rank != b.rank) return a.rank > b.rank;
    if (a.hit.namespace_ != b.hit.namespace_) return a.hit.namespace_ < b.hit.namespace_;
    return a.hit.row.key < b.hit.row.key;
  });
  // Cut after sorting, so the weakest matches are the ones lost.
  out.truncated = hits.size() > kSearchHitCap;
  if (out.truncated) hits.resize(kSearchHitCap);
  for (auto& h : hits) out.hits.push_back(std::move(h.hit));
  return out;
}

}  // namespace quarnel::l10n
