#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data_root/blockers/prefill_check.hpp"
#include "error/error.hpp"
#include "l10n/prefill/glossary.hpp"
#include "l10n/prefill/plan.hpp"
#include "l10n/prefill/provider.hpp"
#include "l10n/prefill/verify.hpp"

// One batch between the run and its provider: the prompt, the bounded retries, the checks of
// every answer and the single re-ask of a refused one.
namespace quarnel::l10n::prefill {

extern const std::string_view kSystemPrompt;

using Term = std::pair<std::string, std::string>;  // English, translation
inline constexpr std::size_t kTermLimit = 24;

struct PromptEntry {
  std::string id;
  std::string english;
};
std::string build_batch_prompt(std::string_view lang, KeyKind kind, const std::vector<PromptEntry>& entries,
                               const std::vector<Term>& terms);

struct BatchContext {
  ProviderConfig provider;
  std::string lang;
  KeyKind kind = KeyKind::Other;
  std::vector<PrefillUnit> units;
  std::vector<Term> terms;
  std::shared_ptr<data_root::PrefillRun> run;
};

// The run's own names first (case-sensitive, in byte order), then vanilla terms, at most 24.
std::vector<Term> batch_terms(const std::map<std::string, std::string>& established,
                              const std::vector<GlossaryTerm>& vanilla, const std::vector<PrefillUnit>& units);

struct TransportAnswer {
  std::string content;
  std::optional<ChatUsage> usage;
};
// Up to three attempts: a network failure, 429 or 5xx is tried again after 1 s, then 2 s,
// waited in slices of at most 100 ms so a cancel cuts the wait short.
Result<TransportAnswer> prefill_transport(const BatchContext& context, const std::string& prompt);

// Only a failure of the batch's first request is an error.
Result<BatchOutcome> run_prefill_batch(const BatchContext& context);

// How many requests each provider class may have in flight across every run of the process.
inline constexpr std::ptrdiff_t kLocalSlots = 2;
inline constexpr std::ptrdiff_t kCloudSlots = 10;

// The retry waits; tests replace it to wait without the clock.
using RetrySleep = std::function<void(std::chrono::milliseconds)>;
RetrySleep set_retry_sleep(RetrySleep sleep);

}  // namespace quarnel::l10n::prefill
