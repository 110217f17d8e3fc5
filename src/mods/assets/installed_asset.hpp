/*
 * Defines the values that describe an instance's packs: the registry row, the listing of one kind,
 * the update check and the outcome of an update. Each type compares member by member and carries a
 * static spec for the ipc codec. Plain records pair a name with a member pointer in kFields, while
 * the update state is a tagged variant whose alternatives visit their own fields. Listings are
 * built from rows, and a check names its row by filename.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "ipc/codec.hpp"
#include "model/content_kinds.hpp"
#include "model/mod_source.hpp"
#include "mods/catalogues/mod_version.hpp"

// Resource packs and shader packs of an instance, and their update checks.
namespace quarnel::mods {

// Lookups go by kind together with the exact filename. The hash identifies the content, which lets
// a pack be matched with its modpack origin even after it was renamed.
struct InstalledAsset {
  ContentKind kind = ContentKind::ResourcePack;  // required on read; never defaulted to mod
  std::string filename;
  std::string sha1;
  // Null for packs placed by hand. It also decides what removal does: a Modrinth or CurseForge
  // pack is deleted, while one of any other source goes to the Trash.
  std::optional<ModSource> source;
  std::optional<std::string> project_id;
  std::optional<std::string> version_id;  // without it the pack never reports an update
  std::string name;
  // Filled in by install_asset after the row is built, because new_asset_row takes no such
  // argument.
  std::optional<std::string> version_number;
  // Taken from the clock when the row is made, so for an adopted file it is the time of adoption,
  // not the time the file was put there.
  std::string installed_at;

  friend bool operator==(const InstalledAsset&, const InstalledAsset&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::mods::platform", "InstalledAsset",
      " One resource pack or shader pack installed into an instance."};
  // Members are listed by hand, so a new one needs an entry here too before the codec can know of
  // it.
  static constexpr auto kFields = std::tuple(
      ipc::field("kind", &InstalledAsset::kind), ipc::field("filename", &InstalledAsset::filename),
      ipc::field("sha1", &InstalledAsset::sha1), ipc::field("source", &InstalledAsset::source),
      ipc::field("project_id", &InstalledAsset::project_id),
      ipc::field("version_id", &InstalledAsset::version_id),
      ipc::field("name", &InstalledAsset::name),
      ipc::field("version_number", &InstalledAsset::version_number),
      ipc::field("installed_at", &InstalledAsset::installed_at));
};

// An empty folder list and a null one differ: empty means the folder was read and holds no
// unpacked pack, while null means the rows are returned as recorded, with no check against the
// disk.
struct AssetListing {
  std::vector<InstalledAsset> files;
  std::optional<std::vector<std::string>> folders;  // null when the folder could not be read

  friend bool operator==(const AssetListing&, const AssetListing&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::mods::platform", "AssetListing",
      " The installed assets of one kind, reconciled with the kind's pack folder, and the\n"
      " unpacked pack folders in it."};
  static constexpr auto kFields = std::tuple(
      ipc::field("files", &AssetListing::files)
          .doc(" Installed-asset rows of the kind: hand-placed packs adopted, vanished files "
               "dropped."),
      ipc::field("folders", &AssetListing::folders)
          .doc(" Unpacked pack folders, sorted case-insensitively; null when reading the folder\n"
               " failed, so hand-placed packs may be missing from the listing."));
};

// The update classification of one installed asset.
struct AssetUpdateState {
  struct UpToDate : ipc::UnitValue<"up_to_date", "UpToDate"> {};
  // Self may be const or not, so the one visitor serves both reading from and writing to the
  // value.
  struct UpdateAvailable {
    static constexpr const char* tag = "update_available";
    static constexpr const char* name = "UpdateAvailable";
    ModVersion latest;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("latest", self.latest);
    }
    friend bool operator==(const UpdateAvailable&, const UpdateAvailable&) = default;
  };
  struct CheckFailed {
    static constexpr const char* tag = "check_failed";
    static constexpr const char* name = "CheckFailed";
    std::string reason;  // the display text of the error the query failed with
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("reason", self.reason);
    }
    friend bool operator==(const CheckFailed&, const CheckFailed&) = default;
  };

  using Value = std::variant<UpToDate, UpdateAvailable, CheckFailed>;
  // A default-constructed state holds the first alternative, UpToDate, so the order of the variant
  // matters.
  Value value;
  friend bool operator==(const AssetUpdateState&, const AssetUpdateState&) = default;

  static constexpr ipc::TaggedSpec kSpec{
      "quarnel_lib::mods::platform", "AssetUpdateState", "kind",
      " The update classification of one installed asset; mirrors `ModUpdateState`."};
};

// One result per pack, so a failed query can be reported in the state of its own pack.
struct AssetUpdateCheck {
  std::string filename;
  std::string name;
  AssetUpdateState state;

  friend bool operator==(const AssetUpdateCheck&, const AssetUpdateCheck&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::mods::platform", "AssetUpdateCheck",
      " The update-check result of one installed resource pack, shader pack or datapack."};
  static constexpr auto kFields =
      std::tuple(ipc::field("filename", &AssetUpdateCheck::filename)
                     .doc(" File name, as in the installed row."),
                 ipc::field("name", &AssetUpdateCheck::name).doc(" Display name."),
                 ipc::field("state", &AssetUpdateCheck::state).doc(" Its classification."));
};

struct AssetUpdateOutcome {
  // A value here is no failure of the update: the new pack is already placed and recorded, and the
  // old file with its row stays beside it.
  std::optional<std::string> old_file_kept;

  friend bool operator==(const AssetUpdateOutcome&, const AssetUpdateOutcome&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::platform", "AssetUpdateOutcome",
                                         " What an asset update did with the file it replaced."};
  static constexpr auto kFields = std::tuple(
      ipc::field("old_file_kept", &AssetUpdateOutcome::old_file_kept)
          .doc(" Why the superseded file could not be removed (a running game may hold it\n"
               " open); it then stays under its old row. Null when it is gone or the name\n"
               " did not change."));
};

}  // namespace quarnel::mods
