/*
 * Plans a pre-fill run and keeps its books, from missing keys to saved translations.
 * `plan_prefill_batches` groups the keys, `apply_free_answers` takes out what the cache or vanilla
 * can answer, and `merge_batch_outcome` adds the model's answers for the rest. All of them collect
 * into one `RunAccumulator`, which `save_prefill_results` writes out. Nothing here locks it, so
 * callers must not change it from two threads at once. Lookups and writes of the cache must use
 * the same `AnswerCacheContext`, as it is part of every key.
 */
#include "l10n/prefill/plan.hpp"

#include <openssl/sha.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "diag/diag.hpp"
#include "l10n/prefill/verify.hpp"
#include "l10n/store.hpp"
#include "util/json.hpp"
#include "util/record_reader.hpp"
#include "util/replace_file_via.hpp"
#include "util/utf8.hpp"

namespace quarnel::l10n::prefill {

namespace fs = std::filesystem;

// The label is hashed into the cache key, so changing one makes the answers stored for that kind
// unreachable.
std::string_view kind_label(KeyKind kind) {
  switch (kind) {
    case KeyKind::Name: return "name";
    case KeyKind::Prose: return "prose";
    case KeyKind::Other: return "other";
  }
  return "other";
}

// Prose parts match anywhere in the key, name heads only at its start. So "block.mod.guide.title"
// is prose, "block.mod.lamp" a name and "key.mod.open" falls through to other.
KeyKind classify_key_kind(std::string_view key) {
  std::string lower(key);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // Prose first: item.mod.wand.tooltip is a sentence, item.mod.wand a name.
  for (const std::string_view part : {".tooltip", "tooltip.", ".desc", "desc.", ".info", "info.", "book.", "patchouli.",
                                      "guide.", "message.", "advancements.", "quest."})
    if (lower.find(part) != std::string::npos) return KeyKind::Prose;
  for (const std::string_view head : {"block.", "item.", "itemgroup.", "entity.", "fluid.", "enchantment.", "effect.",
                                      "biome.", "potion.", "attribute."})
    if (lower.starts_with(head)) return KeyKind::Name;
  return KeyKind::Other;
}

// The map sorts by kind and then by English, so the enum's order sets the order of the batches and
// the same input gives the same plan. With a size of 40, 41 names and one prose string make
// batches of 40, 1 and 1.
std::vector<PrefillBatch> plan_prefill_batches(const std::vector<MissingKey>& missing, std::size_t batch_size) {
  std::map<std::pair<KeyKind, std::string>, std::vector<Occurrence>> groups;
  for (const auto& m : missing) {
    // Trimming serves only this test. The unit keeps its English as it was, so "Iron" and "Iron "
    // stay two units.
    if (util::trim_white_space(m.english).empty()) continue;
    groups[{classify_key_kind(m.key), m.english}].emplace_back(m.namespace_, m.key);
  }
  const std::size_t n = std::max<std::size_t>(1, batch_size);
  std::vector<PrefillBatch> out;
  std::optional<KeyKind> current;
  for (auto& [group, occurrences] : groups) {
    // `current` is empty on the first pass and differs from any kind, so `out.back()` is not
    // reached while `out` is empty.
    if (current != group.first || out.back().units.size() >= n) {
      out.push_back(PrefillBatch{group.first, {}});
      current = group.first;
    }
    auto& units = out.back().units;
    // Ids start again at s0 in each batch and are unique only within it.
    units.push_back(PrefillUnit{fmt::format("s{}", units.size()), group.second, std::move(occurrences)});
  }
  return out;
}

// Hashes every input that may change an answer, so another language, model, glossary version or
// scheme misses the cache instead of returning an old answer. The order of the fields and the
// separators are part of the stored format: changing them orphans existing caches.
std::string answer_cache_key(std::string_view english, KeyKind kind, const AnswerCacheContext& context) {
  std::string bytes;
  for (const std::string_view field : {english, kind_label(kind), std::string_view(context.lang),
                                       std::string_view(context.model)}) {
    bytes += field;
    // The zero byte ends each field; without it "ab" + "c" and "a" + "bc" would give the same
    // bytes.
    bytes += '\0';
  }
  bytes += std::to_string(context.scheme);
  bytes += '\0';
  bytes += context.fingerprint;
  bytes += '\0';
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  std::string hex;
  for (const unsigned char b : digest) hex += fmt::format("{:02x}", b);
  return hex;
}

fs::path answer_cache_path(const fs::path& l10n_dir, std::string_view lang) {
  return store::store_path(l10n_dir / "prefill-cache", lang, "answers");
}

AnswerCache load_answer_cache(const fs::path& file) {
  std::string text;
  if (util::read_file_bytes(file, text)) return {};
  AnswerCache out;
  try {
    const auto json = util::parse_json(text);
    if (!json.is_object()) return {};
    for (const auto& [k, v] : json.items()) {
      // One member that is not a string discards the whole cache. The cost is only that those
      // strings are asked for again.
      if (!v.is_string()) return {};
      out[k] = v.get<std::string>();
    }
  } catch (const std::exception&) {
    return {};
  }
  return out;
}

std::error_code save_answer_cache(const fs::path& file, const AnswerCache& cache) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return ec;
  util::OrderedJson body = util::OrderedJson::object();
  for (const auto& [k, v] : cache) body[k] = v;
  std::string bytes;
  try {
    bytes = util::dump_compact(body);
  } catch (const std::exception&) {
    bytes = "{}";  // text that is not UTF-8 cannot be written; the next run asks again
  }
  // The temporary file lies beside its target, and the process id and counter keep two saves from
  // sharing it: "answers.tmp.4321.7", for example.
  const fs::path temp = file.parent_path() /
                        fmt::format("{}.tmp.{}.{}", file.stem().string(), ::getpid(), store::next_temp_number());
  return util::replace_file_via(file, temp, bytes);
}

// The sum is formed in 64 bits and then capped, so a counter stops at its maximum instead of
// wrapping: 4294967290 + 10 gives 4294967295.
std::uint32_t saturating_add(std::uint32_t a, std::uint64_t b) {
  const std::uint64_t sum = std::uint64_t{a} + b;
  return sum > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(sum);
}

// Called once per key, so `written` counts keys, while `done` counts units: a string under three
// keys adds 3 to the first and 1 to the second.
void record_answer(RunAccumulator& acc, const Occurrence& at, std::string translation, std::string english) {
  acc.answers[at.first].push_back(PendingAnswer{at.second, std::move(translation), std::move(english), store::now_millis()});
  acc.written = saturating_add(acc.written, 1);
}

// Returns only the units still to be asked; the answered ones are recorded in `acc` for every key
// they occur under. The units left keep their ids, so a batch of s0, s1 and s2 with s1 answered
// goes on as s0 and s2.
std::vector<PrefillBatch> apply_free_answers(RunAccumulator& acc, const VerbatimMap& verbatim,
                                             std::vector<PrefillBatch> batches) {
  std::vector<PrefillBatch> out;
  for (auto& batch : batches) {
    PrefillBatch left{batch.kind, {}};
    for (auto& unit : batch.units) {
      std::optional<std::string> answer;
      const auto cached = acc.cache.find(answer_cache_key(unit.english, batch.kind, acc.cache_context));
      // `verify_translation` yields a value when it refuses. A cached answer that is refused falls
      // through to the vanilla lookup, and then to the model.
      if (cached != acc.cache.end() && !verify_translation(unit.english, cached->second)) {
        answer = cached->second;
        acc.from_cache = saturating_add(acc.from_cache, 1);
      } else if (const auto vanilla = verbatim.find(util::unicode_lower(unit.english));
                 vanilla != verbatim.end() && !verify_translation(unit.english, vanilla->second)) {
        answer = vanilla->second;
        acc.from_glossary = saturating_add(acc.from_glossary, 1);
      }
      if (!answer) {
        left.units.push_back(std::move(unit));
        continue;
      }
      // A name answered for free becomes a term at once, while the model's names wait in
      // `pending_terms` until their phase is merged.
      if (batch.kind == KeyKind::Name) acc.established_terms[unit.english] = *answer;
      for (const auto& at : unit.occurrences) record_answer(acc, at, *answer, unit.english);
      acc.done = saturating_add(acc.done, 1);
    }
    // A batch answered in full is dropped, so no request is made for it.
    if (!left.units.empty()) out.push_back(std::move(left));
  }
  return out;
}

void merge_batch_outcome(RunAccumulator& acc, const BatchOutcome& outcome) {
  for (const auto& a : outcome.answers) record_answer(acc, {a.namespace_, a.key}, a.translation, a.english);
  for (const auto& [english, translation] : outcome.new_terms) {
    // Uses the outcome's kind, since the same English has a separate cache entry for each kind.
    acc.cache[answer_cache_key(english, outcome.kind, acc.cache_context)] = translation;
    acc.pending_terms[english] = translation;
  }
  acc.rejected = saturating_add(acc.rejected, outcome.rejected);
  if (outcome.unusable) acc.unusable_batches = saturating_add(acc.unusable_batches, 1);
  acc.prompt_tokens = saturating_add(acc.prompt_tokens, outcome.prompt_tokens);
  acc.completion_tokens = saturating_add(acc.completion_tokens, outcome.completion_tokens);
  // One batch without usage figures makes the totals incomplete, and the flag then stays false for
  // the run.
  acc.usage_known = acc.usage_known && outcome.usage_known;
  acc.done = saturating_add(acc.done, outcome.units);
}

void merge_established_terms(RunAccumulator& acc, KeyKind kind) {
  // The pending terms are emptied before the kind is checked, so those of a prose or other phase
  // are dropped and cannot leak into a later merge.
  auto pending = std::exchange(acc.pending_terms, {});
  if (kind != KeyKind::Name) return;
  for (auto& [english, translation] : pending) acc.established_terms[english] = std::move(translation);
}

// Takes the pending answers out of `acc`, saves them by namespace and puts back those that failed.
// One failed namespace does not stop the others, and only the first error is returned.
Result<void> save_prefill_results(RunAccumulator& acc, const fs::path& l10n_dir, std::string_view lang,
                                  const fs::path& cache_file) {
  auto answers = std::exchange(acc.answers, {});
  std::optional<Error> first;
  for (auto& [ns, pending] : answers) {
    // The store is loaded again for each save, so entries without a pending answer are written
    // back with it.
    NamespaceStore store = store::load(l10n_dir, lang, ns);
    for (const auto& p : pending) store.entries[p.key] = Entry{p.value, p.source_en, Origin::Machine, p.updated_at};
    if (const auto ec = store::save(l10n_dir, store)) {
      diag::write(fmt::format("[l10n] prefill: could not save namespace {}: {}", ns, ec.message()));
      if (!first) first = error::io_error("<l10n override store>", ec);
      // Kept for a later save; answers recorded since go after them.
      auto& back = acc.answers[ns];
      // Answers are applied in order and the last one for a key wins, so older ones must stand in
      // front.
      back.insert(back.begin(), std::make_move_iterator(pending.begin()), std::make_move_iterator(pending.end()));
    }
  }
  // A cache that cannot be saved is only logged: the translations are in the stores, and a later
  // run merely asks again.
  if (const auto ec = save_answer_cache(cache_file, acc.cache))
    diag::write(fmt::format("[l10n] prefill: could not save the answer cache: {}", ec.message()));
  if (first) return error::fail(std::move(*first));
  return {};
}

PrefillEstimate estimate_prefill(const std::vector<MissingKey>& missing, const AnswerCache& cache,
                                 const VerbatimMap& verbatim, const AnswerCacheContext& context,
                                 instances::AiProvider provider) {
  PrefillEstimate out;
  std::uint64_t characters = 0;
  // With no limit on size there is one batch per kind, as only the grouping matters here.
  for (const auto& batch : plan_prefill_batches(missing, std::numeric_limits<std::size_t>::max())) {
    for (const auto& unit : batch.units) {
      // Blank strings were already dropped by the planner and are not counted as missing.
      out.missing = saturating_add(out.missing, unit.occurrences.size());
      // Being present is enough here; the check of the answer itself takes place in
      // `apply_free_answers`.
      if (cache.contains(answer_cache_key(unit.english, batch.kind, context))) {
        out.from_cache = saturating_add(out.from_cache, 1);
      } else if (verbatim.contains(util::unicode_lower(unit.english))) {
        out.from_glossary = saturating_add(out.from_glossary, 1);
      } else {
        out.to_translate = saturating_add(out.to_translate, 1);
        // Counts code points, not bytes, and moves on by at least one byte so that malformed text
        // cannot stall it.
        for (std::size_t i = 0; i < unit.english.size(); ++characters)
          i += std::max<std::size_t>(1, util::utf8_sequence_length(unit.english, i));
      }
    }
  }
  // Takes four characters as one token and rounds up: 9 characters give 3, none give 0. Adding to
  // 0 serves to cap the result at 32 bits.
  out.estimated_tokens = saturating_add(0, (characters + 3) / 4);
  out.provider = provider;
  out.billable = provider != instances::AiProvider::Local;
  return out;
}

}  // namespace quarnel::l10n::prefill
