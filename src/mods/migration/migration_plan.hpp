/*
 * Defines the rows of a migration plan, the reasons some of them carry, and the progress ticks
 * sent while planning. The types hold data and compare by value; the constants beside the members
 * tell the ipc layer their names, field keys and descriptions. Rows about installed mods are
 * identified by the jar's SHA-1, while a new dependency, having no jar yet, goes by source and
 * project. A member added to a record must also be added to its field list, since equality picks
 * it up by itself but the field list doesn't.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "ipc/codec.hpp"
#include "model/mod_source.hpp"
#include "mods/catalogues/mod_version.hpp"
#include "mods/installed/mod_compat.hpp"
#include "util/token_enum.hpp"

// A game-version migration plan as the migration dialog receives it. Only ever written; every
// enabled mod lands in exactly one of the five row lists.
namespace quarnel::mods {

// Carries no target and no reason, because nothing is to be done or explained for such a mod.
struct FitsRow {
  std::string sha1;
  std::string name;

  friend bool operator==(const FitsRow&, const FitsRow&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::mods::migration", "FitsRow",
      " An installed mod whose jar already fits; nothing to do."};
  static constexpr auto kFields =
      std::tuple(ipc::field("sha1", &FitsRow::sha1), ipc::field("name", &FitsRow::name));
};

// The SHA-1 and the target are the pair a replace selection sends back; the other members tell the
// user which project the build comes from.
struct ReplaceableRow {
  std::string sha1;
  std::string name;
  // A default-built row reads as Modrinth, so code filling in a row for another source has to set
  // this.
  ModSource source = ModSource::Modrinth;
  std::string project_id;
  // The whole build and not just its id, so a selection can hand it back and the apply installs
  // the one that was shown.
  ModVersion target;

  friend bool operator==(const ReplaceableRow&, const ReplaceableRow&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::mods::migration", "ReplaceableRow",
      " A violated mod with a build listed for the instance's platform; `target` is what an\n"
      " apply would install in place of the jar `sha1`."};
  static constexpr auto kFields = std::tuple(ipc::field("sha1", &ReplaceableRow::sha1),
                                             ipc::field("name", &ReplaceableRow::name),
                                             ipc::field("source", &ReplaceableRow::source),
                                             ipc::field("project_id", &ReplaceableRow::project_id),
                                             ipc::field("target", &ReplaceableRow::target));
};

// Stands for a project, not an installed mod, so it has no SHA-1 of its own and lies outside the
// five lists that sort the enabled mods.
struct NewDependencyRow {
  ModSource source = ModSource::Modrinth;
  std::string project_id;
  ModVersion target;
  // Names and not SHA-1s, so they are fit for display but not for finding a row again.
  std::vector<std::string> needed_by;  // no repeats, never empty

  friend bool operator==(const NewDependencyRow&, const NewDependencyRow&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::mods::migration", "NewDependencyRow",
      " A project a chosen replacement requires and the instance has no jar of today, so every\n"
      " jar an apply would touch is visible before the user accepts anything."};
  static constexpr auto kFields = std::tuple(
      ipc::field("source", &NewDependencyRow::source),
      ipc::field("project_id", &NewDependencyRow::project_id),
      ipc::field("target", &NewDependencyRow::target),
      ipc::field("needed_by", &NewDependencyRow::needed_by)
          .doc(" Display names of the replaceable rows whose target requires this project."));
};

// Why a violated mod has no replacement plan. A failed query never reads as "no build".
struct StrandedReason {
  // The four plain reasons carry no data. Their two strings are the tag and the type name that
  // LoaderTooOld below spells out as members.
  struct NoBuildForTarget : ipc::UnitValue<"no_build_for_target", "NoBuildForTarget"> {};
  struct NoProjectToAsk : ipc::UnitValue<"no_project_to_ask", "NoProjectToAsk"> {};
  struct PackOrigin : ipc::UnitValue<"pack_origin", "PackOrigin"> {};
  struct QueryFailed : ipc::UnitValue<"query_failed", "QueryFailed"> {};
  // Violated on the loader axis while the platform's build is the jar already installed: the
  // jar was built for another game version, and no loader update fixes that.
  struct LoaderTooOld {
    // Written under the key kind, which is how a reader tells the reasons apart, so changing it
    // changes the format the dialog reads.
    static constexpr const char* tag = "loader_too_old";
    static constexpr const char* name = "LoaderTooOld";
    std::optional<std::string> built_for_mc;  // the declared range verbatim, for the message only
    // A template on Self, so one list of fields serves const and mutable objects alike.
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("built_for_mc", self.built_for_mc);
    }
    friend bool operator==(const LoaderTooOld&, const LoaderTooOld&) = default;
  };

  using Value =
      std::variant<NoBuildForTarget, NoProjectToAsk, PackOrigin, QueryFailed, LoaderTooOld>;
  // A default-built reason holds the variant's first alternative, NoBuildForTarget. Code that
  // makes a row must set the true reason, and reordering the alternatives would change that
  // default.
  Value value;
  friend bool operator==(const StrandedReason&, const StrandedReason&) = default;

  // With this key a failed query is written as kind query_failed and nothing else, while
  // loader_too_old has built_for_mc beside its kind.
  static constexpr ipc::TaggedSpec kSpec{"quarnel_lib::mods::migration", "StrandedReason", "kind",
                                         " Why a violated mod has no replacement plan."};
};

// An apply needs just the SHA-1 from this row, sent back with the choice to disable, remove or
// keep the mod. The reason is there to help the user choose.
struct StrandedRow {
  std::string sha1;
  std::string name;
  StrandedReason reason;

  friend bool operator==(const StrandedRow&, const StrandedRow&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::migration", "StrandedRow",
                                         " A violated mod with no replacement plan, and why."};
  static constexpr auto kFields =
      std::tuple(ipc::field("sha1", &StrandedRow::sha1), ipc::field("name", &StrandedRow::name),
                 ipc::field("reason", &StrandedRow::reason));
};

// Has the same members as FitsRow but is a type of its own, so a mod without a listed build can't
// slip into the list of those that fit.
struct NoPlatformBuildRow {
  std::string sha1;
  std::string name;

  friend bool operator==(const NoPlatformBuildRow&, const NoPlatformBuildRow&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::mods::migration", "NoPlatformBuildRow",
      " The mod's page lists no build for the platform and the jar makes no bounded statement.\n"
      " Probable, never proven, so not stranded."};
  static constexpr auto kFields = std::tuple(ipc::field("sha1", &NoPlatformBuildRow::sha1),
                                             ipc::field("name", &NoPlatformBuildRow::name));
};

struct UnjudgedRow {
  std::string sha1;
  std::string name;
  // The default is itself a reason for not judging, so a row left unfilled still doesn't claim
  // that a check passed.
  UnjudgedReason reason = UnjudgedReason::Unreadable;

  friend bool operator==(const UnjudgedRow&, const UnjudgedRow&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::mods::migration", "UnjudgedRow",
      " A mod that could not be judged either way, with the true reason; kept apart from\n"
      " `fits` so a check that did not run never reads as one that passed."};
  static constexpr auto kFields =
      std::tuple(ipc::field("sha1", &UnjudgedRow::sha1), ipc::field("name", &UnjudgedRow::name),
                 ipc::field("reason", &UnjudgedRow::reason));
};

// Five of the six lists split up the enabled mods, so their sizes add up to the number of those
// mods. With ten enabled mods they sum to ten, however many projects new_dependencies holds.
struct McMigrationPlan {
  std::vector<FitsRow> fits;
  std::vector<ReplaceableRow> replaceable;
  std::vector<NewDependencyRow> new_dependencies;
  std::vector<StrandedRow> stranded;
  std::vector<NoPlatformBuildRow> no_platform_build;
  std::vector<UnjudgedRow> unjudged;

  friend bool operator==(const McMigrationPlan&, const McMigrationPlan&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::mods::migration", "McMigrationPlan",
      " Every enabled mod of the instance sorted into exactly one row kind, plus the projects\n"
      " the replacements would newly pull in."};
  // These keys are what the dialog reads, so renaming one is a change for both sides.
  static constexpr auto kFields =
      std::tuple(ipc::field("fits", &McMigrationPlan::fits),
                 ipc::field("replaceable", &McMigrationPlan::replaceable),
                 ipc::field("new_dependencies", &McMigrationPlan::new_dependencies),
                 ipc::field("stranded", &McMigrationPlan::stranded),
                 ipc::field("no_platform_build", &McMigrationPlan::no_platform_build),
                 ipc::field("unjudged", &McMigrationPlan::unjudged));
};

// Which part of planning is running; drives the dialog's loading label.
enum class MigrationPlanPhase { CheckingInstalled, FindingReplacements, ResolvingDependencies };

// Each phase needs a row here, giving its token and its name. One added to the enum alone would
// compile but have no token to be written with.
inline constexpr util::EnumName<MigrationPlanPhase> migration_plan_phase_names[] = {
    {MigrationPlanPhase::CheckingInstalled, "checking_installed", "CheckingInstalled"},
    {MigrationPlanPhase::FindingReplacements, "finding_replacements", "FindingReplacements"},
    {MigrationPlanPhase::ResolvingDependencies, "resolving_dependencies", "ResolvingDependencies"},
};

// The parameter is unnamed because its type alone picks this overload; its value is never read.
constexpr std::span<const util::EnumName<MigrationPlanPhase>> enum_names(MigrationPlanPhase) {
  return migration_plan_phase_names;
}
// Chosen by type in the same way, and gives the enum the namespace, name and description that
// records keep in kSpec.
constexpr ipc::TypeMeta type_meta(MigrationPlanPhase) {
  return {"quarnel_lib::mods::migration", "MigrationPlanPhase",
          " Which part of migration planning is running."};
}

QUARNEL_TOKEN_ENUM_JSON(MigrationPlanPhase)

}  // namespace quarnel::mods


namespace quarnel::mods {

// One tick on the planning command's progress channel; a phase with work opens with done 0.
struct MigrationPlanProgress {
  MigrationPlanPhase phase = MigrationPlanPhase::CheckingInstalled;
  // Counts within the current phase and not over the whole plan, so it starts again when the phase
  // changes: 12 of 12 checked may be followed by 0 of 3 replacements.
  std::uint32_t done = 0;
  // Zero until it is set, so a reader that turns done and total into a fraction must check for
  // that first.
  std::uint32_t total = 0;

  friend bool operator==(const MigrationPlanProgress&, const MigrationPlanProgress&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::migration", "MigrationPlanProgress",
                                         " One progress tick of migration planning."};
  static constexpr auto kFields = std::tuple(
      ipc::field("phase", &MigrationPlanProgress::phase),
      ipc::field("done", &MigrationPlanProgress::done).doc(" Units of the phase finished so far."),
      ipc::field("total", &MigrationPlanProgress::total).doc(" Units of the phase in all."));
};

}  // namespace quarnel::mods
