#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "instances/settings/settings.hpp"
#include "l10n/prefill/estimate.hpp"

// A pre-fill run's work: the distinct English strings of one kind, cut into batches, answered
// for free where an earlier run or vanilla Minecraft already did, and the tally that collects
// every verified answer until it is saved into the override store.
namespace quarnel::l10n::prefill {

enum class KeyKind { Name, Prose, Other };
std::string_view kind_label(KeyKind kind);
KeyKind classify_key_kind(std::string_view key);

struct MissingKey {
  std::string namespace_;
  std::string key;
  std::string english;
  friend bool operator==(const MissingKey&, const MissingKey&) = default;
};

using Occurrence = std::pair<std::string, std::string>;  // namespace, key

struct PrefillUnit {
  std::string id;       // "s<index in the batch>"
  std::string english;  // as in the language file
  std::vector<Occurrence> occurrences;
  friend bool operator==(const PrefillUnit&, const PrefillUnit&) = default;
};

struct PrefillBatch {
  KeyKind kind = KeyKind::Other;
  std::vector<PrefillUnit> units;
  friend bool operator==(const PrefillBatch&, const PrefillBatch&) = default;
};

inline constexpr std::size_t kBatchSize = 40;

// Blank English is dropped; identical English of one kind is one unit. Name batches, then prose,
// then other; a size of 0 counts as 1.
std::vector<PrefillBatch> plan_prefill_batches(const std::vector<MissingKey>& missing, std::size_t batch_size);

struct AnswerCacheContext {
  std::string lang;
  std::string model;
  std::string fingerprint;  // the glossary's version tag, "none" without one
  std::uint32_t scheme = 1;
};
std::string answer_cache_key(std::string_view english, KeyKind kind, const AnswerCacheContext& context);

using AnswerCache = std::map<std::string, std::string>;
// <l10n>/prefill-cache/<encoded lang>/answers.json
std::filesystem::path answer_cache_path(const std::filesystem::path& l10n_dir, std::string_view lang);
// Empty for a missing, unreadable or malformed file.
AnswerCache load_answer_cache(const std::filesystem::path& file);
std::error_code save_answer_cache(const std::filesystem::path& file, const AnswerCache& cache);

// The vanilla answers a run may take without asking: lower-cased English to translation.
using VerbatimMap = std::map<std::string, std::string>;

struct PendingAnswer {
  std::string key;
  std::string value;
  std::string source_en;
  double updated_at = 0;
};

// What the model answered for one batch, as the run merges it.
struct BatchOutcome {
  struct Answer {
    std::string namespace_;
    std::string key;
    std::string translation;
    std::string english;
  };
  std::vector<Answer> answers;
  std::map<std::string, std::string> new_terms;  // English -> translation
  std::uint32_t rejected = 0;
  std::uint32_t units = 0;
  std::uint32_t prompt_tokens = 0;
  std::uint32_t completion_tokens = 0;
  bool unusable = false;
  bool usage_known = true;
  KeyKind kind = KeyKind::Other;
};

std::uint32_t saturating_add(std::uint32_t a, std::uint64_t b);

struct RunAccumulator {
  AnswerCacheContext cache_context;
  std::uint32_t written = 0;
  std::uint32_t from_cache = 0;
  std::uint32_t from_glossary = 0;
  std::uint32_t rejected = 0;
  std::uint32_t unusable_batches = 0;
  std::uint32_t prompt_tokens = 0;
  std::uint32_t completion_tokens = 0;
  bool usage_known = true;
  std::map<std::string, std::vector<PendingAnswer>> answers;  // by namespace
  AnswerCache cache;
  std::map<std::string, std::string> established_terms;
  std::map<std::string, std::string> pending_terms;
  std::uint32_t done = 0;
};

void record_answer(RunAccumulator& acc, const Occurrence& at, std::string translation, std::string english);
// Cached answers first, then vanilla's verbatim ones, each only when it passes the checks.
std::vector<PrefillBatch> apply_free_answers(RunAccumulator& acc, const VerbatimMap& verbatim,
                                             std::vector<PrefillBatch> batches);
void merge_batch_outcome(RunAccumulator& acc, const BatchOutcome& outcome);
// Names of a finished name phase become terms for the later phases; others are dropped.
void merge_established_terms(RunAccumulator& acc, KeyKind kind);
// Every namespace's pending answers into its store, then the answer cache. The first store
// failure is returned; that namespace's answers stay pending for a later save.
Result<void> save_prefill_results(RunAccumulator& acc, const std::filesystem::path& l10n_dir, std::string_view lang,
                                  const std::filesystem::path& cache_file);

PrefillEstimate estimate_prefill(const std::vector<MissingKey>& missing, const AnswerCache& cache,
                                 const VerbatimMap& verbatim, const AnswerCacheContext& context,
                                 instances::AiProvider provider);

}  // namespace quarnel::l10n::prefill
