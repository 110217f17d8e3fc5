#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include "datapacks/records.hpp"
#include "datapacks/registry.hpp"
#include "error/error.hpp"
#include "worlds/level_dat.hpp"

// The rows of one world's datapack tab, from what lies in its datapacks folder, the instance's
// library and the names its level.dat lists.
namespace quarnel::datapacks {

// The game's verdict on a library pack for this instance; none gives the undecided one.
using PackVerdict = std::function<PackCompat(const DatapackRow&)>;

struct WorldScanInput {
  std::filesystem::path datapacks;  // the world's own folder
  std::filesystem::path library;    // the instance's library folder
  std::vector<DatapackRow> rows;    // the library, in registry order
  worlds::PackLists lists;          // from level.dat
  PackVerdict verdict;
};

// Every entry the game could take for a pack, every library pack (on the entry that holds it, or
// a row of its own), and every "file/" name of the lists that nothing else carries; sorted by
// lower-cased name. Fails when the folder cannot be listed or a case-variant entry cannot be
// told apart from the library's name.
error::Result<std::vector<WorldDatapack>> scan_world_datapacks(const WorldScanInput& input);

}  // namespace quarnel::datapacks
