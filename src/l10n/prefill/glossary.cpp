/*
 * Builds a termbase by pairing Minecraft's English strings with its strings in the target
 * language, key by key. English is read from inside the client jar; the target language is reached
 * through the version json, the asset index and then a file named by its hash. Each reader returns
 * nothing on failure and leaves the cause in `reason`, which `load_vanilla_glossary` logs before
 * it returns an empty glossary. The terms are sorted longest first, and `glossary_terms_for`
 * relies on that order when it picks those that occur in a batch.
 */
#include "l10n/prefill/glossary.hpp"

#include <algorithm>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "diag/diag.hpp"
#include "util/json.hpp"
#include "util/memory_zip.hpp"
#include "util/record_reader.hpp"
#include "util/utf8.hpp"

namespace quarnel::l10n::prefill {

namespace fs = std::filesystem;

namespace {

// Counts each step from white space into a word, so leading, trailing and doubled spaces add
// nothing: "  Iron  Ingot" gives 2.
std::size_t word_count(std::string_view text) {
  std::size_t words = 0;
  bool in_word = false;
  for (std::size_t i = 0; i < text.size();) {
    // The step is at least 1, so a reported length of 0 cannot stall the loop.
    const std::size_t len = std::max<std::size_t>(1, util::utf8_sequence_length(text, i));
    const bool space = util::is_white_space(util::utf8_code_point(text, i, len));
    if (!space && !in_word) ++words;
    in_word = !space;
    i += len;
  }
  return words;
}

// A language file's string members; none when it is not a JSON object.
std::optional<LangMap> lang_object(std::string_view bytes) {
  try {
    const auto json = util::parse_json(bytes);
    if (!json.is_object()) return std::nullopt;
    LangMap out;
    // A member that is not a string is skipped and the others are kept; only broken JSON or
    // another top-level type loses the whole file.
    for (const auto& [k, v] : json.items())
      if (v.is_string()) out[k] = v.get<std::string>();
    return out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// On failure `reason` gets the text for the log, opened by `what`, and the caller can return at
// once without adding to it.
std::optional<std::string> read_small_file(const fs::path& file, std::string& reason, std::string_view what) {
  std::string text;
  if (const auto ec = util::read_file_bytes(file, text)) {
    reason = fmt::format("{} {}: {}", what, file.string(), ec.message());
    return std::nullopt;
  }
  return text;
}

std::optional<LangMap> vanilla_english(const fs::path& client_jar, std::string& reason) {
  constexpr std::string_view entry = "assets/minecraft/lang/en_us.json";
  auto zip = util::MemoryZip::open_regular_file(client_jar);
  if (!zip) {
    // An operating system error is reported with the jar's path; without one, the file was no
    // usable zip and the zip reader's own text is used.
    if (zip.error().os) reason = fmt::format("client jar {}: {}", client_jar.string(), zip.error().os.message());
    else reason = fmt::format("client jar not a zip: {}", zip.error().text);
    return std::nullopt;
  }
  const auto index = zip->locate(entry);
  // `index` is tested before it is dereferenced, and again below to tell a missing entry from an
  // encrypted one.
  if (!index || zip->encrypted_at(*index)) {
    reason = fmt::format("client jar has no {}: {}", entry, index ? "the entry is encrypted" : "entry not found");
    return std::nullopt;
  }
  auto bytes = read_capped_entry(*zip, *index);
  if (!bytes) {
    reason = fmt::format("reading {}: {}", entry, "unreadable or over the size cap");
    return std::nullopt;
  }
  auto map = lang_object(*bytes);
  if (!map) reason = fmt::format("{} is not a lang object", entry);
  return map;
}

// Follows three steps: the version json gives the asset index id, the index maps the language
// file's name to a hash, and the hash gives the path of the object. `lang` goes into that name
// unchanged, so it must be spelled as in the index.
std::optional<LangMap> vanilla_target(const fs::path& assets_dir, const fs::path& version_json, std::string_view lang,
                                      std::string& reason) {
  auto version_text = read_small_file(version_json, reason, "version json");
  if (!version_text) return std::nullopt;
  std::string index_id;
  try {
    const auto json = util::parse_json(*version_text);
    // A top level that is not an object yields `end()` too, so the next test covers both cases.
    const auto it = json.is_object() ? json.find("assetIndex") : json.end();
    if (it == json.end() || !it->is_object() || !it->contains("id") || !(*it)["id"].is_string()) {
      reason = "version json carries no assetIndex";
      return std::nullopt;
    }
    index_id = (*it)["id"].get<std::string>();
  } catch (const std::exception& e) {
    reason = fmt::format("version json unreadable: {}", e.what());
    return std::nullopt;
  }
  // The id names a file in the indexes folder: nothing that could leave it.
  if (index_id.empty() || index_id.find_first_of("/\\") != std::string::npos || index_id == "." || index_id == "..") {
    reason = "version json carries no assetIndex";
    return std::nullopt;
  }
  auto index_text = read_small_file(assets_dir / "indexes" / (index_id + ".json"), reason, "asset index");
  if (!index_text) return std::nullopt;
  const std::string object = fmt::format("minecraft/lang/{}.json", lang);
  std::string hash;
  try {
    const auto json = util::parse_json(*index_text);
    const auto objects = json.is_object() ? json.find("objects") : json.end();
    const bool found = objects != json.end() && objects->is_object() && objects->contains(object) &&
                       (*objects)[object].is_object() && (*objects)[object].contains("hash") &&
                       (*objects)[object]["hash"].is_string();
    if (!found) {
      reason = fmt::format("asset index {} has no {}", index_id, object);
      return std::nullopt;
    }
    hash = (*objects)[object]["hash"].get<std::string>();
  } catch (const std::exception& e) {
    reason = fmt::format("asset index unreadable: {}", e.what());
    return std::nullopt;
  }
  // The first two digits name the folder, so "ab12" is read from objects/ab/ab12 and a shorter
  // hash has no place.
  if (hash.size() < 2) {
    reason = fmt::format("asset object hash {} is too short", hash);
    return std::nullopt;
  }
  // The hash names a file under objects/: nothing but hex digits may reach the path.
  if (!std::all_of(hash.begin(), hash.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      })) {
    reason = fmt::format("asset object hash {} is not hexadecimal", hash);
    return std::nullopt;
  }
  auto bytes = read_small_file(assets_dir / "objects" / hash.substr(0, 2) / hash, reason, "asset object");
  if (!bytes) return std::nullopt;
  auto map = lang_object(*bytes);
  if (!map) reason = fmt::format("{} is not a lang object", object);
  return map;
}

}  // namespace

// Pairs the two maps by key and skips a key that the target lacks or where either side is blank.
// `verbatim` takes strings of any length, `terms` only those of up to three words: "Block of Iron"
// enters both, "Block of Raw Iron" only `verbatim`.
Glossary build_glossary(const LangMap& english, const LangMap& target, std::string_view version_id) {
  Glossary out;
  out.tag = std::string(version_id);
  std::set<std::string> term_seen;
  for (const auto& [key, en] : english) {
    const auto t = target.find(key);
    if (t == target.end()) continue;
    if (util::trim_white_space(en).empty() || util::trim_white_space(t->second).empty()) continue;
    std::string lower = util::unicode_lower(en);
    out.verbatim.emplace(lower, t->second);  // the first key in key order wins
    // `term_seen` keeps one term per lower-cased string, so "Iron" and "IRON" give a single term,
    // from the same key that won in `verbatim`. `lower` is moved last, after both containers have
    // taken their copies.
    if (word_count(en) < 4 && term_seen.insert(lower).second)
      out.terms.push_back(GlossaryTerm{std::move(lower), en, t->second});
  }
  // Length is in bytes. Ties are broken by the text itself, which keeps the order, and so the
  // choice of terms, the same from run to run.
  std::sort(out.terms.begin(), out.terms.end(), [](const GlossaryTerm& a, const GlossaryTerm& b) {
    if (a.lower.size() != b.lower.size()) return a.lower.size() > b.lower.size();
    return a.lower < b.lower;
  });
  return out;
}

Glossary load_vanilla_glossary(const fs::path& client_jar, const fs::path& assets_dir, const fs::path& version_json,
                               std::string_view lang, std::string_view version_id) {
  std::string reason;
  auto english = vanilla_english(client_jar, reason);
  if (!english) {
    diag::write(fmt::format("[l10n] glossary: no vanilla English for {} ({}) — prefill will run without a termbase",
                            version_id, reason));
    // The default glossary keeps the tag "none", not the version id, so a run without vanilla data
    // can be told apart by its tag.
    return {};
  }
  auto target = vanilla_target(assets_dir, version_json, lang, reason);
  if (!target) {
    diag::write(fmt::format("[l10n] glossary: no vanilla {} for {} ({}) — prefill will run without a termbase", lang,
                            version_id, reason));
    return {};
  }
  return build_glossary(*english, *target, version_id);
}

// Expects `terms` longest first, as `build_glossary` leaves them. With "iron ingot" before "iron",
// the text "Iron Ingot" yields only the first, because its letters are blanked before "iron" is
// tried; "Iron Ingot, Iron Rod" yields both.
std::vector<std::pair<std::string, std::string>> glossary_terms_for(const std::vector<GlossaryTerm>& terms,
                                                                     const std::vector<std::string>& texts,
                                                                     std::size_t limit) {
  std::vector<std::pair<std::string, std::string>> out;
  // The limit is checked only after a term has been added, so 0 must be handled here.
  if (limit == 0) return out;
  std::vector<std::string> lowered;
  lowered.reserve(texts.size());
  for (const auto& t : texts) lowered.push_back(util::unicode_lower(t));
  for (const auto& term : terms) {
    // An empty term would match at the same position again and again, and the inner loop would not
    // end.
    if (term.lower.empty()) continue;
    bool found = false;
    for (auto& text : lowered)
      for (auto at = text.find(term.lower); at != std::string::npos; at = text.find(term.lower, at + term.lower.size())) {
        // Spaces of the same length keep later positions valid and stop the text on both sides
        // from joining into a new match. Every text is searched, even after a hit, so that no copy
        // is left for a shorter term.
        text.replace(at, term.lower.size(), std::string(term.lower.size(), ' '));
        found = true;
      }
    if (found) out.emplace_back(term.english, term.translation);
    if (out.size() >= limit) break;
  }
  return out;
}

}  // namespace quarnel::l10n::prefill
