/*
 * Gives the section's data and the sync outcomes a form the IPC codec can carry. Enums travel as
 * tokens from name tables, choices as tagged variants and rows as records that list their fields.
 * These nest: SectionState holds KindViews, each with an Availability whose alternative may hold a
 * reason. read_sync_state fills that tree, while to_wire turns the engine's KindOutcome into a
 * SyncOutcome.
 */
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <tuple>
#include <variant>
#include <vector>

#include "ipc/codec.hpp"
#include "settings_sync/engine/engine.hpp"
#include "settings_sync/sidecar.hpp"

// What the Shared game settings section shows of an instance, and the wire forms of the
// outcomes and choices its commands carry.
namespace quarnel::settings_sync {

// Each row gives the enumerator, its token and its name. The array takes its size from its rows,
// so it does not reveal a forgotten one: add a row with each new enumerator.
inline constexpr util::EnumName<Unsupported> unsupported_names[] = {
    {Unsupported::HistoryTooOld, "history_too_old", "HistoryTooOld"},
    {Unsupported::HotbarsNotRecorded, "hotbars_not_recorded", "HotbarsNotRecorded"},
    {Unsupported::HotbarsNotInstalled, "hotbars_not_installed", "HotbarsNotInstalled"},
    {Unsupported::HotbarsNotRelease, "hotbars_not_release", "HotbarsNotRelease"},
    {Unsupported::OptionsTooOld, "options_too_old", "OptionsTooOld"},
    {Unsupported::OptionsTooNew, "options_too_new", "OptionsTooNew"},
    {Unsupported::OptionsNotRelease, "options_not_release", "OptionsNotRelease"},
    {Unsupported::OptionsNotInstalled, "options_not_installed", "OptionsNotInstalled"},
};
// The parameter is unnamed because only its type counts: it selects this overload among the
// enum_names functions, and the value is ignored.
constexpr std::span<const util::EnumName<Unsupported>> enum_names(Unsupported) { return unsupported_names; }
QUARNEL_TOKEN_ENUM_JSON(Unsupported)
constexpr ipc::TypeMeta type_meta(Unsupported) {
  // Doc strings in this header begin with a space; keep that in new ones so that they stay
  // uniform.
  return {"quarnel_lib::settings_sync", "Unsupported", " Why a kind cannot sync on a game version."};
}

// The enum itself is declared in payload.hpp, so a new reason needs a change there and a row here.
inline constexpr util::EnumName<WaitReason> wait_reason_names[] = {
    {WaitReason::FirstLaunch, "first_launch", "FirstLaunch"},
    {WaitReason::GameSave, "game_save", "GameSave"},
};
constexpr std::span<const util::EnumName<WaitReason>> enum_names(WaitReason) { return wait_reason_names; }
QUARNEL_TOKEN_ENUM_JSON(WaitReason)
constexpr ipc::TypeMeta type_meta(WaitReason) {
  return {"quarnel_lib::settings_sync", "WaitReason",
          " Why an instance's options.txt is neither read nor written yet."};
}

// The way out of a sync file that does not parse, named by the file that is damaged.
enum class Repair { ReplaceShared, ReplaceOwn, ResetRecords };
inline constexpr util::EnumName<Repair> repair_names[] = {
    {Repair::ReplaceShared, "replace_shared", "ReplaceShared"},
    {Repair::ReplaceOwn, "replace_own", "ReplaceOwn"},
    {Repair::ResetRecords, "reset_records", "ResetRecords"},
};
constexpr std::span<const util::EnumName<Repair>> enum_names(Repair) { return repair_names; }
QUARNEL_TOKEN_ENUM_JSON(Repair)
constexpr ipc::TypeMeta type_meta(Repair) {
  return {"quarnel_lib::settings_sync", "Repair", " The way out of a sync file that does not parse."};
}

// Base of the Unsupported_ alternatives in both SyncOutcome and Availability, so a refusal has the
// same field whether it is met before a sync or reported after one.
struct WhyUnsupported {
  Unsupported why = Unsupported::HistoryTooOld;
  // Self can be deduced as const or not, so one field list serves both reading from an object and
  // filling one in.
  template <class Self, class F>
  static void fields(Self& self, F&& f) {
    f("why", self.why);
  }
};
// Plays the same part for the two Waiting alternatives. The default reason is overwritten where
// they are built, in to_wire and option_files.
struct WhyWaiting {
  WaitReason why = WaitReason::FirstLaunch;
  template <class Self, class F>
  static void fields(Self& self, F&& f) {
    f("why", self.why);
  }
};

// How one kind's sync point ended, as the front end receives it.
struct SyncOutcome {
  // Alternatives without data take their tag and name from UnitValue. Those with fields declare
  // both themselves.
  struct Synced : ipc::UnitValue<"synced", "Synced"> {};
  struct Joined : ipc::UnitValue<"joined", "Joined", " A join completed."> {};
  // The underscore keeps the enum's name usable in this scope, where a nested struct called
  // Unsupported would hide it. `name` omits it.
  struct Unsupported_ : WhyUnsupported {
    static constexpr const char* tag = "unsupported";
    static constexpr const char* name = "Unsupported";
  };
  struct OlderThanShared
      : ipc::UnitValue<"older_than_shared", "OlderThanShared",
                       " The shared hotbars were saved by a newer game version; this instance keeps its own."> {};
  struct Waiting : WhyWaiting {
    static constexpr const char* tag = "waiting";
    static constexpr const char* name = "Waiting";
  };
  using Value = std::variant<Synced, Joined, Unsupported_, OlderThanShared, Waiting>;
  // A default-constructed outcome holds Synced, the first alternative, so reordering Value changes
  // what an unset outcome says.
  Value value;
  // Published as KindOutcome although the C++ type is SyncOutcome, because the engine's own
  // KindOutcome, the input of to_wire, already has that name here. The "kind" in the spec is not
  // the synced Kind, which an outcome does not hold.
  static constexpr ipc::TaggedSpec kSpec{"quarnel_lib::settings_sync", "KindOutcome", "kind",
                                         " How one kind's sync point ended."};
};
QUARNEL_TAGGED_JSON(SyncOutcome)
SyncOutcome to_wire(const KindOutcome& outcome);

// Readable also covers an instance with no sidecar file; read_sync_state sets Unreadable only when
// the read fails.
struct SidecarStatus {
  struct Readable : ipc::UnitValue<"readable", "Readable"> {};
  struct Unreadable {
    static constexpr const char* tag = "unreadable";
    static constexpr const char* name = "Unreadable";
    // Stays Other when the error has no sync file details.
    FileReason reason = FileReason::Other;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("reason", self.reason);
    }
  };
  using Value = std::variant<Readable, Unreadable>;
  Value value;
  static constexpr ipc::TaggedSpec kSpec{"quarnel_lib::settings_sync::membership", "SidecarStatus", "status",
                                         " Whether the instance's settings-sync.json could be read."};
};
QUARNEL_TAGGED_JSON(SidecarStatus)

struct Availability {
  struct Available : ipc::UnitValue<"available", "Available"> {};
  // Uses the same tag and name as the alternative in SyncOutcome but is a separate type, since
  // this one tells whether a sync could run and that one how it ended.
  struct Unsupported_ : WhyUnsupported {
    static constexpr const char* tag = "unsupported";
    static constexpr const char* name = "Unsupported";
  };
  // read_sync_state sets this for hotbars alone, when the shared copy's data version is above the
  // instance's.
  struct OlderThanShared : ipc::UnitValue<"older_than_shared", "OlderThanShared"> {};
  struct Waiting : WhyWaiting {
    static constexpr const char* tag = "waiting";
    static constexpr const char* name = "Waiting";
  };
  // Names the file as well as the reason, because the way out depends on which file is damaged.
  struct Unreadable {
    static constexpr const char* tag = "unreadable";
    static constexpr const char* name = "Unreadable";
    SyncFile file = SyncFile::Shared;
    FileReason reason = FileReason::Other;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("file", self.file);
      f("reason", self.reason);
    }
  };
  using Value = std::variant<Available, Unsupported_, OlderThanShared, Waiting, Unreadable>;
  // Available is the first alternative and thus the default. read_sync_state also sets it
  // explicitly, then replaces it when a gate or probe objects.
  Value value;
  static constexpr ipc::TaggedSpec kSpec{"quarnel_lib::settings_sync::membership", "Availability", "status",
                                         " Whether this instance's version can sync a kind now."};
};
QUARNEL_TAGGED_JSON(Availability)

struct KindView {
  Kind kind = Kind::Servers;
  bool enabled = false;
  Join join = Join::Done;
  Availability availability;
  // Worked out from the files without looking at `enabled` or `join`, so it can be true for a kind
  // that already syncs. Read it together with `enabled`.
  bool join_asks = false;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::settings_sync::membership", "KindView",
                                         " One kind's row of the Shared game settings section."};
  // The strings are the field names given to the codec, separate from the member names, so
  // renaming a member does not change them.
  static constexpr auto kFields = std::tuple(
      ipc::field("kind", &KindView::kind), ipc::field("enabled", &KindView::enabled),
      ipc::field("join", &KindView::join).doc(" The join still pending; done when none."),
      ipc::field("availability", &KindView::availability),
      ipc::field("join_asks", &KindView::join_asks)
          .doc(" Shared ones exist and this instance has its own: turning sync on asks which to keep."));
};

struct SectionState {
  // When this is Unreadable the rows are still filled in, but their `enabled` and `join` are
  // defaults and not the instance's saved choices.
  SidecarStatus sidecar;
  // Follows the order of kAllKinds, and unsupported kinds keep their row.
  std::vector<KindView> kinds;
  // Comes from the sidecar as well, so a stored failure does not show while that file is
  // unreadable.
  std::optional<SyncFailure> last_error;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::settings_sync::membership", "SectionState",
                                         " What the Shared game settings section shows for one instance."};
  static constexpr auto kFields = std::tuple(
      ipc::field("sidecar", &SectionState::sidecar),
      ipc::field("kinds", &SectionState::kinds).doc(" Four rows: servers, history, hotbars, options."),
      ipc::field("last_error", &SectionState::last_error)
          .doc(" The failure of the last sync after a game exit, until it is resolved."));
};

// Only reads; every problem it meets becomes part of the picture.
SectionState read_sync_state(const std::filesystem::path& data_root, const std::filesystem::path& instance_dir,
                             const GameVersionFacts& facts);

}  // namespace quarnel::settings_sync
