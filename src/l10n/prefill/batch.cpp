/*
 * Sends one batch of strings to a chat model and sorts the reply into accepted translations and
 * rejections. run_prefill_batch takes a slot for the provider's class, builds a prompt and sends
 * it through prefill_transport, which retries passing failures. Each answer is verified against
 * its English text, and a refused one is asked for once more with the reason attached. Concurrent
 * batches share the slots and the sleep function, and cancellation is polled between steps, so
 * work already accepted is kept.
 */
#include "l10n/prefill/batch.hpp"

#include <algorithm>
#include <mutex>
#include <semaphore>
#include <thread>

#include <fmt/format.h>

#include "diag/diag.hpp"
#include "util/json.hpp"
#include "util/token_enum.hpp"
#include "util/utf8.hpp"

namespace quarnel::l10n::prefill {

namespace v = error::variants;
using namespace std::chrono_literals;

// The literals are split after \xA7 because a hex escape takes in every hex digit that follows, so
// the "a" would otherwise become part of the escape. The reply shape and the permission to omit an
// id must stay in step with how run_prefill_batch handles answers.
const std::string_view kSystemPrompt =
    "You are a professional game-localization translator working on Minecraft mod text. Translate only what you "
    "are asked to translate.\n"
    "RULES:\n"
    "1. Reproduce every format placeholder exactly as it appears (%s, %1$s) and every section-sign colour code "
    "(\xC2\xA7" "a, \xC2\xA7" "l) in the same order and the same number of times.\n"
    "2. Never translate: mod names, brand names, registry identifiers such as minecraft:diamond, URLs, file paths, "
    "and command literals beginning with '/'. Copy them through character for character.\n"
    "3. Keep the register of the original: an item name is a noun phrase, not a sentence. Do not add explanations, "
    "quotes, or trailing punctuation the original does not have.\n"
    "4. Answer with a single JSON object and nothing else: {\"translations\": {\"<id>\": \"<translation>\"}}. Use "
    "exactly the ids you were given. If you cannot translate one, omit that id entirely \xE2\x80\x94 omitting is "
    "correct and costs nothing.";

// The kind changes one sentence of guidance, and the term section is left out when there are no
// terms. The strings come last as JSON, so rejection_reason_text can be appended after them for a
// second try.
std::string build_batch_prompt(std::string_view lang, KeyKind kind, const std::vector<PromptEntry>& entries,
                               const std::vector<Term>& terms) {
  std::string out = fmt::format("Translate the following Minecraft mod strings from English into the locale {}.\n", lang);
  switch (kind) {
    case KeyKind::Name:
      out += "These are short names shown on items, blocks or tabs. Translate them as noun phrases.\n";
      break;
    case KeyKind::Prose:
      out += "These are sentences shown in tooltips or guidebooks. Translate them as natural prose.\n";
      break;
    case KeyKind::Other: out += "These are interface strings.\n"; break;
  }
  if (!terms.empty()) {
    out += "\nUse these established term translations exactly:\n";
    for (const auto& [en, tr] : terms) out += fmt::format("- {} = {}\n", en, tr);
  }
  out += "\nStrings:\n";
  std::vector<const PromptEntry*> sorted;
  for (const auto& e : entries) sorted.push_back(&e);
  // Sorted by id, and the ordered object keeps insertion order, so the prompt does not depend on
  // the order of the entries as long as their ids differ.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->id < b->id; });
  util::OrderedJson object = util::OrderedJson::object();
  for (const auto* e : sorted) object[e->id] = e->english;
  try {
    out += object.dump(2);
  } catch (const std::exception&) {
    // If the strings cannot be serialised the prompt carries an empty object instead of the
    // exception leaving the function.
    out += "{}";
  }
  return out;
}

// Established terms are taken first and the vanilla glossary fills what is left up to kTermLimit,
// so the run's own wording wins over the glossary for the same English term.
std::vector<Term> batch_terms(const std::map<std::string, std::string>& established,
                              const std::vector<GlossaryTerm>& vanilla, const std::vector<PrefillUnit>& units) {
  std::vector<Term> out;
  std::vector<std::string> texts;
  for (const auto& u : units) texts.push_back(u.english);
  for (const auto& term : established) {
    if (out.size() >= kTermLimit) break;
    const std::string& en = term.first;
    // A plain case-sensitive substring search: "Ore" is kept for "Ore Dust" but not for "ore
    // dust".
    if (std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(en) != std::string::npos; }))
      out.push_back(term);
  }
  for (auto& term : glossary_terms_for(vanilla, texts, kTermLimit)) {
    if (out.size() >= kTermLimit) break;
    if (std::none_of(out.begin(), out.end(), [&](const Term& t) { return t.first == term.first; }))
      out.push_back(std::move(term));
  }
  return out;
}

namespace {

// Guards retry_sleep, which batches on several threads read and set_retry_sleep replaces.
std::mutex sleep_mutex;
RetrySleep retry_sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };

void sleep_slice(std::chrono::milliseconds d) {
  // Copied under the lock and called outside it, so one sleeping batch blocks neither the others
  // nor a replacement of the function.
  RetrySleep sleep;
  {
    std::lock_guard lock(sleep_mutex);
    sleep = retry_sleep;
  }
  sleep(d);
}

// A context without a run cannot be cancelled.
bool cancelled(const BatchContext& context) { return context.run && context.run->cancelled.load(); }

// Network errors, status 429 and statuses from 500 up may pass by themselves. Others, such as 404
// or the status 0 set by send_once, end the attempts at once.
bool retryable(const Error& error) {
  if (error.get<v::Network>()) return true;
  if (const auto* p = error.get<v::L10nPrefillProvider>()) return p->status == 429 || p->status >= 500;
  return false;
}

// Counts whole UTF-8 sequences, so the cut does not split a character. The minimum step of 1 keeps
// the loop moving where no valid length is found.
std::string first_characters(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t n = 0; i < text.size() && n < count; ++n)
    i += std::max<std::size_t>(1, util::utf8_sequence_length(text, i));
  return std::string(text.substr(0, i));
}

// A semaphore per provider class, shared by every run of the process.
std::counting_semaphore<kCloudSlots>& slots_for(instances::AiProvider provider) {
  // Both semaphores have the type bound kCloudSlots so that one reference type fits either; the
  // starting count is the real limit. kLocalSlots must therefore not exceed kCloudSlots.
  static std::counting_semaphore<kCloudSlots> local(kLocalSlots);
  static std::counting_semaphore<kCloudSlots> cloud(kCloudSlots);
  return provider == instances::AiProvider::Local ? local : cloud;
}

// Takes a slot on construction, waiting if none is free, and gives it back on every way out. A
// copy would release the same slot twice, so copying is deleted.
struct Permit {
  explicit Permit(std::counting_semaphore<kCloudSlots>& s) : slots(s) { slots.acquire(); }
  ~Permit() { slots.release(); }
  Permit(const Permit&) = delete;
  Permit& operator=(const Permit&) = delete;
  std::counting_semaphore<kCloudSlots>& slots;
};

void add_usage(BatchOutcome& out, const std::optional<ChatUsage>& usage) {
  if (!usage) {
    // One answer without usage marks the totals as incomplete for the whole batch, while tokens
    // from other answers are still added.
    out.usage_known = false;
    return;
  }
  out.prompt_tokens = saturating_add(out.prompt_tokens, usage->prompt_tokens);
  out.completion_tokens = saturating_add(out.completion_tokens, usage->completion_tokens);
}

void record_unit(BatchOutcome& out, const PrefillUnit& unit, const std::string& translation) {
  // One unit can stand for several keys with the same English text: with two occurrences it yields
  // two answers but a single new term.
  for (const auto& [ns, key] : unit.occurrences) out.answers.push_back({ns, key, translation, unit.english});
  out.new_terms[unit.english] = translation;
}

}  // namespace

// Returns the previous function so that a caller can put it back afterwards.
RetrySleep set_retry_sleep(RetrySleep sleep) {
  std::lock_guard lock(sleep_mutex);
  return std::exchange(retry_sleep, std::move(sleep));
}

namespace {

// One request without retries. A failed request keeps its own error; a reply that cannot be parsed
// becomes a provider error with at most 200 characters of detail.
Result<TransportAnswer> send_once(const BatchContext& context, const std::string& prompt) {
  auto body = prefill_http_request(context.provider, chat_request_body(context.provider.model, kSystemPrompt, prompt));
  if (!body) return error::fail(std::move(body.error()));
  auto reply = parse_chat_response(*body);
  // Status 0: the failure was in the answer's body, which a second try would not mend.
  if (!reply)
    return error::fail(v::L10nPrefillProvider{.provider = std::string(util::to_token(context.provider.provider)),
                                              .status = 0,
                                              .details = first_characters(reply.error(), 200)});
  return TransportAnswer{std::move(reply->content), reply->usage};
}

}  // namespace

// Makes up to three attempts, waiting 1000 ms after the first failure and 2000 ms after the
// second. The error returned is that of the last attempt, also when a cancellation cuts the wait
// short.
Result<TransportAnswer> prefill_transport(const BatchContext& context, const std::string& prompt) {
  for (int attempt = 1;; ++attempt) {
    auto answer = send_once(context, prompt);
    if (answer) return answer;
    Error failure = std::move(answer.error());
    if (attempt > 2 || !retryable(failure) || cancelled(context)) return error::fail(std::move(failure));
    diag::write(fmt::format("[l10n] prefill: attempt {} failed ({}), retrying", attempt, prefill_failure_summary(failure)));
    // Sleeps in slices of 100 ms, ten for the first wait, so a cancellation is noticed after about
    // one slice.
    for (auto left = std::chrono::milliseconds(1000 << (attempt - 1)); left > 0ms;) {
      if (cancelled(context)) return error::fail(std::move(failure));
      const auto slice = std::min<std::chrono::milliseconds>(100ms, left);
      sleep_slice(slice);
      left -= slice;
    }
    // The loop ends without another look once the last slice is used up, so a cancellation during
    // that slice is caught here, before the next request.
    if (cancelled(context)) return error::fail(std::move(failure));
  }
}

Result<BatchOutcome> run_prefill_batch(const BatchContext& context) {
  // Held until the batch returns, including its retries and waits, so the slot count limits
  // batches and not single requests.
  Permit permit(slots_for(context.provider.provider));
  BatchOutcome out;
  out.kind = context.kind;
  // The run may have been cancelled while this batch waited for its slot. That gives an empty
  // outcome, not an error.
  if (cancelled(context)) return out;
  std::vector<PromptEntry> entries;
  for (const auto& u : context.units) entries.push_back({u.id, u.english});
  auto answer = prefill_transport(context, build_batch_prompt(context.lang, context.kind, entries, context.terms));
  if (!answer) return error::fail(std::move(answer.error()));
  out.units = saturating_add(0, context.units.size());
  // Added before the answer is parsed, so the tokens of an unusable answer are counted as well.
  add_usage(out, answer->usage);
  auto parsed = parse_translations_answer(answer->content);
  if (!parsed) {
    diag::write(fmt::format("[l10n] prefill: unusable answer ({}): {}", parsed.error(),
                            first_characters(answer->content, 400)));
    out.unusable = true;
    return out;
  }
  // The pointers lead into context.units, which stays unchanged for the whole call. Refused units
  // are gathered first, so every good answer is recorded before any second request is sent.
  std::vector<std::pair<const PrefillUnit*, Refusal>> refused;
  for (const auto& unit : context.units) {
    const auto it = parsed->find(unit.id);
    if (it == parsed->end()) continue;  // omitting is allowed: neither asked again nor counted
    if (auto refusal = verify_translation(unit.english, it->second)) refused.emplace_back(&unit, std::move(*refusal));
    else record_unit(out, unit, it->second);
  }
  for (const auto& [unit, refusal] : refused) {
    // Units still waiting are neither recorded nor counted as rejected, and the answers so far are
    // returned.
    if (cancelled(context)) break;
    // Asks for this single unit again, with the same kind and terms, and tells the model why its
    // answer was refused.
    const std::string prompt = build_batch_prompt(context.lang, context.kind, {{unit->id, unit->english}}, context.terms) +
                               rejection_reason_text(unit->id, refusal);
    auto again = prefill_transport(context, prompt);
    // A failed second request costs this unit alone; returning the error would throw away the
    // answers already accepted.
    if (!again) {
      diag::write(fmt::format("[l10n] prefill: retry for {} could not be sent: {}", unit->id,
                              prefill_failure_summary(again.error())));
      out.rejected = saturating_add(out.rejected, 1);
      continue;
    }
    add_usage(out, again->usage);
    auto map = parse_translations_answer(again->content);
    // Points into map, which lives until the end of this round. It stays null if the answer is
    // unreadable, lacks the id or fails verification again, and each of these counts as one
    // rejection.
    const std::string* fixed = nullptr;
    if (map)
      if (const auto it = map->find(unit->id); it != map->end() && !verify_translation(unit->english, it->second))
        fixed = &it->second;
    if (!fixed) {
      out.rejected = saturating_add(out.rejected, 1);
      continue;
    }
    record_unit(out, *unit, *fixed);
  }
  return out;
}

}  // namespace quarnel::l10n::prefill
