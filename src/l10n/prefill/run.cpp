/*
 * Fills the gaps in one instance's translations for one language. The enabled mods are scanned for
 * untranslated keys, the keys are cut into batches, cached and vanilla answers are taken first,
 * and the rest goes to the configured provider in three phases. Each batch runs on its own thread,
 * but results are merged, saved and reported on the calling thread alone, so the accumulator needs
 * no lock. Once the phases are entered, a failure or a cancel only stops new batches: what was
 * answered is saved and the pack is still rebuilt. The estimate shares the scan and the inputs but
 * takes no claim.
 */
#include "l10n/prefill/run.hpp"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "data_root/blockers/prefill_check.hpp"
#include "data_root/folders/write_guard.hpp"
#include "diag/diag.hpp"
#include "instances/store.hpp"
#include "l10n/coverage.hpp"
#include "l10n/lang_files.hpp"
#include "l10n/pack.hpp"
#include "l10n/prefill/batch.hpp"
#include "l10n/store.hpp"
#include "mods/installed/installed_list.hpp"
#include "process/game_registry.hpp"
#include "util/token_enum.hpp"
#include "util/utf8.hpp"

namespace quarnel::l10n::prefill {

namespace fs = std::filesystem;
namespace v = error::variants;

Result<std::vector<MissingKey>> scan_missing_units(const fs::path& instance_dir, const fs::path& l10n_dir,
                                                   std::string_view code, const std::optional<std::string>& namespace_) {
  auto rows = mods::list_installed(instance_dir);
  if (!rows) return error::fail(std::move(rows.error()));
  // Jars that share a namespace fill the same pair, and the ordered map gives the result its
  // namespace order.
  std::map<std::string, std::pair<LangMap, LangMap>> by_namespace;  // English, target
  for (const auto& row : *rows) {
    if (!row.enabled) continue;
    auto jar = JarLangs::open(instance_dir / ".minecraft" / "mods" / row.filename);
    // A jar that cannot be opened is skipped; it does not fail the scan.
    if (!jar) continue;
    for (const auto& e : jar->entries()) {
      if (namespace_ && e.namespace_ != *namespace_) continue;
      auto& maps = by_namespace[e.namespace_];
      // English is tested first, so with en_us as the target everything lands in the first map and
      // the second stays empty.
      LangMap* into = e.code == "en_us" ? &maps.first : e.code == code ? &maps.second : nullptr;
      if (!into) continue;
      // An unreadable language file adds nothing. When two files hold the same key, the one read
      // later wins.
      if (auto map = jar->read(e))
        for (auto& [k, val] : *map) (*into)[k] = std::move(val);
    }
  }
  std::vector<MissingKey> out;
  for (const auto& [ns, maps] : by_namespace) {
    // The namespace comes from a jar and would become part of a path, so one that fails the check
    // is compared with an empty store and no file is looked up for it.
    const NamespaceStore store = is_traversal_unsafe(ns) ? NamespaceStore{} : store::load(l10n_dir, code, ns);
    for (const auto& row : namespace_key_rows(store, maps.first, maps.second))
      if (row.state == KeyState::Missing && !util::trim_white_space(row.source_en).empty())
        out.push_back(MissingKey{ns, row.key, row.source_en});
  }
  return out;
}

Result<RunInputs> prefill_run_inputs(const data_root::DataRoot& root, std::string_view instance_id, std::string lang,
                                     std::optional<std::string> namespace_) {
  auto provider = resolve_prefill_provider(root);
  if (!provider) return error::fail(std::move(provider.error()));
  auto dir = root.instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  auto record = instances::load_instance_file(root, instance_id);
  if (!record) return error::fail(std::move(record.error()));
  RunInputs in;
  in.provider = std::move(*provider);
  in.instance_dir = *dir;
  in.l10n_dir = root.l10n_dir();
  // The parameter is moved from here on, so the glossary and the cache path below read in.lang.
  in.lang = std::move(lang);
  in.namespace_ = std::move(namespace_);
  const std::string& id = record->mc_version;
  const fs::path version_dir = root.versions_dir() / id;
  in.glossary = load_vanilla_glossary(version_jar_path(root.versions_dir(), id), root.assets_dir(),
                                      version_dir / (id + ".json"), in.lang, id);
  in.cache_file = answer_cache_path(in.l10n_dir, in.lang);
  return in;
}

namespace {

// Shared by the run and the estimate: both must build the same cache keys, or the estimate would
// count other hits than the run gets.
AnswerCacheContext cache_context(const RunInputs& in) {
  return AnswerCacheContext{in.lang, in.provider.model, in.glossary.tag, 1};
}

// The claim of one instance's run, released however the run ends.
class RunClaim {
 public:
  // id_ is declared before run_, so it is already filled when claim() reads it.
  explicit RunClaim(std::string id) : id_(std::move(id)), run_(data_root::prefill_runs().claim(id_)) {}
  // A refused claim holds null and releases nothing; otherwise a second start would end the claim
  // of the run it collided with.
  ~RunClaim() {
    if (run_) data_root::prefill_runs().release(id_, run_);
  }
  RunClaim(const RunClaim&) = delete;
  RunClaim& operator=(const RunClaim&) = delete;
  const std::shared_ptr<data_root::PrefillRun>& run() const { return run_; }

 private:
  std::string id_;
  std::shared_ptr<data_root::PrefillRun> run_;
};

// The batches of one phase as tasks; only the run's thread touches the tally. A finished task's
// thread is joined when its result is taken, so a long phase keeps only the running ones.
class PhaseTasks {
 public:
  // Workers use this object's mutex and queue, so they are joined before those members go.
  // Destroying a thread that is still joinable would also terminate the process.
  ~PhaseTasks() {
    for (auto& [_, t] : threads_) t.join();
  }
  void start(BatchContext context) {
    const std::size_t slot = next_slot_++;
    threads_.emplace(slot, std::thread([this, slot, context = std::move(context)] {
      Result<BatchOutcome> result = [&]() -> Result<BatchOutcome> {
        // An exception that leaves a thread function terminates the process, so it becomes a
        // failed batch with status 0.
        try {
          return run_prefill_batch(context);
        } catch (const std::exception& e) {
          return error::fail(v::L10nPrefillProvider{
              .provider = std::string(util::to_token(context.provider.provider)),
              .status = 0,
              .details = fmt::format("a translation batch did not finish: {}", e.what())});
        }
      }();
      std::lock_guard lock(mutex_);
      finished_.emplace_back(slot, std::move(result));
      cv_.notify_one();
    }));
  }
  // Includes threads whose result waits in finished_; they count against the limit until next()
  // takes them.
  std::size_t running() const { return threads_.size(); }
  // Hands out results in the order they finish, not the order they started. With nothing running
  // it would wait forever, so check running() first.
  Result<BatchOutcome> next() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return !finished_.empty(); });
    auto [slot, result] = std::move(finished_.front());
    finished_.pop_front();
    // Other workers can hand in their results while this one is joined.
    lock.unlock();
    auto it = threads_.find(slot);
    it->second.join();
    threads_.erase(it);
    // A structured binding is not moved on return by itself, hence the explicit move.
    return std::move(result);
  }

 private:
  std::map<std::size_t, std::thread> threads_;  // started and not yet taken
  std::size_t next_slot_ = 0;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::pair<std::size_t, Result<BatchOutcome>>> finished_;
};

// Finished batches between two saves inside a phase, failed ones included: with 20 batches, saves
// come after the 8th, the 16th and at the end of the phase.
constexpr std::size_t kSaveEvery = 8;

}  // namespace

Result<RunSummary> run_prefill(core::App& app, std::string instance_id, std::string lang,
                               std::optional<std::string> namespace_, const ProgressSink& progress) {
  const auto& root = app.data_root();
  if (auto ok = data_root::reject_if_root_unusable(root); !ok) return error::fail(std::move(ok.error()));
  if (process::games().is_running(instance_id)) return error::fail(v::InstanceBusy{});
  if (auto ok = validate_override_identifiers(namespace_.value_or(""), lang); !ok)
    return error::fail(std::move(ok.error()));
  const std::string code = normalize_lang_code(lang);
  // Held until the function returns, so it covers the saves and the pack rebuild, and each early
  // return below gives it back.
  RunClaim claim(instance_id);
  if (!claim.run()) return error::fail(v::L10nPrefillBusy{});
  if (auto ok = check_ai_consent(root); !ok) return error::fail(std::move(ok.error()));
  auto inputs = prefill_run_inputs(root, instance_id, code, namespace_);
  if (!inputs) return error::fail(std::move(inputs.error()));
  const auto tick = [&](std::uint32_t done, std::uint32_t total, std::string_view phase) {
    if (progress) progress(PrefillProgress{done, total, std::string(phase)});
  };

  tick(0, 0, "scanning");
  auto missing = scan_missing_units(inputs->instance_dir, inputs->l10n_dir, code, inputs->namespace_);
  if (!missing) return error::fail(std::move(missing.error()));
  auto batches = plan_prefill_batches(*missing, kBatchSize);
  std::uint32_t total = 0;
  // Counts units, not keys: one English text used by two keys of the same kind is one unit.
  for (const auto& b : batches) total = saturating_add(total, b.units.size());

  RunSummary summary;
  RunAccumulator acc;
  acc.cache_context = cache_context(*inputs);
  acc.cache = load_answer_cache(inputs->cache_file);
  // A namespace that could not be stored stays in acc.answers, so the next save tries it again.
  const auto save = [&] { return save_prefill_results(acc, inputs->l10n_dir, code, inputs->cache_file); };
  batches = apply_free_answers(acc, inputs->glossary.verbatim, std::move(batches));
  tick(acc.done, total, "free");
  // From here on errors go into the summary. This one skips the model phases but not the pack
  // rebuild.
  if (auto saved = save(); !saved) summary.failed = std::move(saved.error());

  const std::size_t limit =
      static_cast<std::size_t>(inputs->provider.provider == instances::AiProvider::Local ? kLocalSlots : kCloudSlots);
  // Names go first because their translations become fixed terms in the prompts of the later
  // phases.
  for (const KeyKind kind : {KeyKind::Name, KeyKind::Prose, KeyKind::Other}) {
    if (claim.run()->cancelled.load()) summary.cancelled = true;
    if (summary.failed || summary.cancelled) break;
    std::deque<PrefillBatch> queue;
    for (auto& b : batches)
      if (b.kind == kind) queue.push_back(std::move(b));
    if (queue.empty()) continue;
    std::optional<Error> phase_failure;
    std::size_t finished = 0;
    {
      PhaseTasks tasks;
      for (;;) {
        // Tops up to the limit. After a failure nothing new starts, but the batches already
        // running are still collected below.
        while (tasks.running() < limit && !phase_failure && !queue.empty()) {
          if (claim.run()->cancelled.load()) {
            summary.cancelled = true;
            break;
          }
          PrefillBatch batch = std::move(queue.front());
          queue.pop_front();
          BatchContext context{inputs->provider, code, kind, std::move(batch.units), {}, claim.run()};
          // The units were moved into the context, so the terms are picked from there and not from
          // batch.
          context.terms = batch_terms(acc.established_terms, inputs->glossary.terms, context.units);
          tasks.start(std::move(context));
        }
        // Nothing runs even after the top-up, so the queue is used up or the phase was stopped.
        if (tasks.running() == 0) break;
        auto result = tasks.next();
        if (result) merge_batch_outcome(acc, *result);
        else if (!phase_failure) phase_failure = std::move(result.error());
        if (++finished % kSaveEvery == 0)
          if (auto saved = save(); !saved && !phase_failure) phase_failure = std::move(saved.error());
        tick(acc.done, total, kind_label(kind));
        if (summary.cancelled) queue.clear();
      }
    }
    // Runs after a failure or a cancel too, so answers merged since the last periodic save are not
    // lost.
    if (auto saved = save(); !saved && !phase_failure) phase_failure = std::move(saved.error());
    if (phase_failure && !summary.failed) summary.failed = std::move(phase_failure);
    // Done once per phase, so the terms a batch sees do not depend on which of its neighbours
    // finished first.
    merge_established_terms(acc, kind);
  }

  tick(acc.written, acc.written, "applying");
  // A failed rebuild is reported in the summary beside the counts, because the translations are
  // already saved.
  if (auto applied = apply_translation_pack(root, instance_id, code)) {
    summary.pack_rebuilt = true;
    summary.pack_activated = *applied;
  } else {
    summary.pack_rebuild_error = applied.error().message();
    diag::write(fmt::format("[l10n] prefill: pack rebuild failed: {}", prefill_failure_summary(applied.error())));
  }
  summary.written = acc.written;
  summary.from_cache = acc.from_cache;
  summary.from_glossary = acc.from_glossary;
  summary.rejected = acc.rejected;
  summary.unusable_batches = acc.unusable_batches;
  summary.prompt_tokens = acc.prompt_tokens;
  summary.completion_tokens = acc.completion_tokens;
  summary.usage_known = acc.usage_known;
  return summary;
}

Result<PrefillEstimate> l10n_prefill_estimate(core::App& app, std::string instance_id, std::string lang,
                                              std::optional<std::string> namespace_) {
  const auto& root = app.data_root();
  if (auto ok = validate_override_identifiers(namespace_.value_or(""), lang); !ok)
    return error::fail(std::move(ok.error()));
  const std::string code = normalize_lang_code(lang);
  if (auto ok = check_ai_consent(root); !ok) return error::fail(std::move(ok.error()));
  auto inputs = prefill_run_inputs(root, instance_id, code, namespace_);
  if (!inputs) return error::fail(std::move(inputs.error()));
  auto missing = scan_missing_units(inputs->instance_dir, inputs->l10n_dir, code, inputs->namespace_);
  if (!missing) return error::fail(std::move(missing.error()));
  return estimate_prefill(*missing, load_answer_cache(inputs->cache_file), inputs->glossary.verbatim,
                          cache_context(*inputs), inputs->provider.provider);
}

Result<RunSummary> l10n_prefill_start(core::App& app, std::string instance_id, std::string lang,
                                      std::optional<std::string> namespace_, ipc::Channel<PrefillProgress> on_progress) {
  // Capturing the channel by reference holds because run_prefill calls the sink on this thread and
  // returns only when it is done.
  return run_prefill(app, std::move(instance_id), std::move(lang), std::move(namespace_),
                     [&](const PrefillProgress& p) { on_progress.send(p); });
}

}  // namespace quarnel::l10n::prefill
