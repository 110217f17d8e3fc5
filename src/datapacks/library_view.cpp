/*
 * Merges registry rows and the entries found in worlds into one sorted list of packs, then gives
 * each pack its verdict and its placements. The rows are read before the scan because the scan
 * takes them as input. Names are collected and sorted first, and the entries are built from that
 * list, so the output keeps its order.
 */
#include "datapacks/library_view.hpp"

#include <algorithm>
#include <set>

#include "datapacks/library_scan.hpp"
#include "datapacks/registry.hpp"
#include "util/utf8.hpp"

namespace quarnel::datapacks {

DatapackLibraryView library_view(const std::filesystem::path& instance, std::optional<GameFormat> game) {
  const std::vector<DatapackRow> rows = list_registry(instance);
  const LibraryViewScan scan = library_view_scan(instance, rows);

  struct Item {
    std::string name;
    bool in_library = false;
  };
  std::vector<Item> items;
  std::set<std::string> names;
  for (const auto& row : rows)
    if (names.insert(row.pack.filename).second) items.push_back({row.pack.filename, true});
  // A pack gone from the library keeps loading in the worlds that hold it, so they show it too.
  for (const auto& world : scan.worlds) {
    // A world that has no entry list, or whose level.dat state is unknown or Absent, adds no
    // names, yet it still appears in out.worlds.
    if (!world.entries || !world.level_dat || *world.level_dat == LevelDatPresence::Absent) continue;
    for (const auto& entry : *world.entries) {
      // An entry that a row resolves to in this world belongs to that row, even under another
      // name, and would otherwise be listed twice.
      const bool placement_of_row =
          std::any_of(world.resolutions.begin(), world.resolutions.end(),
                      [&](const auto& resolved) { return resolved.second.entry == entry.name; });
      if (placement_of_row || entry.ignored || !names.insert(entry.name).second) continue;
      items.push_back({entry.name, false});
    }
  }
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    // Names that differ only in case fall back to the raw comparison, which puts "A.zip" before
    // "a.zip".
    const std::string la = util::unicode_lower(a.name), lb = util::unicode_lower(b.name);
    return la != lb ? la < lb : a.name < b.name;
  });

  DatapackLibraryView out;
  for (const auto& item : items) {
    const DatapackRow* row = nullptr;
    if (item.in_library)
      for (const auto& r : rows)
        if (!row && r.pack.filename == item.name) row = &r;
    DatapackLibraryEntry entry{.pack = row ? row->pack : stub_library_row(item.name),
                               .in_library = row != nullptr,
                               .compat = verdict(row ? row->mcmeta : std::nullopt, game),
                               .placements = {}};
    for (const auto& world : scan.worlds)
      if (auto view = derive_placement(world, item.name, row != nullptr, entry.compat))
        entry.placements.push_back(std::move(*view));
    out.entries.push_back(std::move(entry));
  }
  for (const auto& world : scan.worlds) out.worlds.push_back({.world = world.world, .level_dat = world.level_dat});
  out.library_folders = scan.library_folders;
  return out;
}

}  // namespace quarnel::datapacks
