/*
 * Defines the values the data-folder page exchanges with the program: the current location, the
 * plan for a picked folder, the plan for a reset, and the answer of a move. Plain records list
 * their members in kFields, while the either-or types hold a variant whose alternative is told
 * apart by a "kind" tag. The plans describe what would happen and change nothing themselves. The
 * progress and result of a move travel in the location status, through the relocation state kept
 * by the move code.
 */
#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "data_root/location/fallback.hpp"
#include "data_root/move/move_state.hpp"
#include "ipc/codec.hpp"

namespace quarnel::data_root {

// Where the data lives now and the state of a move, for the data-folder page.
struct DataLocationStatus {
  // Can differ from configured: in a recovery session this is the throw-away folder, while
  // configured still names the one that could not be used.
  std::string effective;
  std::optional<std::string> configured;
  // Stored beside fallback, not derived from it, so code that fills the struct must set both: true
  // with a fallback, false without.
  bool fell_back = false;
  std::optional<data_root::Fallback> fallback;
  std::string default_dir;
  // Starts as Idle, the first alternative of its variant; after a commit it carries the old and
  // new root and the leftovers.
  data_root::RelocationStatus relocation;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::commands::data_location",
                                         "DataLocationStatus",
                                         " Where the data lives now, what is configured, and the "
                                         "state of a move."};
  // Pairs each wire name with its member. A new member needs its own entry here, because declaring
  // it above does not add it to the list.
  static constexpr auto kFields = std::tuple(
      ipc::field("effective", &DataLocationStatus::effective)
          .doc(" The folder this process uses. In a recovery session a throw-away folder that\n"
               " the page must never show."),
      ipc::field("configured", &DataLocationStatus::configured)
          .doc(" The folder data-location.json names, also when it cannot be used."),
      ipc::field("fell_back", &DataLocationStatus::fell_back)
          .doc(" True exactly when `fallback` is present."),
      ipc::field("fallback", &DataLocationStatus::fallback)
          .doc(" Why the configured folder is not in use; null outside a recovery session."),
      ipc::field("default_dir", &DataLocationStatus::default_dir)
          .doc(" The operating system's default data folder, where a reset moves the data."),
      ipc::field("relocation", &DataLocationStatus::relocation)
          .doc(" The move state; it survives a page reload."));
};

// What choosing a folder would mean.
struct DataLocationPlan {
  // Needs no size figures, unlike Migrate, since pointing at an existing data folder copies
  // nothing.
  struct Adopt {
    static constexpr const char* tag = "adopt";
    static constexpr const char* name = "Adopt";
    static constexpr const char* doc = " `path` is an existing data folder: offer to point at it.";
    std::string path;
    // Self is deduced as const or non-const, so one function hands out the members both for
    // reading and for filling in. The names passed to f are the wire names.
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("path", self.path);
    }
  };
  struct Migrate {
    static constexpr const char* tag = "migrate";
    static constexpr const char* name = "Migrate";
    static constexpr const char* doc =
        " Move the data into `path`; `required_bytes` estimates the copy, `free_bytes` (whole\n"
        " MiB) is null when the free space cannot be determined.";
    std::string path;
    // A double holds whole byte counts exactly up to 2^53, far beyond 32 bits: a copy of 3 GiB is
    // 3221225472.
    double required_bytes = 0;
    // Null means unknown and must be kept apart from 0, which means a full disk.
    std::optional<double> free_bytes;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("path", self.path);
      f("required_bytes", self.required_bytes);
      f("free_bytes", self.free_bytes);
    }
  };
  struct AlreadyCurrent {
    static constexpr const char* tag = "already_current";
    static constexpr const char* name = "AlreadyCurrent";
    static constexpr const char* doc = " The pick is the folder in use: nothing to change.";
    std::string path;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("path", self.path);
    }
  };
  using Value = std::variant<Adopt, Migrate, AlreadyCurrent>;
  // A default-constructed plan holds Adopt with an empty path, the first alternative, so the code
  // that builds a plan has to assign the real one.
  Value value;
  static constexpr ipc::TaggedSpec kSpec{"quarnel_lib::commands::data_location", "DataLocationPlan",
                                         "kind",
                                         " What choosing a folder as the data folder would mean."};
};
QUARNEL_TAGGED_JSON(DataLocationPlan)

// What "Reset to default" would do.
struct DataResetPlan {
  std::string path;
  // When true, nothing is copied: required_bytes stays 0 and path is the folder the next start
  // would use, which need not be the default one.
  bool pointer_only = false;
  double required_bytes = 0;
  std::optional<double> free_bytes;
  // Empty when nothing stands in the way; the names are relative to path.
  std::vector<std::string> blocking_entries;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::commands::data_location", "DataResetPlan",
                                         " What a reset to the default data folder would do."};
  static constexpr auto kFields = std::tuple(
      ipc::field("path", &DataResetPlan::path)
          .doc(" The default folder; in a pointer-only plan the folder the next start would use."),
      ipc::field("pointer_only", &DataResetPlan::pointer_only)
          .doc(" In a recovery session only the redirect is removed and nothing is copied."),
      ipc::field("required_bytes", &DataResetPlan::required_bytes)
          .doc(" What the copy needs; 0 in a pointer-only plan."),
      ipc::field("free_bytes", &DataResetPlan::free_bytes)
          .doc(" Free space (whole MiB) where the data would go; null when unknown."),
      ipc::field("blocking_entries", &DataResetPlan::blocking_entries)
          .doc(" Names in `path` that make a reset impossible as things are."));
};

// What set_data_location answers when it answers at all; a clean move restarts instead.
struct DataMoveOutcome {
  // Possible only before the Switching phase, while the pointer still names the old root.
  struct Cancelled : ipc::UnitValue<"cancelled", "Cancelled",
                                    " Cancelled while copying or verifying; nothing changed."> {};
  struct RestartRequired
      : ipc::UnitValue<"restart_required", "RestartRequired",
                       " Committed; the details are in the `relocation` of "
                       "`get_data_location`."> {};
  using Value = std::variant<Cancelled, RestartRequired>;
  // Defaults to Cancelled, the first alternative, so a committed move must set RestartRequired
  // explicitly.
  Value value;
  static constexpr ipc::TaggedSpec kSpec{"quarnel_lib::commands::data_location", "DataMoveOutcome",
                                         "kind", " The answer of a move of the data folder."};
};
QUARNEL_TAGGED_JSON(DataMoveOutcome)

}  // namespace quarnel::data_root
