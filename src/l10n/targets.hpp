/*
 * Declares the per-instance row that apply_targets returns, the state shown in it, and the tables
 * that give both their names and documentation for IPC. Enum and record describe themselves
 * through constexpr data next to their definitions, so a change to either must be made in its
 * table too. target_state and other_lang_applied are the two steps of apply_targets that can also
 * be called on their own.
 */
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/app.hpp"
#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "l10n/records.hpp"
#include "util/token_enum.hpp"

// Where else a language's translations could be applied, and the Overview's badge per instance.
namespace quarnel::l10n {

// A new enumerator also needs a row in the names table and a text in the docs table below.
enum class ApplyTargetState { Current, Outdated, NotApplied, NotApplicable };
inline constexpr util::EnumName<ApplyTargetState> apply_target_state_names[] = {
    {ApplyTargetState::Current, "current", "Current"},
    {ApplyTargetState::Outdated, "outdated", "Outdated"},
    {ApplyTargetState::NotApplied, "not_applied", "NotApplied"},
    {ApplyTargetState::NotApplicable, "not_applicable", "NotApplicable"},
};
// These texts carry no enumerator of their own, so they must stay in the same order as the names
// above.
inline constexpr std::string_view apply_target_state_docs[] = {
    " The pack is listed and byte-identical to a fresh build.",
    " A pack is there but no longer matches what the store would produce (also when the store\n"
    " now produces no pack).",
    " No pack, or a pack the game will not load.",
    " The game version cannot take a translation pack.",
};
// The parameter is unnamed and its value unused: its type alone selects the overload, as in the
// two functions after it.
constexpr std::span<const util::EnumName<ApplyTargetState>> enum_names(ApplyTargetState) {
  return apply_target_state_names;
}
constexpr std::span<const std::string_view> variant_docs(ApplyTargetState) { return apply_target_state_docs; }
constexpr ipc::TypeMeta type_meta(ApplyTargetState) {
  return {"quarnel_lib::l10n::targets", "ApplyTargetState",
          " The state of one instance's pack for the requested language."};
}
QUARNEL_TOKEN_ENUM_JSON(ApplyTargetState)

struct ApplyTarget {
  std::string instance_id;
  std::string name;
  bool covered = false;
  ApplyTargetState state = ApplyTargetState::NotApplied;
  // Empty when no other language's pack is found. The search takes the first match in directory
  // order, which is not sorted.
  std::optional<std::string> applied_other_lang;
  bool is_running = false;
  bool prefill_active = false;
  // Set for an Outdated or NotApplied row that is either covered or still holds a pack the store
  // no longer produces.
  bool candidate = false;
  // Falls to false while the game or a pre-fill runs, whereas candidate stays set, so the two
  // together tell "not now" from "not needed".
  bool actionable = false;
  friend bool operator==(const ApplyTarget&, const ApplyTarget&) = default;

  using R = ApplyTarget;
  // Camel case applies to the names given below, so instance_id becomes instanceId.
  static constexpr ipc::RecordSpec kSpec{.module_path = "quarnel_lib::l10n::targets",
                                         .name = "ApplyTarget",
                                         .documentation = " One instance's row of the apply-elsewhere offer.",
                                         .rename_all = ipc::Case::Camel};
  // A member added to the struct must be added here as well; the defaulted comparison picks it up
  // by itself, this list does not.
  static constexpr auto kFields = std::tuple(
      ipc::field("instance_id", &R::instance_id), ipc::field("name", &R::name),
      ipc::field("covered", &R::covered)
          .doc(" At least one mod of the instance has a namespace with overrides for the language."),
      ipc::field("state", &R::state),
      ipc::field("applied_other_lang", &R::applied_other_lang)
          .doc(" Another language's generated pack applied here; applying would replace it."),
      ipc::field("is_running", &R::is_running), ipc::field("prefill_active", &R::prefill_active),
      ipc::field("candidate", &R::candidate).doc(" An apply here is worth offering."),
      ipc::field("actionable", &R::actionable).doc(" `candidate`, and the game and no pre-fill run."));
};

// The row's state from what is on disk and what a fresh build would give.
ApplyTargetState target_state(bool pack_present, ApplyGate gate, bool expected_built, PackState pack_state,
                              bool bytes_equal);

// The code of another language's generated pack that options.txt names, or none.
std::optional<std::string> other_lang_applied(const std::filesystem::path& instance_dir, std::string_view code);

// Fails as a whole just for an unsafe language code. Instances whose folder or coverage cannot be
// had are left out of the result.
Result<std::vector<ApplyTarget>> apply_targets(const data_root::DataRoot& root, std::string_view lang);

}  // namespace quarnel::l10n
