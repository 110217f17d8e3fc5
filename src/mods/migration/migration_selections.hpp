#pragma once

#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "ipc/codec.hpp"
#include "ipc/error_codec.hpp"
#include "mods/catalogues/mod_version.hpp"
#include "util/token_enum.hpp"

// The user's decisions over a migration plan, and what applying them did. A selection carries
// the builds the user reviewed, so an apply never resolves anything again.
namespace quarnel::mods {

// No default: the jar behind a stranded row is proven incompatible, so a missing answer has no
// safe reading.
enum class StrandedDisposition { Disable, Remove, Keep };

inline constexpr util::EnumName<StrandedDisposition> stranded_disposition_names[] = {
    {StrandedDisposition::Disable, "disable", "Disable"},
    {StrandedDisposition::Remove, "remove", "Remove"},
    {StrandedDisposition::Keep, "keep", "Keep"},
};

constexpr std::span<const util::EnumName<StrandedDisposition>> enum_names(StrandedDisposition) {
  return stranded_disposition_names;
}
constexpr ipc::TypeMeta type_meta(StrandedDisposition) {
  return {"quarnel_lib::mods::migration", "StrandedDisposition",
          " The user's choice for a stranded jar. Mandatory: the jar is proven incompatible,\n"
          " so a missing answer has no safe reading."};
}

QUARNEL_TOKEN_ENUM_JSON(StrandedDisposition)

}  // namespace quarnel::mods


namespace quarnel::mods {

struct ReplaceSelection {
  std::string old_sha1;
  ModVersion target;  // exactly the target the plan showed

  friend bool operator==(const ReplaceSelection&, const ReplaceSelection&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::migration", "ReplaceSelection",
                                         " One replaceable row approved for replacement."};
  static constexpr auto kFields = std::tuple(ipc::field("old_sha1", &ReplaceSelection::old_sha1),
                                             ipc::field("target", &ReplaceSelection::target));
};

struct StrandedSelection {
  std::string sha1;
  StrandedDisposition disposition{};  // required on read

  friend bool operator==(const StrandedSelection&, const StrandedSelection&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::migration", "StrandedSelection",
                                         " One stranded row's chosen disposition."};
  static constexpr auto kFields =
      std::tuple(ipc::field("sha1", &StrandedSelection::sha1),
                 ipc::field("disposition", &StrandedSelection::disposition));
};

}  // namespace quarnel::mods


namespace quarnel::mods {

struct McMigrationSelections {
  std::vector<ReplaceSelection> replace;  // an unlisted replaceable row is left untouched
  std::vector<ModVersion> new_dependencies;
  std::vector<StrandedSelection> stranded;

  friend bool operator==(const McMigrationSelections&, const McMigrationSelections&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::mods::migration", "McMigrationSelections",
      " The user's decisions over one migration plan. Self-contained: it carries the builds\n"
      " the user reviewed, so applying never resolves versions or dependencies again."};
  static constexpr auto kFields = std::tuple(
      ipc::field("replace", &McMigrationSelections::replace)
          .doc(" Replaceable rows approved for replacement; an unlisted row keeps its old jar."),
      ipc::field("new_dependencies", &McMigrationSelections::new_dependencies)
          .doc(" The new-dependency builds approved for install."),
      ipc::field("stranded", &McMigrationSelections::stranded)
          .doc(" One entry per stranded row the user decided on."));
};

// What executing one action of an applied migration did. The field order differs between
// kinds; the application error makes this type write-only.
struct McMigrationRowOutcome {
  struct Replaced {
    static constexpr const char* tag = "replaced";
    static constexpr const char* name = "Replaced";
    std::string old_sha1;
    std::string display_name;  // of the installed replacement
    std::string new_sha1;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("old_sha1", self.old_sha1);
      f("name", self.display_name);
      f("new_sha1", self.new_sha1);
    }
  };
  struct InstalledDependency {
    static constexpr const char* tag = "installed_dependency";
    static constexpr const char* name = "InstalledDependency";
    std::string display_name;
    std::string sha1;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("name", self.display_name);
      f("sha1", self.sha1);
    }
  };
  struct Disabled {
    static constexpr const char* tag = "disabled";
    static constexpr const char* name = "Disabled";
    std::string sha1;
    std::string display_name;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("sha1", self.sha1);
      f("name", self.display_name);
    }
  };
  struct Removed {
    static constexpr const char* tag = "removed";
    static constexpr const char* name = "Removed";
    std::string sha1;
    std::string display_name;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("sha1", self.sha1);
      f("name", self.display_name);
    }
  };
  // Never withdraws a sibling row's change.
  struct Failed {
    static constexpr const char* tag = "failed";
    static constexpr const char* name = "Failed";
    std::string display_name;
    error::Error error;
    // Listed by member: an error has no empty value to be read into.
    static constexpr auto kFields =
        std::tuple(ipc::field("name", &Failed::display_name), ipc::field("error", &Failed::error));
  };

  using Value = std::variant<Replaced, InstalledDependency, Disabled, Removed, Failed>;
  Value value;
  static constexpr ipc::TaggedSpec kSpec{
      "quarnel_lib::mods::migration", "McMigrationRowOutcome", "kind",
      " What executing one migration action did. A `failed` row never withdraws a sibling\n"
      " row's already-applied change."};
};

struct McMigrationReport {
  std::vector<McMigrationRowOutcome> outcomes;  // one per action, in action order

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::mods::migration", "McMigrationReport",
      " What one apply did: one outcome per action, successes and failures both. A `keep`\n"
      " disposition makes no action and so no outcome."};
  static constexpr auto kFields = std::tuple(ipc::field("outcomes", &McMigrationReport::outcomes));
};

}  // namespace quarnel::mods
