/*
 * Value types that carry the outcome of checking installed mods for updates, described in a form
 * the ipc codec can work with. A ModUpdateCheck is one mod's row and holds a ModUpdateState, which
 * is a choice between four outcomes; a StoredUpdateCheck keeps the rows of one check together with
 * its time. PackOriginSummary stands apart from these and holds the hashes that mark the mods of a
 * modpack.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "ipc/codec.hpp"
#include "model/mod_source.hpp"
#include "mods/catalogues/mod_version.hpp"

// Update checks of installed mods, live and as stored.
namespace quarnel::mods {

// A default-constructed state is UpToDate, because a variant starts out with its first
// alternative. Code that builds a row must set the value itself, or a mod that was not checked
// would look current.
struct ModUpdateState {
  struct UpToDate : ipc::UnitValue<"up_to_date", "UpToDate"> {};
  struct UpdateAvailable {
    static constexpr const char* tag = "update_available";
    static constexpr const char* name = "UpdateAvailable";
    ModVersion target;
    // Self is deduced as const or non-const, so one member list serves a caller that reads the
    // value and one that fills it.
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("target", self.target);
    }
    friend bool operator==(const UpdateAvailable&, const UpdateAvailable&) = default;
  };
  // The installed build is not in the catalogue's current list, or the list is empty.
  struct Unknown : ipc::UnitValue<"unknown", "Unknown"> {};
  // Spoils only its own row.
  struct CheckFailed {
    static constexpr const char* tag = "check_failed";
    static constexpr const char* name = "CheckFailed";
    std::string reason;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("reason", self.reason);
    }
    friend bool operator==(const CheckFailed&, const CheckFailed&) = default;
  };

  using Value = std::variant<UpToDate, UpdateAvailable, Unknown, CheckFailed>;
  Value value;
  // Equal only if both hold the same alternative with equal contents: two UpdateAvailable states
  // with different targets differ.
  friend bool operator==(const ModUpdateState&, const ModUpdateState&) = default;

  static constexpr ipc::TaggedSpec kSpec{"quarnel_lib::mods::updates", "ModUpdateState", "kind",
                                         " The update classification of one installed mod."};
};

struct ModUpdateCheck {
  std::string sha1;  // the handle mods_update_one takes
  std::string name;
  // A row built without a source reads as Modrinth, so whoever fills the row has to set this.
  ModSource source = ModSource::Modrinth;
  std::string project_id;
  std::string current_version_id;
  std::optional<std::string> current_version_number;
  ModUpdateState state;

  friend bool operator==(const ModUpdateCheck&, const ModUpdateCheck&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::updates", "ModUpdateCheck",
                                         " One installed user mod's update-check result."};
  // The field names are strings of their own: renaming a C++ member leaves them as they are, and a
  // new member stays unseen by code that walks this tuple until it gets an entry.
  static constexpr auto kFields =
      std::tuple(ipc::field("sha1", &ModUpdateCheck::sha1)
                     .doc(" SHA-1 of the installed jar; identifies the row."),
                 ipc::field("name", &ModUpdateCheck::name).doc(" Display name from the registry."),
                 ipc::field("source", &ModUpdateCheck::source),
                 ipc::field("project_id", &ModUpdateCheck::project_id),
                 ipc::field("current_version_id", &ModUpdateCheck::current_version_id),
                 ipc::field("current_version_number", &ModUpdateCheck::current_version_number),
                 ipc::field("state", &ModUpdateCheck::state));
};

struct StoredUpdateCheck {
  // u32 seconds: the bindings admit no 64-bit integer, and a float would reach the front end
  // as a number that may be null. Lasts until 2106.
  std::uint32_t checked_at_secs = 0;
  // Mods whose check failed have a row too, as CheckFailed.
  std::vector<ModUpdateCheck> results;

  friend bool operator==(const StoredUpdateCheck&, const StoredUpdateCheck&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::update_check_store",
                                         "StoredUpdateCheck",
                                         " The last completed update check of an instance."};
  static constexpr auto kFields =
      std::tuple(ipc::field("checked_at_secs", &StoredUpdateCheck::checked_at_secs)
                     .doc(" When the check was made, in whole seconds since the Unix epoch."),
                 ipc::field("results", &StoredUpdateCheck::results));
};

struct PackOriginSummary {
  std::string project_name;
  std::vector<std::string> mod_shas;  // lower case

  // The hashes are compared in order, so two summaries with the same hashes in a different order
  // are unequal.
  friend bool operator==(const PackOriginSummary&, const PackOriginSummary&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::mods::updates", "PackOriginSummary",
      " The instance's modpack origin, reduced to what marks the mods that came with the pack."};
  static constexpr auto kFields = std::tuple(
      ipc::field("project_name", &PackOriginSummary::project_name).doc(" The pack's name."),
      ipc::field("mod_shas", &PackOriginSummary::mod_shas)
          .doc(" Lower-case SHA-1s of the pack's own files under \"mods/\"."));
};

}  // namespace quarnel::mods
