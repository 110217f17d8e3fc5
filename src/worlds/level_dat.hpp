#pragma once

#include <cstddef>
#include <filesystem>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "util/token_enum.hpp"
#include "worlds/nbt.hpp"

// A world's level.dat: decoding (gzip or plain NBT), the datapack lists under Data.DataPacks, and
// the one rewrite of it, proven by reading its own output back and preceded by a backup.
namespace quarnel::worlds {

using error::Error;
template <class T>
using Result = error::Result<T>;

// What a world folder holds of its level file; only Present is ever edited.
enum class LevelDatPresence { Present, OnlyOld, Absent };

inline constexpr util::EnumName<LevelDatPresence> level_dat_presence_names[] = {
    {LevelDatPresence::Present, "present", "Present"},
    {LevelDatPresence::OnlyOld, "only_old", "OnlyOld"},
    {LevelDatPresence::Absent, "absent", "Absent"},
};
inline constexpr std::string_view level_dat_presence_docs[] = {
    " `level.dat` is a regular file. This is the only state Quarnel edits.",
    " No `level.dat`, and `level.dat_old` is a regular file. The game reads the copy and\n"
    " restores `level.dat` from it; Quarnel must not pre-empt that.",
    " Neither file. Client: the game does not list this folder as a world. Server: a world\n"
    " the server has not generated yet.",
};
constexpr std::span<const util::EnumName<LevelDatPresence>> enum_names(LevelDatPresence) {
  return level_dat_presence_names;
}
constexpr std::span<const std::string_view> variant_docs(LevelDatPresence) {
  return level_dat_presence_docs;
}
constexpr ipc::TypeMeta type_meta(LevelDatPresence) {
  return {"quarnel_lib::datapacks::presence", "LevelDatPresence",
          " What a world folder holds of its level file; only `present` is ever edited."};
}
QUARNEL_TOKEN_ENUM_JSON(LevelDatPresence)

struct LevelDat {
  nbt::NamedTag root;
  bool uncompressed = false;  // plain NBT on disk, written back plain
};

struct PackLists {
  std::vector<std::string> enabled;
  std::vector<std::string> disabled;
  friend bool operator==(const PackLists&, const PackLists&) = default;
};

// Which game version last saved a world: Data.Version.Name, and Data.Version.Id or else
// Data.DataVersion. A member of another type counts as missing.
struct WorldVersionSummary {
  std::optional<std::string> version_name;
  std::optional<std::int32_t> data_version;
  friend bool operator==(const WorldVersionSummary&, const WorldVersionSummary&) = default;
};
WorldVersionSummary world_version_summary(const nbt::Tag& root);

// More inflated bytes than this and the file is refused, so a damaged or hostile file cannot
// exhaust memory.
inline constexpr std::size_t kLevelDatInflateCap = 67'108'864;

// With `capped`, lists and arrays longer than nbt::kSyncItemCap are refused (settings sync's files).
Result<LevelDat> parse_level_dat(std::string_view bytes, bool capped = false);
Result<std::string> serialize_level_dat(const nbt::NamedTag& root, bool uncompressed);

// <world>/level.dat and <world>/level.dat_old, read whole and decoded.
Result<LevelDat> read_level_dat_packs(const std::filesystem::path& world);
Result<nbt::NamedTag> read_level_dat_old_packs(const std::filesystem::path& world);

// The Enabled and Disabled strings under Data.DataPacks, in file order; anything missing or of
// another shape reads as empty.
PackLists read_pack_lists(const nbt::NamedTag& root);

// Moves a pack id into the wanted list; whether the tree changed. Without a DataPacks compound,
// enabling changes nothing (the game enables a present pack no list names).
Result<bool> set_pack_enabled(nbt::NamedTag& root, std::string_view id, bool enabled);

// Removes a pack id from both lists. With a guard (the names in the world's datapacks folder),
// forms of the id differing only in letter case go too, unless such a form names an entry that
// really lies in the folder.
Result<bool> remove_pack_entry(nbt::NamedTag& root, std::string_view id,
                               const std::vector<std::string>* guard);

// Whether a pack counts as enabled: judged by `id` when a list names it, else by `fallback`;
// enabled unless only the Disabled list names it.
bool pack_enabled_state(const PackLists& lists, std::string_view id, std::string_view fallback);

namespace level_dat {
// Encodes, decodes again and compares the lists with the edit, backs the current file up as
// level.dat_quarnel.bak, then replaces level.dat whole. A missing level.dat is never created.
Result<void> write_at(const std::filesystem::path& world, const LevelDat& level);
}  // namespace level_dat

Result<LevelDatPresence> level_dat_presence(const std::filesystem::path& world);
// The gate of writers that add or switch a pack: level.dat must be there.
Result<void> require_level_dat(const std::filesystem::path& world, std::string_view world_name);

struct WorldDirs {
  std::filesystem::path world;
  std::filesystem::path datapacks;  // need not exist
};
// <instance>/.minecraft/saves/<name> after the name is checked and the folder found.
Result<WorldDirs> world_dirs(const std::filesystem::path& instance, std::string_view world_name);

// The lists of level.dat (Present) or level.dat_old (OnlyOld); none for Absent.
Result<std::optional<PackLists>> read_world_pack_states(const std::filesystem::path& world,
                                                        LevelDatPresence presence);

// WorldInUse when another process (the game) holds a lock on the world's session.lock; checked
// before each edit, write or deletion in a world.
Result<void> require_world_free(const std::filesystem::path& world);

// The world folder's last component as text, for WorldInUse and the like.
std::string world_folder_name(const std::filesystem::path& world);

}  // namespace quarnel::worlds

