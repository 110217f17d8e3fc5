#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "datapacks/detect.hpp"
#include "datapacks/records.hpp"
#include "datapacks/registry.hpp"
#include "worlds/level_dat.hpp"

// The disk side of the library view: the folders in the library it cannot use, every world with
// its level file, pack lists and datapacks entries, and a pack's placement in one scanned world.
// Nothing here fails its caller: what cannot be read becomes unknown, with a log line.
namespace quarnel::datapacks {

// Folders at the top of the library folder, sorted by lower-cased name; empty when the folder
// does not exist, none when it cannot be read.
std::optional<std::vector<std::string>> list_library_folders(const std::filesystem::path& library);

struct WorldScan {
  std::string world;
  std::optional<LevelDatPresence> level_dat;
  std::optional<worlds::PackLists> lists;
  std::optional<std::vector<WorldEntry>> entries;
  struct Resolved {
    std::string entry;
    bool unsure = false;  // matched by letter case alone when the folder could not tell
  };
  std::map<std::string, Resolved> resolutions;  // by registry file name
};

// Every usable world folder under .minecraft/saves, sorted by lower-cased name.
std::vector<WorldScan> scan_worlds_for_library(const std::filesystem::path& instance,
                                               const std::vector<DatapackRow>& rows);

struct LibraryViewScan {
  std::optional<std::vector<std::string>> library_folders;
  std::vector<WorldScan> worlds;
};
LibraryViewScan library_view_scan(const std::filesystem::path& instance,
                                  const std::vector<DatapackRow>& rows);

// A pack's placement in one world: `resolve` when `name` is a registry file name to be found by
// the scan's resolutions, else the entry of exactly that name. None when the world neither
// holds the pack nor names it.
std::optional<DatapackPlacementView> derive_placement(const WorldScan& scan, std::string_view name,
                                                      bool resolve, const PackCompat& compat);

}  // namespace quarnel::datapacks
