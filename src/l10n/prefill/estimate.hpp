/*
 * Holds the tally a pre-fill run is judged by before it starts, with the description the IPC codec
 * uses to send it. `estimate_prefill` fills the plain members, while `kSpec` and `kFields`
 * describe the record and its members for the wire. A member added to the struct needs its own
 * entry in `kFields`.
 */
#pragma once

#include <cstdint>
#include <tuple>

#include "instances/settings/settings.hpp"
#include "ipc/codec.hpp"

namespace quarnel::l10n::prefill {

using instances::AiProvider;

// What a translation pre-fill run would do. Its keys are camelCase on the wire.
struct PrefillEstimate {
  // Counts keys, while the next three count distinct strings of one kind: a string under five keys
  // adds 5 here and 1 to one of those.
  std::uint32_t missing = 0;
  std::uint32_t from_cache = 0;
  std::uint32_t from_glossary = 0;
  std::uint32_t to_translate = 0;
  std::uint32_t estimated_tokens = 0;
  AiProvider provider = AiProvider::Anthropic;
  bool billable = false;

  bool operator==(const PrefillEstimate&) const = default;

  using E = PrefillEstimate;
  static constexpr ipc::RecordSpec kSpec{
      .module_path = "quarnel_lib::instances::schema",
      .name = "PrefillEstimate",
      .documentation = " What a pre-fill run would do, before committing to it.",
      .rename_all = ipc::Case::Camel};
  // Names are given in snake_case and `kSpec` asks for camel case, so `from_cache` travels as
  // `fromCache`.
  static constexpr auto kFields = std::tuple(
      ipc::field("missing", &E::missing).doc(" Keys without a translation."),
      ipc::field("from_cache", &E::from_cache)
          .doc(" Distinct units a previous run's cache already answers."),
      ipc::field("from_glossary", &E::from_glossary)
          .doc(" Distinct units vanilla Minecraft already translates verbatim."),
      ipc::field("to_translate", &E::to_translate)
          .doc(" Distinct units that must reach the model; never more than `missing`."),
      ipc::field("estimated_tokens", &E::estimated_tokens)
          .doc(" Approximate tokens of source text in those calls: a floor, not a bill."),
      ipc::field("provider", &E::provider),
      ipc::field("billable", &E::billable)
          .doc(" The run spends the user's provider credit; a local model is free."));
};

}  // namespace quarnel::l10n::prefill
