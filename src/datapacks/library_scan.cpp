/*
 * Reads what the library view needs from disk, then works out from that snapshot how a pack stands
 * in a world. The scan collects for a world its level file, its pack lists and its datapacks
 * entries, and matches registry file names to those entries. derive_placement later touches no
 * files and combines these parts into a state. A part that could not be read stays unset in
 * WorldScan, and derive_placement turns that into an unknown state or a missing one, not an error.
 */
#include "datapacks/library_scan.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>

#include "diag/diag.hpp"
#include "platform/fs_entry.hpp"
#include "util/lossy_utf8.hpp"
#include "util/safe_id.hpp"
#include "util/utf8.hpp"

namespace quarnel::datapacks {

namespace fs = std::filesystem;

namespace {

// The stable sort leaves names that are equal once lower-cased, such as "A" and "a", in the order
// they were found.
template <class T, class Key>
void sort_by_lower(std::vector<T>& items, Key key) {
  std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) {
    return util::unicode_lower(key(a)) < util::unicode_lower(key(b));
  });
}

// An exact, case-sensitive match, so the id has to use the spelling of the entry on disk.
bool names(const std::vector<std::string>& list, std::string_view id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// Needs scan.entries to be set, as it is dereferenced without a test. A row that matches no entry
// gets no resolution, which derive_placement reads as the pack not being in the folder.
void resolve_rows(WorldScan& scan, const fs::path& folder, const std::vector<DatapackRow>& rows) {
  std::vector<std::string> entry_names;
  for (const auto& entry : *scan.entries) entry_names.push_back(entry.name);
  for (const auto& row : rows) {
    const std::string& filename = row.pack.filename;
    auto verdict = resolve_among(folder, entry_names, filename);
    if (verdict) {
      if (verdict->kind == Resolution::Kind::ExactName)
        scan.resolutions[filename] = {.entry = filename, .unsure = false};
      else if (verdict->kind == Resolution::Kind::CaseVariant)
        scan.resolutions[filename] = {.entry = verdict->entry, .unsure = false};
      continue;
    }
    diag::write(fmt::format(
        "datapacks library: could not tell whether {} holds {}: {}; its placement shows an unknown state",
        folder.string(), filename, platform::os_error_text(verdict.error())));
    // The folder gave no answer, so the first entry that matches by letter case stands in. It is
    // marked unsure, and derive_placement then reports the placement as unreadable instead of
    // trusting the match.
    const std::string wanted = util::unicode_lower(filename);
    for (const auto& name : entry_names) {
      if (util::unicode_lower(name) != wanted) continue;
      scan.resolutions[filename] = {.entry = name, .unsure = true};
      break;
    }
  }
}

}  // namespace

std::optional<std::vector<std::string>> list_library_folders(const fs::path& library) {
  std::vector<std::string> out;
  std::error_code ec;
  fs::directory_iterator it(library, ec);
  // A library folder that does not exist yet is an ordinary empty library, not a read failure.
  if (ec == std::errc::no_such_file_or_directory) return out;
  if (ec) {
    diag::write(fmt::format("datapacks library: could not read {}: {}", library.string(),
                            platform::os_error_text(ec)));
    return std::nullopt;
  }
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link to a folder is not listed.
    if (::lstat(it->path().c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      out.push_back(util::lossy_utf8(it->path().filename().native()));
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops as if finished.
  // The error code tells the two apart, and the partial list is then dropped.
  if (ec) {
    diag::write(fmt::format("datapacks library: could not read an entry of {}: {}",
                            library.string(), platform::os_error_text(ec)));
    return std::nullopt;
  }
  sort_by_lower(out, [](const std::string& name) -> const std::string& { return name; });
  return out;
}

std::vector<WorldScan> scan_worlds_for_library(const fs::path& instance,
                                               const std::vector<DatapackRow>& rows) {
  std::vector<WorldScan> out;
  const fs::path saves = instance / ".minecraft" / "saves";
  const fs::path library = instance / "datapacks";
  auto names = list_world_folders(instance);
  if (!names) return out;
  for (const std::string& raw : *names) {
    const fs::path world = saves / raw;
    WorldScan scan{.world = raw, .level_dat = {}, .lists = {}, .entries = {}, .resolutions = {}};
    // Reading the lists needs the level.dat presence, so failing here leaves both unset. If just
    // the lists fail, the presence is kept. The datapacks folder is read in each of these cases.
    if (auto presence = worlds::level_dat_presence(world)) {
      scan.level_dat = *presence;
      if (auto lists = worlds::read_world_pack_states(world, *presence)) {
        scan.lists = std::move(*lists);
      } else {
        diag::write(fmt::format("datapacks: library view shows {} with no state: could not read its data pack lists: {}",
                                world.string(), lists.error().message()));
      }
    } else {
      diag::write(fmt::format(
          "datapacks: library view shows {} with no state: could not tell whether it has a level.dat: {}",
          world.string(), presence.error().message()));
    }

    const fs::path folder = world / "datapacks";
    auto entries = classify_world_entries(folder, [&](std::string_view name, const fs::path& path) {
      return looks_like_library_copy(rows, library, name, path);
    });
    if (entries) {
      // The entries must be stored before resolve_rows runs, because it reads them from the scan.
      scan.entries = std::move(*entries);
      resolve_rows(scan, folder, rows);
    } else {
      diag::write(fmt::format("datapacks library: could not read {}: {}; its placements show an unknown state",
                              folder.string(), platform::os_error_text(entries.error())));
    }
    out.push_back(std::move(scan));
  }
  sort_by_lower(out, [](const WorldScan& scan) -> const std::string& { return scan.world; });
  return out;
}

LibraryViewScan library_view_scan(const fs::path& instance, const std::vector<DatapackRow>& rows) {
  return {.library_folders = list_library_folders(instance / "datapacks"),
          .worlds = scan_worlds_for_library(instance, rows)};
}

// With resolve set, the registry name is translated through scan.resolutions, so "Loud.zip" may
// lead to an entry "LOUD.zip" and the id "file/LOUD.zip". Without it, the name must equal an entry
// exactly.
std::optional<DatapackPlacementView> derive_placement(const WorldScan& scan, std::string_view name,
                                                      bool resolve, const PackCompat& compat) {
  DatapackPlacementView view{.world = scan.world, .state = {}, .ignored_reason = {}, .level_dat = scan.level_dat};
  auto unknown = [&] {
    view.ignored_reason = IgnoredReason::Unreadable;
    return view;
  };
  // An unreadable folder gives a view marked Unreadable rather than none, since none would claim
  // that the pack is absent.
  if (!scan.entries) return unknown();

  std::optional<std::string> on_disk;
  if (resolve) {
    if (auto it = scan.resolutions.find(std::string(name)); it != scan.resolutions.end()) {
      if (it->second.unsure) return unknown();
      on_disk = it->second.entry;
    }
  } else {
    on_disk = std::string(name);
  }
  const WorldEntry* entry = nullptr;
  if (on_disk) {
    for (const auto& candidate : *scan.entries)
      if (candidate.name == *on_disk) entry = &candidate;
  }
  const std::string id = fmt::format("file/{}", entry ? entry->name : std::string(name));

  if (!scan.lists) {
    // Without lists, an absent entry leaves nothing that ties the pack to this world. A present
    // one is returned with its state unset, unless the entry itself is ignored.
    if (!entry) return std::nullopt;
    if (entry->ignored) {
      view.state = WorldPackState::Ignored;
      view.ignored_reason = entry->ignored;
    }
    return view;
  }
  const worlds::PackLists& lists = *scan.lists;
  if (!entry) {
    // The file is gone but the world still names it. The enabled list is tested first, so an id in
    // both lists comes out as Orphaned.
    if (names(lists.enabled, id)) {
      view.state = WorldPackState::Orphaned;
    } else if (names(lists.disabled, id)) {
      view.state = WorldPackState::NotAdded;
    } else {
      return std::nullopt;
    }
    return view;
  }
  if (entry->ignored) {
    view.state = WorldPackState::Ignored;
    // compat describes the library's pack, so it is applied just to entries recognised as library
    // copies; another file of the same name is not judged by it.
    view.ignored_reason = entry->ignored;
  } else if (entry->library_copy && std::holds_alternative<PackCompat::WontLoad>(compat.value)) {
    view.state = WorldPackState::Ignored;
    view.ignored_reason = IgnoredReason::NotLoadable;
  } else {
    // Disabled requires the id in the disabled list and not in the enabled one. An entry in
    // neither list, or in both, counts as Enabled.
    view.state = names(lists.disabled, id) && !names(lists.enabled, id) ? WorldPackState::Disabled
                                                                        : WorldPackState::Enabled;
  }
  return view;
}

}  // namespace quarnel::datapacks
