/*
 * Defines the values a launcher import reports and the plan it builds from a ForeignInstance.
 * ImportProgress is a variant of phases, while DiscoverResult and RorodozuImportOutcome are plain
 * records; these three carry their own ipc descriptions, which tie outside names to members.
 * NewInstancePlan has no such description: plan_new_instance fills it from the foreign instance,
 * the selected categories and the caller's heap limits.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "instances/content/content_survey.hpp"
#include "instances/foreign_instance.hpp"
#include "instances/instance_file.hpp"
#include "instances/instance_summary.hpp"
#include "ipc/codec.hpp"

// What the launcher import sends and takes beside ForeignInstance: progress, the discovery
// sweep's answer, the outcome, and the plan of the instance an import creates.
namespace quarnel::launcher_import {

// The instance store's records, which every reader and the run speak in.
using instances::category_rel_path;
using instances::ContentCategory;
using instances::ForeignInstance;
using instances::ForeignRorodozu;
using instances::InstanceWithStatus;
using instances::LoaderKind;
// "Mods", "ResourcePacks", ...: how the launcher log names a category.
std::string_view category_log_name(ContentCategory category);

// Holds exactly one phase at a time. Each alternative carries its own tag and name, and kSpec
// gives "phase" as the key that goes with the tag. A new phase needs both its struct and an entry
// in Value.
struct ImportProgress {
  struct CreatingInstance {
    static constexpr const char* tag = "creating_instance";
    static constexpr const char* name = "CreatingInstance";
    std::string instance_name;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      // The outside key is "name", not the member's name; renaming the member leaves the format
      // alone, while changing this string alters it.
      f("name", self.instance_name);
    }
    friend bool operator==(const CreatingInstance&, const CreatingInstance&) = default;
  };
  struct Copying {
    static constexpr const char* tag = "copying";
    static constexpr const char* name = "Copying";
    ContentCategory category = ContentCategory::Mods;
    std::uint32_t current = 0;
    std::uint32_t total = 0;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("category", self.category);
      f("current", self.current);
      f("total", self.total);
    }
    friend bool operator==(const Copying&, const Copying&) = default;
  };
  // A phase without data of its own, so the tag and name given to UnitValue are all it states.
  struct RecoveringIdentities : ipc::UnitValue<"recovering_identities", "RecoveringIdentities"> {};
  struct Done : ipc::UnitValue<"done", "Done"> {};

  using Value = std::variant<CreatingInstance, Copying, RecoveringIdentities, Done>;
  Value value;
  static constexpr ipc::TaggedSpec kSpec{"quarnel_lib::instances::import", "ImportProgress",
                                         "phase", " Progress of a launcher import."};
  friend bool operator==(const ImportProgress&, const ImportProgress&) = default;
};
QUARNEL_TAGGED_JSON(ImportProgress)

struct DiscoverResult {
  // Kept apart from empty_launchers, so a launcher that was found but holds nothing can still be
  // told from one that was not found.
  std::vector<ForeignInstance> instances;
  std::vector<ForeignRorodozu> empty_launchers;

  bool operator==(const DiscoverResult&) const = default;
  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::instances::import", "DiscoverResult",
      " Instances of other launchers found on this machine, and launchers found holding none."};
  // Pairs each outside name with a pointer to its member. The strings are the format, so a renamed
  // member can keep its old key here.
  static constexpr auto kFields =
      std::tuple(ipc::field("instances", &DiscoverResult::instances),
                 ipc::field("empty_launchers", &DiscoverResult::empty_launchers));
};

struct RorodozuImportOutcome {
  InstanceWithStatus instance;
  // A count, not a list: 0 means that no mod stayed unidentified.
  std::uint32_t untracked_mods = 0;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::instances::import", "RorodozuImportOutcome",
                                         " The imported instance and how many of its mods stayed "
                                         "unidentified."};
  static constexpr auto kFields =
      std::tuple(ipc::field("instance", &RorodozuImportOutcome::instance),
                 ipc::field("untracked_mods", &RorodozuImportOutcome::untracked_mods));
};

// Equality is defaulted and compares all members, so the order of selected matters too: the same
// categories in another order make a different plan.
struct NewInstancePlan {
  std::string name;
  std::string mc_version;
  LoaderKind loader = LoaderKind::Vanilla;
  // Stays empty when the foreign instance names no loader version; plan_new_instance copies it
  // without choosing one.
  std::optional<std::string> loader_version;
  // The 0 is a placeholder until plan_new_instance stores a value within the caller's bounds.
  std::uint32_t max_heap_mb = 0;
  // A plain string, because absent arguments and arguments made up of heap flags alone both end as
  // an empty one.
  std::string extra_jvm_args;
  std::vector<ContentCategory> selected;
  bool operator==(const NewInstancePlan&) const = default;
};

// Java arguments without heap flags, tokens joined by one blank.
std::string normalize_jvm_args(const std::optional<std::string>& args);

// The name comes from target_name, not from foreign.name. The caller must pass heap_floor <=
// heap_ceiling; heap_default is used when foreign has no heap, and is held to the same bounds.
NewInstancePlan plan_new_instance(const ForeignInstance& foreign,
                                  const std::vector<ContentCategory>& selected,
                                  std::string target_name, std::uint32_t heap_floor,
                                  std::uint32_t heap_ceiling, std::uint32_t heap_default);

}  // namespace quarnel::launcher_import
