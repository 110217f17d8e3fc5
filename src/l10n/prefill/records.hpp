/*
 * Defines the two records a pre-fill run hands to the page: a repeated progress tick and one
 * closing summary. Each holds plain data plus two compile-time descriptions, one for the record as
 * a whole and one listing its fields with their documentation. A member therefore has to be added
 * in two places, as a variable and as an entry in the field list.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "ipc/error_codec.hpp"
#include "ipc/record.hpp"

// What a running pre-fill sends to the page and what it answers when it ends.
namespace quarnel::l10n::prefill {

// Counts distinct strings, not keys, so a text shared by several keys is one step. The phase is
// free text here; the type does not restrict it to the documented names.
struct PrefillProgress {
  std::uint32_t done = 0;
  std::uint32_t total = 0;
  std::string phase;

  bool operator==(const PrefillProgress&) const = default;

  using E = PrefillProgress;
  // The camelCase rule changes nothing for these single-word names, but would apply to a longer
  // one added later.
  static constexpr ipc::RecordSpec kSpec{.module_path = "quarnel_lib::l10n::prefill",
                                         .name = "PrefillProgress",
                                         .documentation = " Progress tick.",
                                         .rename_all = ipc::Case::Camel};
  // The name and the member pointer are written separately, so renaming a member does not change
  // the name given here.
  static constexpr auto kFields = std::tuple(
      ipc::field("done", &E::done).doc(" Distinct strings settled so far."),
      ipc::field("total", &E::total).doc(" Distinct strings the run planned."),
      ipc::field("phase", &E::phase)
          .doc(" \"scanning\", \"free\", \"name\", \"prose\", \"other\" or \"applying\", in that order."));
};

// Describes partial runs as well as complete ones: the counters keep what was done even when
// cancelled or failed is set. Counts are in different units, since written counts keys while the
// cache, glossary and rejected figures count distinct units.
struct RunSummary {
  std::uint32_t written = 0;
  std::uint32_t from_cache = 0;
  std::uint32_t from_glossary = 0;
  std::uint32_t rejected = 0;
  std::uint32_t unusable_batches = 0;
  bool cancelled = false;
  std::uint32_t prompt_tokens = 0;
  std::uint32_t completion_tokens = 0;
  // Starts true and becomes false once an answer comes without usage, because the token sums are
  // then too low to show.
  bool usage_known = true;
  bool pack_rebuilt = false;
  bool pack_activated = false;
  // Kept apart from failed, so translations can be reported as saved even though building the pack
  // from them went wrong.
  std::optional<std::string> pack_rebuild_error;
  // Holds the full error rather than a text, unlike the rebuild failure above.
  std::optional<Error> failed;

  using E = RunSummary;
  static constexpr ipc::RecordSpec kSpec{.module_path = "quarnel_lib::l10n::prefill",
                                         .name = "RunSummary",
                                         .documentation = " What a finished run did.",
                                         .rename_all = ipc::Case::Camel};
  // With the camelCase rule, from_cache reaches the page as fromCache, so renaming a field here
  // changes what the page has to read.
  static constexpr auto kFields = std::tuple(
      ipc::field("written", &E::written).doc(" Keys written: what the coverage report moves by."),
      ipc::field("from_cache", &E::from_cache).doc(" Distinct units answered from a previous run's answer cache."),
      ipc::field("from_glossary", &E::from_glossary)
          .doc(" Distinct units vanilla Minecraft already translated verbatim."),
      ipc::field("rejected", &E::rejected)
          .doc(" Distinct units the checks refused twice; the mod's English still shows."),
      ipc::field("unusable_batches", &E::unusable_batches)
          .doc(" Batches whose answer could not be read at all; their strings were not written."),
      ipc::field("cancelled", &E::cancelled).doc(" The run ended early because it was asked to."),
      ipc::field("prompt_tokens", &E::prompt_tokens).doc(" Prompt tokens the provider reported, summed."),
      ipc::field("completion_tokens", &E::completion_tokens).doc(" Completion tokens, likewise."),
      ipc::field("usage_known", &E::usage_known)
          .doc(" False when an answer reported no usage: then no token figures are shown."),
      ipc::field("pack_rebuilt", &E::pack_rebuilt).doc(" The translation pack was rebuilt after the run."),
      ipc::field("pack_activated", &E::pack_activated).doc(" The rebuilt pack is switched on in `options.txt`."),
      ipc::field("pack_rebuild_error", &E::pack_rebuild_error).doc(" How the rebuild failed; null when it did not."),
      ipc::field("failed", &E::failed)
          .doc(" The error that stopped the run early; null when it finished (a cancelled run too)."));
};

}  // namespace quarnel::l10n::prefill
