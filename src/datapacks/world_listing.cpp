/*
 * Builds the row list for one world by merging three sources: the entries in its datapacks folder,
 * the instance's library and the names in level.dat. scan_world_datapacks first matches library
 * rows to entries on disk, then emits rows for the entries, for library packs no entry holds, and
 * for names left over in the lists. row_for decides the state of each row from the same inputs, so
 * the three passes differ just in what they hand it. The order of the passes matters, because the
 * last one skips names that the earlier ones already carry.
 */
#include "datapacks/world_listing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "datapacks/detect.hpp"
#include "platform/fs_entry.hpp"
#include "util/utf8.hpp"

namespace quarnel::datapacks {

namespace v = error::variants;
using worlds::PackLists;

namespace {

bool listed(const std::vector<std::string>& list, std::string_view id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// The state rule: a row not on disk is orphaned or not added, an entry the game passes over is
// ignored, and any other pack loads unless level.dat only disables it.
WorldDatapack row_for(const std::string& name, const WorldEntry* entry, const PackLists& lists,
                      bool in_library, PackCompat compat) {
  // The lists name packs by id, so "a.zip" is looked up as "file/a.zip", with letter case
  // significant.
  const std::string id = fmt::format("file/{}", name);
  WorldDatapack row{.filename = name, .state = WorldPackState::NotAdded, .ignored_reason = {},
                    .in_library = in_library, .compat = std::move(compat)};
  if (!entry) {
    // Being in the disabled list alone does not make a missing pack orphaned; it stays NotAdded.
    row.state = listed(lists.enabled, id) ? WorldPackState::Orphaned : WorldPackState::NotAdded;
  } else if (entry->ignored) {
    row.state = WorldPackState::Ignored;
    row.ignored_reason = entry->ignored;
  } else if (entry->library_copy && std::holds_alternative<PackCompat::WontLoad>(row.compat.value)) {
    row.state = WorldPackState::Ignored;
    row.ignored_reason = IgnoredReason::NotLoadable;
  } else {
    // Enabled wins when a name is in both lists, and a name in neither list also counts as
    // enabled.
    row.state = listed(lists.disabled, id) && !listed(lists.enabled, id) ? WorldPackState::Disabled
                                                                         : WorldPackState::Enabled;
  }
  return row;
}

}  // namespace

error::Result<std::vector<WorldDatapack>> scan_world_datapacks(const WorldScanInput& input) {
  const auto& rows = input.rows;
  const auto judged = [&](const DatapackRow& row) {
    return input.verdict ? input.verdict(row) : PackCompat{PackCompat::Unknown{}};
  };
  auto entries = classify_world_entries(input.datapacks, [&](std::string_view name, const std::filesystem::path& path) {
    return is_library_copy(rows, input.library, name, path);
  });
  // A datapacks folder that does not exist is no failure here: library packs and listed names
  // still get their rows.
  if (!entries)
    return error::fail(v::Io{.path = input.datapacks.string(), .details = platform::os_error_text(entries.error())});
  std::vector<std::string> entry_names;
  for (const auto& entry : *entries) entry_names.push_back(entry.name);

  // Which library pack each entry holds.
  std::map<std::string, const DatapackRow*> row_of_entry;
  std::set<const DatapackRow*> held;
  for (const auto& row : rows) {
    auto resolved = resolve_among(input.datapacks, entry_names, row.pack.filename);
    if (!resolved)
      return error::fail(v::Io{.path = input.datapacks.string(),
                               .details = fmt::format("could not tell whether it holds {}: {}", row.pack.filename,
                                                      platform::os_error_text(resolved.error()))});
    if (resolved->kind == Resolution::Kind::NoEntry) continue;
    const std::string& name = resolved->kind == Resolution::Kind::ExactName ? row.pack.filename : resolved->entry;
    // emplace keeps the first library row, in registry order, when two resolve to the same entry;
    // both still go into held, so neither gets a second row below.
    row_of_entry.emplace(name, &row);
    held.insert(&row);
  }

  std::vector<WorldDatapack> out;
  const PackCompat unknown{PackCompat::Unknown{}};
  for (const auto& entry : *entries) {
    auto it = row_of_entry.find(entry.name);
    const DatapackRow* row = it == row_of_entry.end() ? nullptr : it->second;
    // The verdict belongs to the library's file, so an entry that merely shares its name stays
    // undecided.
    out.push_back(row_for(entry.name, &entry, input.lists, row != nullptr,
                          row && entry.library_copy ? judged(*row) : unknown));
  }
  for (const auto& row : rows)
    if (!held.contains(&row)) out.push_back(row_for(row.pack.filename, nullptr, input.lists, true, judged(row)));
  // Names only level.dat still gives: none where a row already carries the exact name, or where
  // one entry on disk is the same name in other letters.
  std::set<std::string> carried;
  for (const auto& row : out) carried.insert(row.filename);
  for (const auto* list : {&input.lists.enabled, &input.lists.disabled}) {
    for (const auto& id : *list) {
      if (!id.starts_with("file/")) continue;
      const std::string name = id.substr(5);
      const std::string lower = util::unicode_lower(name);
      const auto entry_matches = std::count_if(entry_names.begin(), entry_names.end(),
                                               [&](const std::string& e) { return util::unicode_lower(e) == lower; });
      // With a.zip and A.zip on disk, "A.ZIP" matches two entries and gets its own row; with a.zip
      // alone it matches one and is skipped. The insert also drops a name found in both lists.
      if (entry_matches == 1 || !carried.insert(name).second) continue;
      out.push_back(row_for(name, nullptr, input.lists, false, unknown));
    }
  }
  // The exact name breaks ties between equal lower-cased names, so A.zip comes before a.zip on
  // each scan.
  std::stable_sort(out.begin(), out.end(), [](const WorldDatapack& a, const WorldDatapack& b) {
    const std::string la = util::unicode_lower(a.filename), lb = util::unicode_lower(b.filename);
    return la != lb ? la < lb : a.filename < b.filename;
  });
  return out;
}

}  // namespace quarnel::datapacks
