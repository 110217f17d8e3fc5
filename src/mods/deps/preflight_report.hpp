/*
 * Defines the results of the dependency pre-flight as plain records, along with the compile-time
 * descriptions the ipc codec works from. A PreflightReport collects DepViolation rows, whose kind
 * decides which of their optional fields carry a value. EnableImpact and RemovalImpact answer what
 * happens when a set of mods is switched on or off: each pairs the other mods affected with an
 * order of SHA-1s. The records contain no checking logic, so the rules linking their fields have
 * to be kept by the code that fills them in.
 */
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "ipc/codec.hpp"
#include "ipc/codec.hpp"
#include "mods/catalogues/mod_version.hpp"
#include "mods/compat/pack_completion.hpp"
#include "mods/deps/range_description.hpp"
#include "mods/deps/range_family.hpp"
#include "util/token_enum.hpp"

// The offline dependency pre-flight and the enable and removal impacts built on it. Only
// ever written.
namespace quarnel::mods {

// What the loader would object to.
enum class ViolationKind {
  // Applies when no jar provides the id at all; if a disabled one does, the kind is
  // RequiredDisabled.
  MissingRequired,
  VersionOutOfRange,
  // Needs the dependency to be installed: an optional dependency that is absent is no violation.
  OptionalOutOfRange,
  IncompatibleInstalled,
  // Concerns the game or loader and not another mod, so dep_id then holds a platform id.
  PlatformMismatch,
  // Kept apart from MissingRequired because the remedy differs: a jar already present is switched
  // on and nothing has to be fetched.
  RequiredDisabled,
};

// Pairs each enumerator with its snake_case token and its own spelling. A new kind needs a row
// here and a text in violation_kind_docs.
inline constexpr util::EnumName<ViolationKind> violation_kind_names[] = {
    {ViolationKind::MissingRequired, "missing_required", "MissingRequired"},
    {ViolationKind::VersionOutOfRange, "version_out_of_range", "VersionOutOfRange"},
    {ViolationKind::OptionalOutOfRange, "optional_out_of_range", "OptionalOutOfRange"},
    {ViolationKind::IncompatibleInstalled, "incompatible_installed", "IncompatibleInstalled"},
    {ViolationKind::PlatformMismatch, "platform_mismatch", "PlatformMismatch"},
    {ViolationKind::RequiredDisabled, "required_disabled", "RequiredDisabled"},
};
// The texts are matched by position and name no enumerator, so they must stay in the order of the
// enum: a text inserted in the middle would shift the meaning of those after it.
inline constexpr std::string_view violation_kind_docs[] = {
    " A required dependency is absent from the installed set.",
    " A required dependency is present but its version does not satisfy the declared range.",
    " An optional dependency is installed but out of range; the loader aborts just as for a\n"
    " missing requirement.",
    " A mod declares itself incompatible with the installed version of another mod.",
    " The jar was built for a game or loader version this instance does not provide.",
    " A required dependency that no enabled mod provides but a disabled one does.",
};

// The argument's type selects the overload and its value is ignored, so one call returns the names
// of all kinds.
constexpr std::span<const util::EnumName<ViolationKind>> enum_names(ViolationKind) {
  return violation_kind_names;
}
constexpr std::span<const std::string_view> variant_docs(ViolationKind) {
  return violation_kind_docs;
}
constexpr ipc::TypeMeta type_meta(ViolationKind) {
  return {"quarnel_lib::mods::preflight", "ViolationKind", " What the loader would object to."};
}

QUARNEL_TOKEN_ENUM_JSON(ViolationKind)

}  // namespace quarnel::mods


namespace quarnel::mods {

// One record serves all kinds. For example, a mod that needs [1.0,2.5) of a library installed as
// 3.0 gives VersionOutOfRange, with installed_version "3.0", needed "[1.0,2.5)" and family Maven.
struct DepViolation {
  std::string dependent_sha1;
  std::string dependent_name;
  std::string dep_id;
  // The default is a real kind and not a neutral value, so code that builds a violation has to set
  // it.
  ViolationKind kind = ViolationKind::MissingRequired;
  std::optional<std::string> installed_version;
  std::string needed;  // verbatim; the UI shows needed_desc instead
  // Derived from needed, so the two must change together or the displayed range will differ from
  // the logged one.
  RangeDescription needed_desc;
  // Independent of provider_sha1: a provider can be present as a jar and still have no catalogue
  // project to link to.
  std::optional<DepProjectRef> provider_project;
  // Read it together with kind: usually this jar is already enabled, but for RequiredDisabled it
  // is the one to switch on.
  std::optional<std::string> provider_sha1;
  std::optional<std::string> provider_name;  // null exactly when provider_sha1 is
  // The text of a range does not fix its grammar, so whoever evaluates needed again has to use
  // this family. It is absent for the two kinds that are not about a version.
  std::optional<RangeFamily> family;

  friend bool operator==(const DepViolation&, const DepViolation&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::mods::preflight", "DepViolation",
      " One dependency violation, with enough context for an actionable row."};
  // Lists the members by hand, so a new one must be added here as well; the defaulted comparison
  // above includes it without help.
  static constexpr auto kFields = std::tuple(
      ipc::field("dependent_sha1", &DepViolation::dependent_sha1)
          .doc(" SHA-1 of the mod that declared the dependency."),
      ipc::field("dependent_name", &DepViolation::dependent_name)
          .doc(" Registry name of that mod."),
      ipc::field("dep_id", &DepViolation::dep_id)
          .doc(" The dependency's mod id as declared; for `platform_mismatch` the platform id."),
      ipc::field("kind", &DepViolation::kind),
      ipc::field("installed_version", &DepViolation::installed_version)
          .doc(" The version installed (for `platform_mismatch` the instance's own); null for\n"
               " `missing_required` and `required_disabled`."),
      ipc::field("needed", &DepViolation::needed)
          .doc(" The declared range verbatim, for remediation and logs; the UI shows "
               "`needed_desc`."),
      ipc::field("needed_desc", &DepViolation::needed_desc)
          .doc(" `needed` decomposed into displayable clauses."),
      ipc::field("provider_project", &DepViolation::provider_project)
          .doc(" Catalogue project of the provider, when it can be linked."),
      ipc::field("provider_sha1", &DepViolation::provider_sha1)
          .doc(" The enabled jar that provides `dep_id`; for `required_disabled` the disabled jar\n"
               " to switch back on."),
      ipc::field("provider_name", &DepViolation::provider_name)
          .doc(" Registry name of the row `provider_sha1` names.")
          .defaulted(),
      ipc::field("family", &DepViolation::family)
          .doc(" The grammar of `needed`; null for `missing_required` and `required_disabled`."));
};

// A clean result takes more than an empty violations list: unjudged must be empty too, because a
// jar that could not be read adds no rows.
struct PreflightReport {
  std::vector<DepViolation> violations;
  // While this shows files still to be fetched, a missing dependency may be among them, so the
  // violations are not final.
  std::optional<PackCompletion> pack_completion;
  // Holds SHA-1s and not names, so showing these mods to a user takes a lookup elsewhere.
  std::vector<std::string> unjudged;

  friend bool operator==(const PreflightReport&, const PreflightReport&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::mods::preflight", "PreflightReport",
      " The aggregated result of one offline dependency pre-flight."};
  static constexpr auto kFields = std::tuple(
      ipc::field("violations", &PreflightReport::violations)
          .doc(" Every detected violation; empty means no problem found."),
      ipc::field("pack_completion", &PreflightReport::pack_completion)
          .doc(" What a self-completing pack has yet to fetch; while files are outstanding the\n"
               " violations are advisory.")
          .defaulted(),
      ipc::field("unjudged", &PreflightReport::unjudged)
          .doc(" SHA-1s of enabled mods whose jar was missing or unreadable: no violations for\n"
               " them does not mean they have none.")
          .defaulted());
};

// A mod that loses something it needs when others leave the enabled set.
struct ImpactedMod {
  std::string sha1;
  std::string name;
  // These are names for display and need not be unique, so they cannot serve to find the leaving
  // mods again; RemovalImpact::order has the SHA-1s.
  std::vector<std::string> needs;

  friend bool operator==(const ImpactedMod&, const ImpactedMod&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::mods::preflight", "ImpactedMod",
      " A mod that loses something it needs when others leave the enabled set."};
  static constexpr auto kFields =
      std::tuple(ipc::field("sha1", &ImpactedMod::sha1), ipc::field("name", &ImpactedMod::name),
                 ipc::field("needs", &ImpactedMod::needs)
                     .doc(" Display names of the leaving mods that provided what it loses."));
};

// A disabled mod that must be switched on with the ones being enabled.
struct DisabledRequirement {
  std::string sha1;
  std::string name;

  friend bool operator==(const DisabledRequirement&, const DisabledRequirement&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::mods::preflight", "DisabledRequirement",
      " A disabled mod that must be switched on together with the ones being enabled."};
  static constexpr auto kFields = std::tuple(ipc::field("sha1", &DisabledRequirement::sha1),
                                             ipc::field("name", &DisabledRequirement::name));
};

// If target A needs the disabled B, and B needs the disabled C, requirements lists B and C but not
// A, while order holds the SHA-1s of all three.
struct EnableImpact {
  std::vector<DisabledRequirement> requirements;
  // Toggling only the targets means filtering this list, not sorting it again, so that the
  // relative order survives.
  std::vector<std::string> order;

  friend bool operator==(const EnableImpact&, const EnableImpact&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::mods::preflight", "EnableImpact",
      " What enabling a set of mods needs switched on with them."};
  static constexpr auto kFields = std::tuple(
      ipc::field("requirements", &EnableImpact::requirements)
          .doc(" The disabled mods the targets need, transitively, each once."),
      ipc::field("order", &EnableImpact::order)
          .doc(" The targets and the requirements as SHA-1s in one safe enable order; toggle\n"
               " all of them or only the targets, in this relative order."));
};

// Losses spread: if C is removed, B needs C and A needs B, then both B and A are dependents, and
// the needs of A name B and not C.
struct RemovalImpact {
  // Holds only the mods affected by the removal; the targets themselves appear in order alone.
  std::vector<ImpactedMod> dependents;
  // This is an order for disabling, so it must not be reused to switch the same mods back on;
  // EnableImpact carries its own.
  std::vector<std::string> order;

  friend bool operator==(const RemovalImpact&, const RemovalImpact&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::preflight", "RemovalImpact",
                                         " What removing or disabling a set of mods breaks."};
  static constexpr auto kFields = std::tuple(
      ipc::field("dependents", &RemovalImpact::dependents)
          .doc(" Enabled mods that gain a violation, to a fixed point; empty means nothing the\n"
               " pre-flight can read loses anything it needs."),
      ipc::field("order", &RemovalImpact::order)
          .doc(" The targets and the dependents as SHA-1s in one safe disable order; toggle all\n"
               " of them or only the targets, in this relative order."));
};

}  // namespace quarnel::mods
