#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "instances/paths/tree_listing.hpp"
#include "ipc/codec.hpp"
#include "util/token_enum.hpp"

// The data client-side mods keep in a game folder (maps, schematics, replays, level-of-detail
// data): eight items, each with its folders and which files under them belong to it.
namespace quarnel::instances {

enum class TransferItemId {
  Schematics, Xaero, Journeymap, Flashback, Replaymod, DistantHorizons, Voxy, Bobby
};
inline constexpr util::EnumName<TransferItemId> transfer_item_names[] = {
    {TransferItemId::Schematics, "schematics", "Schematics"},
    {TransferItemId::Xaero, "xaero", "Xaero"},
    {TransferItemId::Journeymap, "journeymap", "Journeymap"},
    {TransferItemId::Flashback, "flashback", "Flashback"},
    {TransferItemId::Replaymod, "replaymod", "Replaymod"},
    {TransferItemId::DistantHorizons, "distant_horizons", "DistantHorizons"},
    {TransferItemId::Voxy, "voxy", "Voxy"},
    {TransferItemId::Bobby, "bobby", "Bobby"},
};
constexpr std::span<const util::EnumName<TransferItemId>> enum_names(TransferItemId) {
  return transfer_item_names;
}
constexpr ipc::TypeMeta type_meta(TransferItemId) {
  return {"quarnel_lib::instances::transfer::catalog", "TransferItemId",
          " One kind of mod data a copy can take."};
}
QUARNEL_TOKEN_ENUM_JSON(TransferItemId)

struct ModDataRoot {
  std::string rel;
  TreeSelection rule;
};

// What a clone copies of an item: its folders whole.
std::vector<ModDataRoot> clone_roots(TransferItemId item);
// What a copy between two instances offers: for the map mods only server and Realms data.
std::vector<ModDataRoot> transfer_roots(TransferItemId item);

struct TransferSelection {
  std::vector<TransferItemId> items;
  std::vector<std::string> other;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::instances::transfer::catalog",
                                         "TransferSelection",
                                         " What a mod-data copy is asked to take."};
  static constexpr auto kFields = std::tuple(
      ipc::field("items", &TransferSelection::items)
          .doc(" Catalogue items, each with all of its folders."),
      ipc::field("other", &TransferSelection::other)
          .doc(" Names of other top-level folders from the preview, each copied whole."));
};

struct ModDataSummary {
  std::uint32_t files = 0;
  double bytes = 0;
  bool selectable = true;

  bool operator==(const ModDataSummary&) const = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::instances::transfer::catalog",
                                         "ModDataSummary",
                                         " The mod data a clone would copy."};
  static constexpr auto kFields = std::tuple(
      ipc::field("files", &ModDataSummary::files),
      ipc::field("bytes", &ModDataSummary::bytes),
      ipc::field("selectable", &ModDataSummary::selectable)
          .doc(" False when some folder cannot be read or links to nothing; a clone copies\n"
               " mod data all or nothing."));
};

// Counts what `clone_roots` take under `game_dir`. Never fails: problems are logged and clear
// `selectable`.
ModDataSummary summarize_mod_data(const std::filesystem::path& game_dir);

}  // namespace quarnel::instances
