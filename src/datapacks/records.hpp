/*
 * Defines the value types that carry datapack states and outcomes through the ipc codec. Three
 * shapes recur: enums with a table of tokens, a parallel table of docs and overloads that lead
 * from the type to both; tagged variants, whose alternatives bring their own tag and fields; and
 * plain records, whose kFields tuple pairs each JSON name with a member. The tokens, tags and
 * field names are the wire format, so renaming one changes what the other side has to read.
 * WorldRemoval builds on a template inside WorldMigration and has to come after it.
 */
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "ipc/error_codec.hpp"
#include "mods/installed/installed_datapack.hpp"
#include "util/token_enum.hpp"
#include "worlds/level_dat.hpp"

// The datapack library's records: a pack is held once in the instance's library and has its
// own state in each world; outcomes that touch several worlds come back one row per world, a
// failed row carrying the error itself so the page words it in the player's language.
namespace quarnel::datapacks {

using error::Error;
template <class T>
using Result = error::Result<T>;
using mods::InstalledDatapack;
using worlds::LevelDatPresence;

// A pack's state in one world, as the game would load it.
enum class WorldPackState { Enabled, Disabled, NotAdded, Orphaned, Ignored };
// Each row ties a value to its JSON token and its type-level name. A new value needs a row here
// and a text at the same position in the docs table.
inline constexpr util::EnumName<WorldPackState> world_pack_state_names[] = {
    {WorldPackState::Enabled, "enabled", "Enabled"},
    {WorldPackState::Disabled, "disabled", "Disabled"},
    {WorldPackState::NotAdded, "not_added", "NotAdded"},
    {WorldPackState::Orphaned, "orphaned", "Orphaned"},
    {WorldPackState::Ignored, "ignored", "Ignored"},
};
// The texts carry no key, so only their position says which value they describe: the fifth belongs
// to Ignored because Ignored is the fifth row above. Inserting or reordering has to be done in
// both tables at once.
inline constexpr std::string_view world_pack_state_docs[] = {
    " Enabled in this world.",
    " Disabled in this world.",
    " Not added to this world.",
    " Named in the world's enabled list, but no loadable pack has this id: the game skips it\n"
    " and drops the id at its next save.",
    " Something is on disk under this name, but the game does not load it; the row's\n"
    " `ignored_reason` says why.",
};
// The argument's value is not used; its type alone picks the overload. Argument-dependent lookup
// finds the function from the enum, so it has to stay in the enum's namespace.
constexpr std::span<const util::EnumName<WorldPackState>> enum_names(WorldPackState) {
  return world_pack_state_names;
}
constexpr std::span<const std::string_view> variant_docs(WorldPackState) {
  return world_pack_state_docs;
}
constexpr ipc::TypeMeta type_meta(WorldPackState) {
  return {"quarnel_lib::datapacks", "WorldPackState", " A pack's state in one world."};
}
QUARNEL_TOKEN_ENUM_JSON(WorldPackState)

// Why the game does not load an entry of a world's datapacks folder.
enum class IgnoredReason {
  FolderWithoutPackMcmeta,
  // For example "pack/pack/pack.mcmeta" where the game looks for "pack/pack.mcmeta".
  FolderPackNestedInside,
  ZipExtensionNotLowercase,
  ZipWithoutPackMcmeta,
  // Tells of a check that failed, not of a pack the game rejects. DatapackPlacementView also uses
  // it beside a null state.
  Unreadable,
  NotLoadable,
};
// The order is the enum's, and the docs below rely on the same order.
inline constexpr util::EnumName<IgnoredReason> ignored_reason_names[] = {
    {IgnoredReason::FolderWithoutPackMcmeta, "folder_without_pack_mcmeta", "FolderWithoutPackMcmeta"},
    {IgnoredReason::FolderPackNestedInside, "folder_pack_nested_inside", "FolderPackNestedInside"},
    {IgnoredReason::ZipExtensionNotLowercase, "zip_extension_not_lowercase",
     "ZipExtensionNotLowercase"},
    {IgnoredReason::ZipWithoutPackMcmeta, "zip_without_pack_mcmeta", "ZipWithoutPackMcmeta"},
    {IgnoredReason::Unreadable, "unreadable", "Unreadable"},
    {IgnoredReason::NotLoadable, "not_loadable", "NotLoadable"},
};
inline constexpr std::string_view ignored_reason_docs[] = {
    " A folder with no `pack.mcmeta` directly inside it.",
    " The folder's `pack.mcmeta` is one level deeper.",
    " The file name ends in `.ZIP` or another capitalisation of `.zip`.",
    " The zip has no `pack.mcmeta` at its root.",
    " The entry could not be read to check it; no claim about the game.",
    " A well-formed pack whose `pack.mcmeta` this game version cannot load.",
};
constexpr std::span<const util::EnumName<IgnoredReason>> enum_names(IgnoredReason) {
  return ignored_reason_names;
}
constexpr std::span<const std::string_view> variant_docs(IgnoredReason) {
  return ignored_reason_docs;
}
// The path ends in "detect" although the enum lives in quarnel::datapacks: it is a string of its
// own and does not follow the C++ namespace.
constexpr ipc::TypeMeta type_meta(IgnoredReason) {
  return {"quarnel_lib::datapacks::detect", "IgnoredReason",
          " Why the game does not load an entry of a world's datapacks folder."};
}
QUARNEL_TOKEN_ENUM_JSON(IgnoredReason)

// Why this game version skips a pack entirely.
enum class WontLoadReason { NoPackMcmeta, NoPackSection, NoDescription, NoPackFormat };
inline constexpr util::EnumName<WontLoadReason> wont_load_reason_names[] = {
    {WontLoadReason::NoPackMcmeta, "no_pack_mcmeta", "NoPackMcmeta"},
    {WontLoadReason::NoPackSection, "no_pack_section", "NoPackSection"},
    {WontLoadReason::NoDescription, "no_description", "NoDescription"},
    {WontLoadReason::NoPackFormat, "no_pack_format", "NoPackFormat"},
};
// The last reason depends on the game version, so the same pack can be skipped in one instance and
// load in another.
inline constexpr std::string_view wont_load_reason_docs[] = {
    " No `pack.mcmeta` at the zip's top level.",
    " `pack.mcmeta` has no `pack` object.",
    " `pack` has no `description`, which every era of the game requires.",
    " No `pack_format`, which game versions before 1.21.9 require.",
};
constexpr std::span<const util::EnumName<WontLoadReason>> enum_names(WontLoadReason) {
  return wont_load_reason_names;
}
constexpr std::span<const std::string_view> variant_docs(WontLoadReason) {
  return wont_load_reason_docs;
}
constexpr ipc::TypeMeta type_meta(WontLoadReason) {
  return {"quarnel_lib::datapacks", "WontLoadReason",
          " Why this game version skips a pack entirely."};
}
QUARNEL_TOKEN_ENUM_JSON(WontLoadReason)

// The game's own verdict on a pack's declared formats for the instance's game version; every
// kind but `wont_load` is a pack the game loads.
struct PackCompat {
  // An alternative without data: the tag is all there is to send. The base receives tag, name and
  // doc as template strings.
  struct Compatible : ipc::UnitValue<"compatible", "Compatible",
                                     " The declared range covers this version."> {};
  // A pack the game still loads although made for another version: both labels.
  template <ipc::FixedString Tag, ipc::FixedString Name, ipc::FixedString Doc>
  struct Labelled {
    // Template parameter objects have static storage, so these pointers stay valid for the whole
    // run.
    static constexpr const char* tag = Tag.chars;
    static constexpr const char* name = Name.chars;
    static constexpr const char* doc = Doc.chars;
    std::string made_for;
    std::string game;
    // Self is deduced, so one list of fields serves a const object being written and a mutable one
    // being filled. The names given to f are the JSON keys.
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("made_for", self.made_for);
      f("game", self.game);
    }
    // TooOld and TooNew declare no comparison of their own and use this one through their base.
    // The variant compares the kind first, so equal labels under different kinds are still
    // unequal.
    friend bool operator==(const Labelled&, const Labelled&) = default;
  };
  struct TooOld : Labelled<"too_old", "TooOld", " Made for an older version of the game; still loads."> {};
  struct TooNew : Labelled<"too_new", "TooNew", " Made for a newer version of the game; still loads."> {};
  struct Broken
      : ipc::UnitValue<"broken", "Broken",
                       " The version fields fail this game version's own validation; the game\n"
                       " marks the pack as broken or incompatible and still loads it."> {};
  struct WontLoad {
    static constexpr const char* tag = "wont_load";
    static constexpr const char* name = "WontLoad";
    static constexpr const char* doc = " This version skips the pack entirely.";
    // An object made without a reason already claims NoPackMcmeta, so whoever builds one has to
    // name the real reason.
    WontLoadReason reason = WontLoadReason::NoPackMcmeta;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("reason", self.reason);
    }
    friend bool operator==(const WontLoad&, const WontLoad&) = default;
  };
  struct Unknown : ipc::UnitValue<"unknown", "Unknown",
                                  " Not decidable: no recorded declaration, a field that cannot be\n"
                                  " parsed, or no readable game format."> {};

  using Value = std::variant<Compatible, TooOld, TooNew, Broken, WontLoad, Unknown>;
  // A default-made variant holds its first alternative, here Compatible. That is why WorldDatapack
  // and DatapackLibraryEntry name Unknown in their initializers: an entry nobody has judged must
  // not pass as compatible. Reordering the alternatives would change this default.
  Value value;
  // The third text is the key that carries the tag, and the alternative's own fields sit beside
  // it: a skipped pack reads {"kind":"wont_load","reason":"no_pack_section"}.
  static constexpr ipc::TaggedSpec kSpec{
      "quarnel_lib::datapacks", "PackCompat", "kind",
      " The game's own verdict on a pack's declared formats for the instance's game version."};
  friend bool operator==(const PackCompat&, const PackCompat&) = default;
};
QUARNEL_TAGGED_JSON(PackCompat)

// What removing one entry from one world would do to it.
struct WorldEntryKind {
  struct LibraryCopy : ipc::UnitValue<"library_copy", "LibraryCopy",
                                      " A file byte-identical to the library's copy: removing it\n"
                                      " leaves the pack in the library."> {};
  struct OwnFile : ipc::UnitValue<"own_file", "OwnFile",
                                  " A file that is not the library's copy: removing it deletes\n"
                                  " the only copy."> {};
  // Kept apart from OwnFile because a whole tree goes. placements_of does not hash folders either,
  // so a folder is never taken for the library's copy.
  struct OwnFolder : ipc::UnitValue<"own_folder", "OwnFolder",
                                    " A folder pack: removing it deletes the folder."> {};
  struct Missing : ipc::UnitValue<"missing", "Missing",
                                  " Nothing on disk under this name: removing only clears the\n"
                                  " `level.dat` entry."> {};
  using Value = std::variant<LibraryCopy, OwnFile, OwnFolder, Missing>;
  // Left unset this holds LibraryCopy, the kind that promises the pack survives, so the real kind
  // has to be given before the value is shown to anyone.
  Value value;
  static constexpr ipc::TaggedSpec kSpec{"quarnel_lib::datapacks", "WorldEntryKind", "kind",
                                         " What removing one entry from one world would do."};
  friend bool operator==(const WorldEntryKind&, const WorldEntryKind&) = default;
};
QUARNEL_TAGGED_JSON(WorldEntryKind)

// One world's outcome when a library pack is replaced under it.
struct WorldMigration {
  // Base of the outcomes that say nothing beyond which world they concern. WorldRemoval uses it
  // too, so a field added here appears in the JSON of both types.
  template <ipc::FixedString Tag, ipc::FixedString Name, ipc::FixedString Doc>
  struct InWorld {
    static constexpr const char* tag = Tag.chars;
    static constexpr const char* name = Name.chars;
    static constexpr const char* doc = Doc.chars;
    // The derived outcomes are aggregates with a base, so the base takes its own braces:
    // Relinked{{.world = name}}, where Migrated is written Migrated{.world = name}.
    std::string world;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("world", self.world);
    }
    friend bool operator==(const InWorld&, const InWorld&) = default;
  };
  struct Migrated {
    static constexpr const char* tag = "migrated";
    static constexpr const char* name = "Migrated";
    static constexpr const char* doc =
        " Relinked in a world whose `level.dat` was read; the pack's enabled state was carried\n"
        " across the rename.";
    std::string world;
    // False says that the pack was disabled and stays so after the move, not that the move went
    // wrong.
    bool was_enabled = false;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("world", self.world);
      f("was_enabled", self.was_enabled);
    }
    friend bool operator==(const Migrated&, const Migrated&) = default;
  };
  // What migrate_placements reports when move_world succeeds but returns no state.
  struct Relinked : InWorld<"relinked", "Relinked",
                            " Relinked in a folder with neither `level.dat` nor `level.dat_old`;\n"
                            " no state is claimed."> {};
  // Not produced by migrate_placements, which goes from one file name to another; LibraryInstall
  // holds the rows of a same-name refresh.
  struct Refreshed : InWorld<"refreshed", "Refreshed",
                             " A same-name refresh: the world's file holds the new bytes and its\n"
                             " own enabled or disabled choice stands."> {};
  // Not a failure: is_failure leaves it out, as there was nothing of the library's to move.
  struct SkippedNotOurs : InWorld<"skipped_not_ours", "SkippedNotOurs",
                                  " A same-named entry whose content is not the library's: left\n"
                                  " untouched."> {};
  // The world may have stopped at any step, so the new file can already lie beside the old one.
  // This type has no ==, so WorldMigration cannot be compared as a whole; the migration test
  // compares texts made from the JSON instead.
  struct Failed {
    static constexpr const char* tag = "failed";
    static constexpr const char* name = "Failed";
    static constexpr const char* doc =
        " This world was not moved to the new bytes and may still hold the old ones.";
    std::string world;
    error::Error error;
    // The initializer of a static member sees only what is declared before it, so this tuple has
    // to stay below the members it points to.
    static constexpr auto kFields =
        std::tuple(ipc::field("world", &Failed::world), ipc::field("error", &Failed::error));
  };
  // The one kind without a world, so a reader cannot count on that key in each row.
  // migrate_placements does not build it: when the worlds cannot be listed it returns the error
  // itself.
  struct WorldsUnchecked {
    static constexpr const char* tag = "worlds_unchecked";
    static constexpr const char* name = "WorldsUnchecked";
    static constexpr const char* doc = " No world could be checked at all.";
    error::Error error;
    static constexpr auto kFields = std::tuple(ipc::field("error", &WorldsUnchecked::error));
  };

  using Value =
      std::variant<Migrated, Relinked, Refreshed, SkippedNotOurs, Failed, WorldsUnchecked>;
  // A default-made value is Migrated with an empty world name, which reads as a success, so each
  // row has to be built from a named kind.
  Value value;
  static constexpr ipc::TaggedSpec kSpec{
      "quarnel_lib::datapacks", "WorldMigration", "kind",
      " What happened to one world when a library pack was replaced under it."};

  // Failed and WorldsUnchecked both count wherever failures of a multi-world operation do.
  bool is_failure() const {
    // A new kind that means failure has to be added here by hand; the compiler will not point to
    // this line.
    return std::holds_alternative<Failed>(value) || std::holds_alternative<WorldsUnchecked>(value);
  }
};

// One world's outcome of a library removal.
struct WorldRemoval {
  struct Removed : WorldMigration::InWorld<"removed", "Removed",
                                           " The world's link and its `level.dat` entries are gone."> {};
  struct KeptNotOurs : WorldMigration::InWorld<"kept_not_ours", "KeptNotOurs",
                                               " A same-named entry whose content is not the\n"
                                               " library's: never touched."> {};
  // The entry staying is the requested result here, which sets it apart from Failed, where the
  // world holds the pack against the request.
  struct KeptNoCascade : WorldMigration::InWorld<"kept_no_cascade", "KeptNoCascade",
                                                 " Cascade was off; the link survives and keeps\n"
                                                 " loading in game."> {};
  // A type of its own although tag and fields match WorldMigration::Failed; the doc differs, and
  // code that tests for one does not match the other.
  struct Failed {
    static constexpr const char* tag = "failed";
    static constexpr const char* name = "Failed";
    static constexpr const char* doc = " The world still holds the pack.";
    std::string world;
    error::Error error;
    static constexpr auto kFields =
        std::tuple(ipc::field("world", &Failed::world), ipc::field("error", &Failed::error));
  };
  using Value = std::variant<Removed, KeptNotOurs, KeptNoCascade, Failed>;
  // There is no is_failure on this type, so code that counts failures has to test for Failed
  // itself.
  Value value;
  static constexpr ipc::TaggedSpec kSpec{"quarnel_lib::datapacks", "WorldRemoval", "kind",
                                         " One world's outcome of a library removal."};
};

// One datapack in the listing of a single world.
struct WorldDatapack {
  std::string filename;
  WorldPackState state = WorldPackState::NotAdded;
  // Nothing in the type ties this to state. Code that sets state to Ignored has to give a reason,
  // and code that moves it away from Ignored has to clear it.
  std::optional<IgnoredReason> ignored_reason;
  bool in_library = false;
  PackCompat compat{PackCompat::Unknown{}};
  friend bool operator==(const WorldDatapack&, const WorldDatapack&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::datapacks", "WorldDatapack",
                                         " One datapack in the listing of a single world."};
  // A new member has to be entered here as well: the defaulted == picks it up by itself, while the
  // codec is told of it through this tuple.
  static constexpr auto kFields = std::tuple(
      ipc::field("filename", &WorldDatapack::filename),
      ipc::field("state", &WorldDatapack::state),
      ipc::field("ignored_reason", &WorldDatapack::ignored_reason)
          .doc(" Set exactly when `state` is `ignored`."),
      ipc::field("in_library", &WorldDatapack::in_library)
          .doc(" False for a file put into the world folder directly."),
      ipc::field("compat", &WorldDatapack::compat)
          .doc(" `unknown` for an entry that is not the library's own copy."));
};

struct WorldDatapackListing {
  // Starts as Absent, so a listing that was not filled in does not offer itself for editing; that
  // takes Present.
  LevelDatPresence level_dat = LevelDatPresence::Absent;
  std::vector<WorldDatapack> packs;
  friend bool operator==(const WorldDatapackListing&, const WorldDatapackListing&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::datapacks", "WorldDatapackListing",
      " A world's level file presence and the packs relevant to it. Only `present` is edited."};
  static constexpr auto kFields =
      std::tuple(ipc::field("level_dat", &WorldDatapackListing::level_dat),
                 ipc::field("packs", &WorldDatapackListing::packs));
};

// One world's view of one library pack.
struct DatapackPlacementView {
  std::string world;
  // Read it together with ignored_reason. Ignored with a reason is an entry the game skips; null
  // with Unreadable is a placement that could not be checked; null without a reason means the
  // lists could not be read or there is no level file.
  std::optional<WorldPackState> state;
  std::optional<IgnoredReason> ignored_reason;
  // Null is not the same as Absent: Absent is a finding about the world, null is the lack of one.
  std::optional<LevelDatPresence> level_dat;
  friend bool operator==(const DatapackPlacementView&, const DatapackPlacementView&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::datapacks", "DatapackPlacementView",
                                         " One world's view of one library pack."};
  static constexpr auto kFields = std::tuple(
      ipc::field("world", &DatapackPlacementView::world),
      ipc::field("state", &DatapackPlacementView::state)
          .doc(" Null when the lists could not be read or the folder holds no level file."),
      ipc::field("ignored_reason", &DatapackPlacementView::ignored_reason)
          .doc(" Set when `state` is `ignored`; `unreadable` with a null `state` when the\n"
               " placement could not be checked at all."),
      ipc::field("level_dat", &DatapackPlacementView::level_dat));
};

struct DatapackWorldView {
  std::string world;
  std::optional<LevelDatPresence> level_dat;
  friend bool operator==(const DatapackWorldView&, const DatapackWorldView&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::datapacks", "DatapackWorldView",
                                         " One world folder the library view saw."};
  static constexpr auto kFields = std::tuple(ipc::field("world", &DatapackWorldView::world),
                                             ipc::field("level_dat", &DatapackWorldView::level_dat));
};

struct DatapackLibraryEntry {
  InstalledDatapack pack;
  // True by default, where WorldDatapack::in_library starts as false. In this view the exception
  // is a pack that only worlds still hold, and code that adds such a row has to clear the flag.
  bool in_library = true;
  PackCompat compat{PackCompat::Unknown{}};
  std::vector<DatapackPlacementView> placements;
  friend bool operator==(const DatapackLibraryEntry&, const DatapackLibraryEntry&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::datapacks", "DatapackLibraryEntry",
                                         " One row of the instance's library screen."};
  static constexpr auto kFields = std::tuple(
      ipc::field("pack", &DatapackLibraryEntry::pack),
      ipc::field("in_library", &DatapackLibraryEntry::in_library)
          .doc(" False: gone from the library but still linked in worlds."),
      ipc::field("compat", &DatapackLibraryEntry::compat),
      ipc::field("placements", &DatapackLibraryEntry::placements)
          .doc(" Empty exactly when the pack is in no world."));
};

struct DatapackLibraryView {
  std::vector<DatapackLibraryEntry> entries;
  // Kept separately from the placements inside entries, so a world can be named here even if it
  // holds no pack at all.
  std::vector<DatapackWorldView> worlds;
  // An empty list means the library was read and has no folders at its top; null means it could
  // not be read. The page has to treat the two differently.
  std::optional<std::vector<std::string>> library_folders;
  friend bool operator==(const DatapackLibraryView&, const DatapackLibraryView&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::datapacks", "DatapackLibraryView",
                                         " Everything the library screen shows, in one read."};
  static constexpr auto kFields = std::tuple(
      ipc::field("entries", &DatapackLibraryView::entries),
      ipc::field("worlds", &DatapackLibraryView::worlds),
      ipc::field("library_folders", &DatapackLibraryView::library_folders)
          .doc(" Folders at the top of the library, which it never uses; null when unreadable."));
};

struct LibraryInstall {
  InstalledDatapack pack;
  // The rows are ordinary WorldMigration values, so is_failure finds the worlds that did not get
  // the new bytes. The row in pack does not reflect such failures.
  std::vector<WorldMigration> refreshed;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::datapacks", "LibraryInstall",
      " A library install's row and what its same-name refresh did to each world."};
  static constexpr auto kFields = std::tuple(ipc::field("pack", &LibraryInstall::pack),
                                             ipc::field("refreshed", &LibraryInstall::refreshed));
};

struct LibraryRemoval {
  std::vector<WorldRemoval> worlds;
  // Starts as false, so a result handed back early does not claim a removal. While a world still
  // holds the pack, the library copy is what lets a later run recognise that world's file by
  // content.
  bool removed_from_library = false;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::datapacks", "LibraryRemoval",
                                         " What removing a pack from the library did, per world."};
  static constexpr auto kFields = std::tuple(
      ipc::field("worlds", &LibraryRemoval::worlds),
      ipc::field("removed_from_library", &LibraryRemoval::removed_from_library)
          .doc(" False: a world could not be cleaned, so the library copy and its row stay."));
};

struct DatapackUpdateOutcome {
  InstalledDatapack pack;
  std::vector<WorldMigration> migrations;
  // Starts as false, so success has to be stated. It speaks for all the worlds together; the rows
  // in migrations say which one fell behind.
  bool completed = false;
  // The old file matters for the re-run because migrate_placements hashes it to recognise old
  // copies in the worlds. Without it no entry would count as ours, and the worlds left behind
  // would be skipped instead of moved.
  bool old_copy_kept = false;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::datapacks", "DatapackUpdateOutcome",
                                         " The result of updating one library pack."};
  static constexpr auto kFields = std::tuple(
      ipc::field("pack", &DatapackUpdateOutcome::pack),
      ipc::field("migrations", &DatapackUpdateOutcome::migrations),
      ipc::field("completed", &DatapackUpdateOutcome::completed)
          .doc(" False: at least one world was not moved to the new version."),
      ipc::field("old_copy_kept", &DatapackUpdateOutcome::old_copy_kept)
          .doc(" The old library file and its row were kept for a re-run to finish the job."));
};

}  // namespace quarnel::datapacks
