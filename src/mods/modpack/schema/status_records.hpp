/*
 * Holds the data for two questions about an installed pack: how far the instance has drifted from
 * its import, and what a move to another version changes. ModpackStatus answers the first from the
 * frozen origin and the hashes installed now. ModpackUpdateDiff answers the second before the
 * move, and ModpackUpdateOutcome reports on it afterwards. Files on the installed side are
 * PackOriginFile records, while files still to be placed are ModpackFile records from the parsed
 * pack. Apart from the enum lookups there is no logic here: derived values are stored, so the code
 * that fills a record must keep them consistent.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "instances/instance_summary.hpp"
#include "instances/journal/task_detail.hpp"
#include "ipc/codec.hpp"
#include "mods/compat/pack_completion.hpp"
#include "mods/installed/installed_pack_origin.hpp"
#include "mods/modpack/schema/records.hpp"
#include "util/token_enum.hpp"

// What an imported pack is now against what it was at import, and the records of moving it to
// another version of the pack.
namespace quarnel::mods::modpack {

// The states exclude one another, and Substituted applies only once neither the pinned file nor
// another version is found. Code that asks whether an entry is settled has to count it along with
// Installed, as its doc text calls it resolved.
enum class MissingModState { Installed, DifferentVersion, Missing, Substituted };
inline constexpr util::EnumName<MissingModState> missing_mod_state_names[] = {
    {MissingModState::Installed, "installed", "Installed"},
    {MissingModState::DifferentVersion, "different_version", "DifferentVersion"},
    {MissingModState::Missing, "missing", "Missing"},
    {MissingModState::Substituted, "substituted", "Substituted"},
};
constexpr std::span<const util::EnumName<MissingModState>> enum_names(MissingModState) {
  return missing_mod_state_names;
}
constexpr ipc::TypeMeta type_meta(MissingModState) {
  return {"quarnel_lib::modpack::schema", "MissingModState",
          " What the instance holds now of a pack file the import could not download."};
}
// Matched to the states by position. The last three literals have no commas between them and join
// into one entry; a comma after each line would give six entries for four states.
inline constexpr std::string_view missing_mod_state_docs[] = {
    " The exact file the pack pinned is installed.",
    " The mod is installed, but not the pinned file: a different version.",
    " No installed jar matches this mod by any signal.",
    " Neither the pinned file nor another version is installed, but the user installed a\n"
    " substitute from another source (recorded in the pack origin's `resolved_missing`).\n"
    " Resolved, yet shown apart: the pinned file is not there.",
};
constexpr std::span<const std::string_view> variant_docs(MissingModState) {
  return missing_mod_state_docs;
}
QUARNEL_TOKEN_ENUM_JSON(MissingModState)

struct MissingModStatus {
  ModpackUnresolvable entry;
  // Starts as Missing, so an entry that nobody has checked is not reported as installed.
  MissingModState state = MissingModState::Missing;

  friend bool operator==(const MissingModStatus&, const MissingModStatus&) = default;
  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::modpack::schema", "MissingModStatus",
      " One entry of the pack origin's `missing_mods` with its current state."};
  static constexpr auto kFields =
      std::tuple(ipc::field("entry", &MissingModStatus::entry)
                     .doc(" The file the import could not download, as the pack origin records it."),
                 ipc::field("state", &MissingModStatus::state));
};

// For a pack of files A, B and C in an instance that now holds A, B and D, removed_files is [C],
// added_count is 1 for D, and is_modified is true. A pack mod swapped for another version counts
// on both sides: its old hash is removed and its new one is added.
struct ModpackStatus {
  PackOrigin origin;
  // Hashes are matched as text, so keep them lower-case: "AB" and "ab" would count as two
  // different files.
  std::vector<std::string> installed_shas;
  std::vector<PackOriginFile> removed_files;
  std::uint32_t added_count = 0;
  // Stored, not computed on access, so set it again whenever removed_files or added_count changes.
  // By its definition missing_mods has no part in it: a pack with undownloaded files is not
  // modified for that reason alone.
  bool is_modified = false;
  std::vector<MissingModStatus> missing_mods;
  // Null means the pack has no completer mod, which differs from a completer that has nothing left
  // to wait for.
  std::optional<PackCompletion> pack_completion;

  friend bool operator==(const ModpackStatus&, const ModpackStatus&) = default;
  using S = ModpackStatus;
  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::modpack::schema", "ModpackStatus",
      " A one-shot comparison of the pack at import time with the instance's files now."};
  static constexpr auto kFields = std::tuple(
      ipc::field("origin", &S::origin).doc(" The snapshot of the pack frozen at import."),
      ipc::field("installed_shas", &S::installed_shas)
          .doc(" The SHA-1 of every mod installed now (the reconciled list), lower-case."),
      ipc::field("removed_files", &S::removed_files)
          .doc(" Pack files whose SHA-1 is not installed now: switched off and removed,\n"
               " uninstalled, or never installed."),
      ipc::field("added_count", &S::added_count)
          .doc(" Installed mods whose SHA-1 is not among the pack's files: added by the user."),
      ipc::field("is_modified", &S::is_modified)
          .doc(" `removed_files` is not empty or `added_count` is above 0."),
      ipc::field("missing_mods", &S::missing_mods)
          .doc(" Each file the import could not download, with what the instance holds of it;\n"
               " empty for packs imported before this list was kept."),
      ipc::field("pack_completion", &S::pack_completion)
          .doc(" What the pack's own completer mod still waits for; null when it has none.")
          .defaulted());
};

// The two sides differ in type because the old file comes from the stored pack origin and is only
// deleted, while the new one needs the address and hash that a download uses.
struct ModpackUpdateEntry {
  PackOriginFile old_file;
  ModpackFile new_file;

  friend bool operator==(const ModpackUpdateEntry&, const ModpackUpdateEntry&) = default;
  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::modpack::schema", "ModpackUpdateEntry",
      " A file on both sides of an update at a different SHA-1: the pack changed its version."};
  // The JSON keys "old" and "new" differ from the member names, since new is a C++ keyword and
  // cannot name a member.
  static constexpr auto kFields = std::tuple(
      ipc::field("old", &ModpackUpdateEntry::old_file)
          .doc(" The file as the installed pack has it; the update deletes it."),
      ipc::field("new", &ModpackUpdateEntry::new_file)
          .doc(" The file as the new version has it; the update installs it."));
};

// Its presence is the signal, not a difference between the values. A switch of loader family on
// game version 1.20.1 with no loader version on either side shows "1.20.1" twice and null twice,
// yet is a real change. Comparing old with new here would miss it.
struct ModpackVersionBump {
  std::string old_game_version;
  std::string new_game_version;
  std::optional<std::string> old_loader_version;
  std::optional<std::string> new_loader_version;

  friend bool operator==(const ModpackVersionBump&, const ModpackVersionBump&) = default;
  using B = ModpackVersionBump;
  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::modpack::schema", "ModpackVersionBump",
      " A change of the game version, the loader family or the loader version between the\n"
      " installed pack and the new version. A change of family alone may show equal values."};
  static constexpr auto kFields =
      std::tuple(ipc::field("old_game_version", &B::old_game_version),
                 ipc::field("new_game_version", &B::new_game_version),
                 ipc::field("old_loader_version", &B::old_loader_version)
                     .doc(" `null` when the instance has no loader version."),
                 ipc::field("new_loader_version", &B::new_loader_version)
                     .doc(" `null` when the new version names none."));
};

// Suppose the installed pack has X at hash 1 and Z, and the new version has X at hash 2 and Y.
// Then updated holds the X pair, added holds Y and removed holds Z. A file with the same hash on
// both sides has nothing to change and belongs in none of the lists.
struct ModpackUpdateDiff {
  std::vector<ModpackFile> added;
  std::vector<PackOriginFile> removed;
  std::vector<ModpackUpdateEntry> updated;
  // Check for a value before reading it; nullopt means that both the game version and the loader
  // stay as they are.
  std::optional<ModpackVersionBump> version_bump;
  std::string new_version_number;

  friend bool operator==(const ModpackUpdateDiff&, const ModpackUpdateDiff&) = default;
  using D = ModpackUpdateDiff;
  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::modpack::schema", "ModpackUpdateDiff",
      " What moving an instance to a new version of its pack changes. Files from the pack's\n"
      " `overrides/` (no URL) take no part: an update never touches them."};
  // The lists follow two different orders: added and updated follow the new version, removed
  // follows the origin. Positions in one list therefore say nothing about positions in another.
  static constexpr auto kFields = std::tuple(
      ipc::field("added", &D::added).doc(" New files to install, in the new version's order."),
      ipc::field("removed", &D::removed).doc(" Installed pack files to delete, in the origin's order."),
      ipc::field("updated", &D::updated)
          .doc(" Files to replace by their new version, in the new version's order."),
      ipc::field("version_bump", &D::version_bump)
          .doc(" Present when the game version or the loader changes."),
      ipc::field("new_version_number", &D::new_version_number).doc(" The new version's label."));
};

// Has no operator==, unlike the other records here, so two outcomes cannot be compared with == and
// their members have to be checked one by one.
struct ModpackUpdateOutcome {
  instances::InstanceWithStatus instance;
  // Can be filled after a successful update, for example when the loader family changed and jars
  // for the former one remain in the folder. It is information for the user, not a sign that the
  // update failed.
  std::vector<InertLoaderJar> inert_loader_jars;
  std::vector<instances::TaskDetail> details;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::modpack::schema", "ModpackUpdateOutcome",
                                         " What a committed pack update did."};
  static constexpr auto kFields = std::tuple(
      ipc::field("instance", &ModpackUpdateOutcome::instance)
          .doc(" The updated instance with its live status."),
      ipc::field("inert_loader_jars", &ModpackUpdateOutcome::inert_loader_jars)
          .doc(" Jars of the mods folder that the instance's loader family cannot load now;\n"
               " empty in the common case."),
      ipc::field("details", &ModpackUpdateOutcome::details)
          .doc(" One row per file the update placed."));
};

}  // namespace quarnel::mods::modpack
