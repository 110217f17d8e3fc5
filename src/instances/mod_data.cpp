/*
 * Maps each transferable mod item to the folders it uses below the game directory, and adds up
 * what a clone would copy. There are two maps, one for cloning and one for transfers; they differ
 * for Xaero and Journeymap and share one list for the other items. The summary walks the clone
 * map, so its totals can be larger than what a transfer takes.
 */
#include "instances/mod_data.hpp"

#include <fmt/format.h>

#include "diag/diag.hpp"
#include "platform/fs_entry.hpp"

namespace quarnel::instances {

namespace fs = std::filesystem;

namespace {

ModDataRoot whole(std::string rel) { return {std::move(rel), {TreeSelection::Whole{}}}; }
// Narrows the folder to entries with these two prefixes, where `whole` takes everything in it.
ModDataRoot server_data(std::string rel) {
  return {std::move(rel), {TreeSelection::Prefixed{{"Multiplayer_", "Realms_"}}}};
}

std::vector<ModDataRoot> shared_roots(TransferItemId item) {
  switch (item) {
    case TransferItemId::Schematics: return {whole("schematics")};
    case TransferItemId::Flashback: return {whole("flashback/replays")};
    case TransferItemId::Replaymod: return {{"replay_recordings", {TreeSelection::TopFiles{}}}};
    case TransferItemId::DistantHorizons: return {whole("Distant_Horizons_server_data")};
    case TransferItemId::Voxy: return {whole(".voxy")};
    case TransferItemId::Bobby: return {whole(".bobby")};
    // Both callers answer these two themselves before asking here, because their folders depend on
    // the operation. Reaching this point would give an empty list.
    case TransferItemId::Xaero:
    case TransferItemId::Journeymap: break;
  }
  return {};
}

}  // namespace

std::vector<ModDataRoot> clone_roots(TransferItemId item) {
  if (item == TransferItemId::Xaero) {
    return {whole("xaero"), whole("XaeroWaypoints"), whole("XaeroWorldMap")};
  }
  if (item == TransferItemId::Journeymap) return {whole("journeymap")};
  return shared_roots(item);
}

// Takes only the multiplayer part of the two map mods, for example `journeymap/data/mp` where a
// clone takes all of `journeymap`.
std::vector<ModDataRoot> transfer_roots(TransferItemId item) {
  if (item == TransferItemId::Xaero) {
    return {server_data("xaero/minimap"), server_data("xaero/world-map"),
            server_data("XaeroWaypoints"), server_data("XaeroWorldMap")};
  }
  if (item == TransferItemId::Journeymap) return {whole("journeymap/data/mp")};
  return shared_roots(item);
}

ModDataSummary summarize_mod_data(const fs::path& game_dir) {
  ModDataSummary out;
  std::uint64_t bytes = 0;
  for (const auto& named : transfer_item_names) {
    for (const auto& root : clone_roots(named.value)) {
      const fs::path path = join_rel(game_dir, root.rel);
      auto kind = platform::classify_entry(path);
      // A folder that cannot be read clears `selectable`, but the loop goes on, so the other
      // folders are still counted and each problem gets its own log line.
      if (auto* err = std::get_if<std::error_code>(&kind)) {
        diag::write(fmt::format("transfer: clone cannot read {} ({})", path.string(),
                                platform::os_error_text(*err)));
        out.selectable = false;
        continue;
      }
      const auto& entry = std::get<platform::EntryKind>(kind).value;
      if (const auto* link = std::get_if<platform::EntryKind::Link>(&entry)) {
        if (link->kind == platform::TargetKind::Missing) {
          diag::write(fmt::format("transfer: clone cannot copy {}: it links to {}, which is missing",
                                  path.string(), link->target.string()));
          out.selectable = false;
          continue;
        }
        // A link counts only when it leads to a folder. Other kinds of entry are passed over
        // without a log line and leave `selectable` alone.
        if (link->kind != platform::TargetKind::Folder) continue;
      } else if (!std::holds_alternative<platform::EntryKind::Folder>(entry)) {
        continue;
      }
      auto listed = list_tree_files(game_dir, root.rel, root.rule);
      if (!listed) {
        diag::write(fmt::format("transfer: clone cannot read {} ({})", path.string(),
                                listed.error().message));
        out.selectable = false;
        continue;
      }
      out.files += static_cast<std::uint32_t>(listed->files.size());
      for (const auto& f : listed->files) bytes += f.size;
    }
  }
  // Summed as an integer and converted once; a double holds whole byte counts exactly up to 2^53.
  out.bytes = static_cast<double>(bytes);
  return out;
}

}  // namespace quarnel::instances
