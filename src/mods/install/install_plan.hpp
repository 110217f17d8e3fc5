/*
 * Plain records that carry dependency choices and install results to the front end as JSON.
 * ResolvedDeps holds the direct dependencies of one build, InstallPlan widens that to whole
 * required closures for the dialog, and InstallSummary tells what was installed.
 * InstallMissingOutcome wraps a summary or a search to open instead, and OrphanRef names mods left
 * over after a removal. The structs hold no logic beyond comparison; their static specs and field
 * lists describe them to the ipc layer.
 */
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "instances/journal/task_detail.hpp"
#include "ipc/codec.hpp"
#include "ipc/codec.hpp"
#include "mods/catalogues/mod_version.hpp"
#include "util/token_enum.hpp"

// What dependency resolution and installs report to the front end. Only ever written.
namespace quarnel::mods {

// Why the resolver chose a build, so the front end can tell an author's pin from an automatic
// "newest compatible" pick.
enum class SelectionReason { PinHonored, FellBackFromPin, RangeConstrained, NewestNoPin };

// A new enumerator needs a row here and a text at the same position in selection_reason_docs.
inline constexpr util::EnumName<SelectionReason> selection_reason_names[] = {
    {SelectionReason::PinHonored, "pin_honored", "PinHonored"},
    {SelectionReason::FellBackFromPin, "fell_back_from_pin", "FellBackFromPin"},
    {SelectionReason::RangeConstrained, "range_constrained", "RangeConstrained"},
    {SelectionReason::NewestNoPin, "newest_no_pin", "NewestNoPin"},
};
// Nothing but position ties a text to its enumerator, so the order must stay that of
// selection_reason_names.
inline constexpr std::string_view selection_reason_docs[] = {
    " The declaration pins one build and it is offered for this game version and loader.",
    " A build was pinned but is not compatible here, so another compatible build was taken.",
    " No pin; a declared range pushed the pick below the newest compatible build.",
    " No pin, and no range narrowed the choice: the newest compatible build.",
};

// The argument's value is ignored; its type alone picks the overload. That lets each enum in the
// namespace, such as ProgressPhase, have an enum_names of its own.
constexpr std::span<const util::EnumName<SelectionReason>> enum_names(SelectionReason) {
  return selection_reason_names;
}
constexpr std::span<const std::string_view> variant_docs(SelectionReason) {
  return selection_reason_docs;
}
constexpr ipc::TypeMeta type_meta(SelectionReason) {
  return {"quarnel_lib::mods::platform", "SelectionReason",
          " Why the resolver chose a specific build for a dependency, so the front end can\n"
          " tell an author-recommended pin from a \"newest compatible\" automatic pick."};
}

QUARNEL_TOKEN_ENUM_JSON(SelectionReason)

}  // namespace quarnel::mods


namespace quarnel::mods {

// A chosen build without the declaration that led to it; ResolvedDep keeps both.
struct PlannedDep {
  ModVersion version;
  // The default is the plain automatic pick, so a record filled in without a reason never claims
  // an author's pin.
  SelectionReason selection_reason = SelectionReason::NewestNoPin;

  // Compares member by member, so a new member is included without a change here, unlike in
  // kFields.
  friend bool operator==(const PlannedDep&, const PlannedDep&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::mods::platform", "PlannedDep",
      " A dependency the launcher plans to install, with why that build was chosen."};
  // A member missing from this list is not described to the ipc layer. The string is the outward
  // name and may differ from the member's, as with requires_ below.
  static constexpr auto kFields = std::tuple(
      ipc::field("version", &PlannedDep::version).doc(" The build chosen for the dependency."),
      ipc::field("selection_reason", &PlannedDep::selection_reason)
          .doc(" Why that build was chosen."));
};

struct OptionalDep {
  ModVersion version;
  // Flat, not nested: deeper dependencies stand in the same list as the direct ones.
  std::vector<PlannedDep> requires_;  // "requires" is a keyword

  friend bool operator==(const OptionalDep&, const OptionalDep&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::mods::platform", "OptionalDep",
      " A direct optional dependency of the primary with its own transitive required closure,\n"
      " so the dialog can reveal the sub-dependencies as soon as the user opts in."};
  static constexpr auto kFields = std::tuple(
      ipc::field("version", &OptionalDep::version)
          .doc(" The build chosen for the optional dependency."),
      ipc::field("requires", &OptionalDep::requires_)
          .doc(" Its own required closure, without the primary's required dependencies,\n"
               " projects already installed and loader projects."));
};

// Say the primary requires B, B requires C, and D is optional and requires B and E. Then
// `required` holds B and C, and `optional` holds D with only E in its requires_, because B comes
// with the primary anyway. If C is already installed, it appears in no list.
struct InstallPlan {
  std::vector<PlannedDep> required;
  std::vector<OptionalDep> optional;
  // References instead of versions from here on: no build is offered for the projects in these
  // three lists.
  std::vector<DepProjectRef> incompatible;
  // A plan can therefore be incomplete and still be shown; whoever installs from it should not
  // take `required` as everything the primary needs.
  std::vector<DepProjectRef> unresolvable;
  std::vector<DepProjectRef> loader_requirements;

  friend bool operator==(const InstallPlan&, const InstallPlan&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::mods::platform", "InstallPlan",
      " The full plan the dependency dialog renders for one primary build. Projects already\n"
      " installed in the instance are pruned from every list."};
  static constexpr auto kFields = std::tuple(
      ipc::field("required", &InstallPlan::required)
          .doc(" The primary's transitive required closure; always installed with it."),
      ipc::field("optional", &InstallPlan::optional)
          .doc(" Each direct optional dependency with its required sub-closure; installed only\n"
               " when chosen."),
      ipc::field("incompatible", &InstallPlan::incompatible)
          .doc(" Projects the primary itself declares incompatible; for display."),
      ipc::field("unresolvable", &InstallPlan::unresolvable)
          .doc(" The primary's required dependencies without a compatible build; for display."),
      ipc::field("loader_requirements", &InstallPlan::loader_requirements)
          .doc(" Loader projects; informational, never installed."));
};

struct ResolvedDep {
  // Kept beside the version because the declaration and the chosen build can disagree, as with
  // FellBackFromPin.
  DepProjectRef project_ref;
  ModVersion version;
  SelectionReason selection_reason = SelectionReason::NewestNoPin;

  friend bool operator==(const ResolvedDep&, const ResolvedDep&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::mods::platform", "ResolvedDep",
      " One direct dependency of a catalogue build, with the build chosen for it."};
  static constexpr auto kFields =
      std::tuple(ipc::field("project_ref", &ResolvedDep::project_ref)
                     .doc(" The dependency as the build declares it."),
                 ipc::field("version", &ResolvedDep::version)
                     .doc(" The build chosen for the requested game version and loader."),
                 ipc::field("selection_reason", &ResolvedDep::selection_reason)
                     .doc(" Why that build was chosen."));
};

// An optional dependency without a compatible build, and an embedded one, are listed nowhere.
struct ResolvedDeps {
  // Direct dependencies only; following them further is what turns this into an InstallPlan.
  std::vector<ResolvedDep> required;
  std::vector<ResolvedDep> optional;
  std::vector<DepProjectRef> incompatible;
  // Only required ones land here, so an optional dependency that finds no build leaves no trace in
  // the result.
  std::vector<DepProjectRef> unresolvable;

  friend bool operator==(const ResolvedDeps&, const ResolvedDeps&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::mods::platform", "ResolvedDeps",
      " The direct dependencies of one catalogue build, resolved for one game version and\n"
      " loader."};
  static constexpr auto kFields =
      std::tuple(ipc::field("required", &ResolvedDeps::required)
                     .doc(" Each required dependency with its build."),
                 ipc::field("optional", &ResolvedDeps::optional)
                     .doc(" Each optional dependency for which a compatible build was found."),
                 ipc::field("incompatible", &ResolvedDeps::incompatible)
                     .doc(" Each dependency the build declares incompatible, as declared."),
                 ipc::field("unresolvable", &ResolvedDeps::unresolvable)
                     .doc(" Each required dependency without a compatible build."));
};

// The install commands take no progress channel, so the per-file report travels here.
struct InstallSummary {
  // Kept apart from the dependencies, so the notice can name the mod the user asked for.
  std::string primary_name;
  std::vector<std::string> installed_dependencies;
  // The primary has a row here but no entry in installed_dependencies. With dependencies B and C,
  // primary A and chosen optional D, all new, the rows run B, C, A, D, while the names cover only
  // B, C and D.
  std::vector<instances::TaskDetail> details;

  friend bool operator==(const InstallSummary&, const InstallSummary&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::mods::platform", "InstallSummary",
      " What an install command did, for the front end's per-mod notice."};
  static constexpr auto kFields = std::tuple(
      ipc::field("primary_name", &InstallSummary::primary_name)
          .doc(" Display name of the mod the command installed."),
      ipc::field("installed_dependencies", &InstallSummary::installed_dependencies)
          .doc(" Display names of the dependencies newly installed with it, the primary excluded."),
      ipc::field("details", &InstallSummary::details)
          .doc(" One row per installed jar in placement order: dependencies, the primary, then\n"
               " the chosen optional dependencies."));
};

// The result of the one-click "install the missing required dependency" action.
struct InstallMissingOutcome {
  // Each alternative brings its own tag, name and fields, so adding one means a new struct with
  // all three and an entry in Value.
  struct Installed {
    static constexpr const char* tag = "installed";
    static constexpr const char* name = "Installed";
    std::string display_name;  // equals summary.primary_name
    InstallSummary summary;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      // Sent as "name"; the member is called display_name because the static `name` above already
      // takes that identifier.
      f("name", self.display_name);
      f("summary", self.summary);
    }
    friend bool operator==(const Installed&, const Installed&) = default;
  };
  // Not resolved with confidence: the front end opens a search for the bare mod id.
  struct OpenSearch {
    static constexpr const char* tag = "open_search";
    static constexpr const char* name = "OpenSearch";
    // The bare mod id, for the user to search with; no build or project has been settled at this
    // point.
    std::string query;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      // Self is deduced, so the same function serves const and mutable objects.
      f("query", self.query);
    }
    friend bool operator==(const OpenSearch&, const OpenSearch&) = default;
  };

  using Value = std::variant<Installed, OpenSearch>;
  // Default construction holds an Installed with empty strings, because it is the first
  // alternative; set the value explicitly, or an unfilled outcome reads as a success.
  Value value;
  friend bool operator==(const InstallMissingOutcome&, const InstallMissingOutcome&) = default;

  // "kind" is the key that tells the alternatives apart, with their tag as its value: a search for
  // examplemod has the kind "open_search" and the query "examplemod".
  static constexpr ipc::TaggedSpec kSpec{
      "quarnel_lib::mods::platform", "InstallMissingOutcome", "kind",
      " The result of the one-click \"install the missing required dependency\" action."};
};

// A mod nothing would require any more once some mods are removed.
struct OrphanRef {
  // Identifies the jar for a follow-up removal, as remove_installed_jar takes this digest; names
  // need not be unique.
  std::string sha1;
  std::string name;
  std::string project_id;

  friend bool operator==(const OrphanRef&, const OrphanRef&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::mods::platform", "OrphanRef",
      " A mod that would no longer be required by anything after a removal."};
  static constexpr auto kFields = std::tuple(
      ipc::field("sha1", &OrphanRef::sha1).doc(" SHA-1 of the installed jar; its registry key."),
      ipc::field("name", &OrphanRef::name).doc(" Display name."),
      ipc::field("project_id", &OrphanRef::project_id).doc(" Catalogue project id."));
};

}  // namespace quarnel::mods
