/*
 * Defines the values a world migration hands to the ipc layer: the plan shown beforehand, progress
 * messages and the final outcome. They come in three shapes: enums with a table of names, tagged
 * values that wrap a std::variant, and records that list their members in kFields. The shapes
 * nest: a LeftReason sits in a DatapackResult, which both the plan and the outcome hold per zip,
 * so prediction and result share one vocabulary. Names, keys and docs stand beside the C++ members
 * they describe and have to be changed together with them.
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

#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "model/loader_kind.hpp"
#include "util/token_enum.hpp"

// The vocabulary of moving or copying a world from one instance into another: the plan the
// dialog shows first, the progress of the run and what the run did.
namespace quarnel::world_migration {

// Why no version verdict could be reached; the dialog words each case itself.
enum class UnknownReason {
  // This value and the next two concern the world's own data; the remaining three concern the
  // target instance.
  NoLevelDat,
  Unreadable,
  NotRecorded,
  TargetVersionUnset,
  TargetNotInstalled,
  TargetNotRecorded
};

// Each row ties an enumerator to its lower-case token and its type-level name. A new enumerator
// needs a row here and a text in the docs table below.
inline constexpr util::EnumName<UnknownReason> unknown_reason_names[] = {
    {UnknownReason::NoLevelDat, "no_level_dat", "NoLevelDat"},
    {UnknownReason::Unreadable, "unreadable", "Unreadable"},
    {UnknownReason::NotRecorded, "not_recorded", "NotRecorded"},
    {UnknownReason::TargetVersionUnset, "target_version_unset", "TargetVersionUnset"},
    {UnknownReason::TargetNotInstalled, "target_not_installed", "TargetNotInstalled"},
    {UnknownReason::TargetNotRecorded, "target_not_recorded", "TargetNotRecorded"},
};
// These texts name no enumerator and are matched by position, so they must keep the order of the
// names table: the third text belongs to NotRecorded, the third row there.
inline constexpr std::string_view unknown_reason_docs[] = {
    " The world folder has no `level.dat`.",
    " `level.dat` exists but could not be decoded.",
    " The world's `level.dat` records no DataVersion.",
    " The target instance has no game version.",
    " The target version's client jar is missing or not a readable archive.",
    " The target jar records no DataVersion (clients before 1.14 carry no `version.json`).",
};
// The unnamed parameter only selects the overload. MigrationPhase and MigrationPath have functions
// of the same name in this namespace, and the argument's type picks the right table.
constexpr std::span<const util::EnumName<UnknownReason>> enum_names(UnknownReason) {
  return unknown_reason_names;
}
constexpr std::span<const std::string_view> variant_docs(UnknownReason) {
  return unknown_reason_docs;
}
// Gives the enum's module path, its name and its doc text, the same three things a kSpec gives for
// the structs.
constexpr ipc::TypeMeta type_meta(UnknownReason) {
  return {"quarnel_lib::worlds::migrate", "UnknownReason",
          " Why a version verdict could not be reached."};
}
QUARNEL_TOKEN_ENUM_JSON(UnknownReason)

// The world's game data against the target's, by DataVersion only.
struct VersionVerdict {
  // An alternative without data: which type the variant holds is the whole message. A world at
  // DataVersion 3000 and a target at 3000 are Same; with the target at 3100 the verdict is
  // WillUpgrade, and with the two swapped it is WorldIsNewer.
  struct Same : ipc::UnitValue<"same", "Same", " Equal DataVersions."> {};
  struct WillUpgrade
      : ipc::UnitValue<
            "will_upgrade", "WillUpgrade",
            " The target's DataVersion is higher; the game upgrades the world when it opens it."> {
  };
  struct WorldIsNewer : ipc::UnitValue<"world_is_newer", "WorldIsNewer",
                                       " The world's DataVersion is higher than the target's."> {};
  // Written out instead of derived from UnitValue because it carries a reason. It supplies the
  // same three strings, tag, name and doc, by hand.
  struct Unknown {
    static constexpr const char* tag = "unknown";
    static constexpr const char* name = "Unknown";
    static constexpr const char* doc = " No verdict could be reached.";
    UnknownReason reason = UnknownReason::NoLevelDat;
    // Self is deduced as const or non-const, so this one listing can serve both reading the member
    // and filling it in.
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("reason", self.reason);
    }
    friend bool operator==(const Unknown&, const Unknown&) = default;
  };
  using Value = std::variant<Same, WillUpgrade, WorldIsNewer, Unknown>;
  // A default-made verdict holds Same, the first alternative. Code that builds a plan has to set
  // it, or an unchecked world would look like a match.
  Value value;
  // The third string, "kind", is the key for the tag of the alternative held, so tags must differ
  // within the variant.
  static constexpr ipc::TaggedSpec kSpec{
      "quarnel_lib::worlds::migrate", "VersionVerdict", "kind",
      " The world's game data compared with the target's, by DataVersion."};
  friend bool operator==(const VersionVerdict&, const VersionVerdict&) = default;
};
QUARNEL_TAGGED_JSON(VersionVerdict)

// Why a world datapack stayed a plain copy instead of a library link.
struct LeftReason {
  // decide() gives this when the two SHA-1 values differ. adopt() gives it too when the library
  // holds the name in a legacy spelling, and in that case no bytes were compared.
  struct NameHeldByDifferentPack
      : ipc::UnitValue<"name_held_by_different_pack", "NameHeldByDifferentPack",
                       " The target library holds a pack of the same name with different bytes."> {
  };
  // Passes on the installer's own reason for the rejection, so the user can be told what is wrong
  // with the zip.
  struct NotADatapack {
    static constexpr const char* tag = "not_a_datapack";
    static constexpr const char* name = "NotADatapack";
    static constexpr const char* doc = " The zip is not a datapack.";
    error::DatapackRejection reason = error::DatapackRejection::NotAPack;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("reason", self.reason);
    }
    friend bool operator==(const NotADatapack&, const NotADatapack&) = default;
  };
  // Comes from the library's installer refusing the bytes, so it arises when a pack is adopted,
  // not when one already in the library is linked.
  struct TooLarge
      : ipc::UnitValue<"too_large", "TooLarge", " Over the library's size cap of 256 MiB."> {};
  // Can follow a successful adoption: the pack is then in the target library, yet the world still
  // has its separate file.
  struct LinkFailed : ipc::UnitValue<"link_failed", "LinkFailed",
                                     " The file could not be placed from the library."> {};
  // Covers three failures in the relinking code: reading the zip to adopt it, hashing the
  // library's file and hashing the world's file.
  struct Unreadable : ipc::UnitValue<"unreadable", "Unreadable",
                                     " The world's file or the library's could not be read."> {};
  // The fallback for installer errors without an alternative of their own. It is also the answer
  // when the existence check itself fails, since the library's state is then unknown.
  struct Io
      : ipc::UnitValue<
            "io", "Io",
            " Whether the library holds the name could not be checked, or another file-system\n"
            " failure stopped the adoption."> {};
  using Value =
      std::variant<NameHeldByDifferentPack, NotADatapack, TooLarge, LinkFailed, Unreadable, Io>;
  Value value;
  static constexpr ipc::TaggedSpec kSpec{
      "quarnel_lib::worlds::migrate", "LeftReason", "kind",
      " Why a world datapack stayed a plain copy instead of a library link."};
  friend bool operator==(const LeftReason&, const LeftReason&) = default;
};
QUARNEL_TAGGED_JSON(LeftReason)

// What the datapack step does, or is predicted to do, with one `.zip` of the world.
struct DatapackResult {
  // Given only after the SHA-1 of both files was found equal and the placement did not fall back
  // to a copy.
  struct Linked
      : ipc::UnitValue<
            "linked", "Linked",
            " The target library holds a pack of that name with identical bytes; the world's\n"
            " file is a hard link to the library file."> {};
  // Can come from either route, a pack the library already held or one just adopted, so it does
  // not tell whether the library gained a pack.
  struct CopiedNotLinked
      : ipc::UnitValue<
            "copied_not_linked", "CopiedNotLinked",
            " Placed from the library as an independent copy because the file system could not\n"
            " make the hard link. Never call it linked."> {};
  struct Adopted
      : ipc::UnitValue<
            "adopted", "Adopted",
            " The library lacked the name; the pack was installed into it and the world's file\n"
            " linked to it."> {};
  // relink_world_datapacks tests for this alternative to decide whether a renamed world's file
  // must be separated from the source library. Another alternative that leaves the world's file in
  // place would need the same treatment there.
  struct LeftAsCopy {
    static constexpr const char* tag = "left_as_copy";
    static constexpr const char* name = "LeftAsCopy";
    static constexpr const char* doc = " The world keeps its own copy, outside the library.";
    LeftReason reason;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("reason", self.reason);
    }
    friend bool operator==(const LeftAsCopy&, const LeftAsCopy&) = default;
  };
  using Value = std::variant<Linked, CopiedNotLinked, Adopted, LeftAsCopy>;
  // A default-made result holds Linked, the first alternative, and so claims a link nobody made.
  // Set the value explicitly.
  Value value;
  static constexpr ipc::TaggedSpec kSpec{
      "quarnel_lib::worlds::migrate", "DatapackResult", "kind",
      " What the migration does, or is predicted to do, with one world `.zip`."};
  friend bool operator==(const DatapackResult&, const DatapackResult&) = default;
};
QUARNEL_TAGGED_JSON(DatapackResult)

inline DatapackResult left_as_copy(LeftReason::Value reason) {
  // The inner braces wrap the bare alternative in a LeftReason, which saves callers the nesting:
  // left_as_copy(LeftReason::TooLarge{}) gives a DatapackResult holding LeftAsCopy, whose
  // reason.value is TooLarge.
  return {DatapackResult::LeftAsCopy{.reason = {std::move(reason)}}};
}

// Uses the result type of the real run, so a prediction can be set beside the DatapackMigration
// with the same file name.
struct DatapackPlan {
  std::string filename;
  DatapackResult predicted;

  bool operator==(const DatapackPlan&) const = default;
  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::worlds::migrate", "DatapackPlan",
      " The plan-time prediction for one `.zip` in the world's datapacks folder."};
  // Pairs each key with a member pointer. The key is a separate string, so renaming the C++ member
  // does not change it, while changing the string changes what the other side has to read.
  static constexpr auto kFields =
      std::tuple(ipc::field("filename", &DatapackPlan::filename),
                 ipc::field("predicted", &DatapackPlan::predicted)
                     .doc(" Always linked, adopted or left_as_copy; never copied_not_linked."));
};

// Holds counts and predictions only. Its defaults read like a harmless plan, with Vanilla on both
// sides, nothing missing and the verdict Same, so a field left unset does not show as unknown.
struct MigrationPlan {
  std::optional<std::string> world_version_name;
  VersionVerdict verdict;
  instances::LoaderKind source_loader = instances::LoaderKind::Vanilla;
  instances::LoaderKind target_loader = instances::LoaderKind::Vanilla;
  std::uint32_t mods_missing_in_target = 0;
  std::vector<DatapackPlan> datapacks;
  // Just a number, because a folder pack has no per-pack decision to report.
  std::uint32_t datapacks_folders = 0;

  bool operator==(const MigrationPlan&) const = default;
  using T = MigrationPlan;
  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::worlds::migrate", "MigrationPlan",
      " What moving or copying a world into another instance will meet; read-only."};
  static constexpr auto kFields = std::tuple(
      ipc::field("world_version_name", &T::world_version_name)
          .doc(" The world's `Data.Version.Name`; display only, never compared."),
      ipc::field("verdict", &T::verdict), ipc::field("source_loader", &T::source_loader),
      ipc::field("target_loader", &T::target_loader),
      ipc::field("mods_missing_in_target", &T::mods_missing_in_target)
          .doc(" Installed mods of the source the target lacks, by project id or SHA-1."),
      ipc::field("datapacks", &T::datapacks)
          .doc(" One per `.zip` datapack of the world, by file name."),
      ipc::field("datapacks_folders", &T::datapacks_folders)
          .doc(" Folder datapacks; they are copied as they are, never adopted or linked."));
};

// relink_world_datapacks makes one for each zip name it accepts, in byte order of the names. Links
// and names that are not UTF-8 are skipped there and have no entry.
struct DatapackMigration {
  std::string filename;
  DatapackResult result;

  bool operator==(const DatapackMigration&) const = default;
  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::worlds::migrate", "DatapackMigration",
      " What the migration did with one `.zip` datapack of the world."};
  static constexpr auto kFields = std::tuple(ipc::field("filename", &DatapackMigration::filename),
                                             ipc::field("result", &DatapackMigration::result));
};

// Has a names table but no per-value docs, unlike the other two enums here.
enum class MigrationPhase { Moving, Copying, Linking, Backups, Finalising };
inline constexpr util::EnumName<MigrationPhase> migration_phase_names[] = {
    {MigrationPhase::Moving, "moving", "Moving"},
    {MigrationPhase::Copying, "copying", "Copying"},
    {MigrationPhase::Linking, "linking", "Linking"},
    {MigrationPhase::Backups, "backups", "Backups"},
    {MigrationPhase::Finalising, "finalising", "Finalising"},
};
constexpr std::span<const util::EnumName<MigrationPhase>> enum_names(MigrationPhase) {
  return migration_phase_names;
}
constexpr ipc::TypeMeta type_meta(MigrationPhase) {
  return {"quarnel_lib::worlds::migrate", "MigrationPhase",
          " The stage a migration progress message belongs to."};
}
QUARNEL_TOKEN_ENUM_JSON(MigrationPhase)

struct MigrationProgress {
  MigrationPhase phase = MigrationPhase::Moving;
  // Bytes are counted as 64-bit integers and converted for the message. A double holds whole
  // numbers exactly up to 2^53, far beyond the size of a world.
  double current = 0;
  // Measured before the copy starts, so a world that changes meanwhile can end above or below it.
  // It may be zero, so test it before dividing to get a share.
  double total = 0;

  bool operator==(const MigrationProgress&) const = default;
  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::worlds::migrate", "MigrationProgress",
      " One message of a migration's progress: while copying, bytes copied of the world's total."};
  static constexpr auto kFields = std::tuple(ipc::field("phase", &MigrationProgress::phase),
                                             ipc::field("current", &MigrationProgress::current),
                                             ipc::field("total", &MigrationProgress::total));
};

// Names the transfer that ran, not the one asked for: a move across volumes ends as Copied. The
// rollback relies on it too, renaming a Renamed stage back and deleting a Copied one.
enum class MigrationPath { Renamed, Copied };
inline constexpr util::EnumName<MigrationPath> migration_path_names[] = {
    {MigrationPath::Renamed, "renamed", "Renamed"},
    {MigrationPath::Copied, "copied", "Copied"},
};
// Matched by position like the other docs table, so the order must follow the names above.
inline constexpr std::string_view migration_path_docs[] = {
    " One rename on the same volume.",
    " A verified copy.",
};
constexpr std::span<const util::EnumName<MigrationPath>> enum_names(MigrationPath) {
  return migration_path_names;
}
constexpr std::span<const std::string_view> variant_docs(MigrationPath) {
  return migration_path_docs;
}
constexpr ipc::TypeMeta type_meta(MigrationPath) {
  return {"quarnel_lib::worlds::migrate", "MigrationPath", " Which transfer actually ran."};
}
QUARNEL_TOKEN_ENUM_JSON(MigrationPath)

// What is left in the source once the world is in the target.
struct SourceState {
  // Differs from LeftIntact in intent: here the source was meant to stay, while LeftIntact
  // explains why it is still there.
  struct Untouched
      : ipc::UnitValue<"untouched", "Untouched", " A copy; the source was never meant to change."> {
  };
  struct Removed
      : ipc::UnitValue<"removed", "Removed", " The source world folder no longer exists."> {};
  struct LeftIntact {
    static constexpr const char* tag = "left_intact";
    static constexpr const char* name = "LeftIntact";
    static constexpr const char* doc = " The source world is still complete in the source.";
    // Free text, unlike the fixed reasons of LeftReason, so code should branch on the alternative
    // and not on these words.
    std::string reason;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("reason", self.reason);
    }
    friend bool operator==(const LeftIntact&, const LeftIntact&) = default;
  };
  // Kept apart from LeftIntact because the source can no longer be relied on as a full world. An
  // unknown state belongs here, so doubt is not reported as complete.
  struct LeftPartial {
    static constexpr const char* tag = "left_partial";
    static constexpr const char* name = "LeftPartial";
    static constexpr const char* doc =
        " The source world is partly removed, or its state is unknown.";
    std::string reason;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("reason", self.reason);
    }
    friend bool operator==(const LeftPartial&, const LeftPartial&) = default;
  };
  using Value = std::variant<Untouched, Removed, LeftIntact, LeftPartial>;
  // A default-made state holds Untouched, which is right for a copy; after a move it has to be
  // set.
  Value value;
  static constexpr ipc::TaggedSpec kSpec{"quarnel_lib::worlds::migrate", "SourceState", "kind",
                                         " What is left in the source after the migration. "
                                         "`reason` is for the log and the details panel."};
  friend bool operator==(const SourceState&, const SourceState&) = default;
};
QUARNEL_TAGGED_JSON(SourceState)

struct MigrationOutcome {
  std::string final_folder_name;
  // The default is Copied, while StagedWorld defaults to Renamed, so take the value from the stage
  // that was really made.
  MigrationPath path = MigrationPath::Copied;
  std::vector<DatapackMigration> datapacks;
  std::uint32_t datapacks_folders_copied = 0;
  // A rename takes links along and a move that falls back to copying refuses worlds with links, so
  // StagedWorld has a count above zero only for a plain copy.
  std::uint32_t links_skipped = 0;
  SourceState source_state;
  // Counted apart from backups_left, so a migration that moved part of the backups can report both
  // numbers.
  std::uint32_t backups_moved = 0;
  std::uint32_t backups_left = 0;

  bool operator==(const MigrationOutcome&) const = default;
  using T = MigrationOutcome;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::worlds::migrate", "MigrationOutcome",
                                         " What a finished world migration did."};
  static constexpr auto kFields = std::tuple(
      ipc::field("final_folder_name", &T::final_folder_name)
          .doc(" The world's folder name in the target; suffixed when the source's name was taken "
               "there."),
      ipc::field("path", &T::path), ipc::field("datapacks", &T::datapacks),
      ipc::field("datapacks_folders_copied", &T::datapacks_folders_copied)
          .doc(" Folder datapacks that travelled with the world unchanged."),
      ipc::field("links_skipped", &T::links_skipped)
          .doc(" Copy only: symbolic links the copy did not follow. Always 0 for a move."),
      ipc::field("source_state", &T::source_state),
      ipc::field("backups_moved", &T::backups_moved).doc(" Backup files moved to the target."),
      ipc::field("backups_left", &T::backups_left)
          .doc(" Backup files still in the source's backups folder, where the orphaned-backups "
               "panel shows them."));
};

}  // namespace quarnel::world_migration
