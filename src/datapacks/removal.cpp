/*
 * Takes one pack out of an instance's library and, for a cascade, out of the worlds too. The run
 * hashes the library file, asks which worlds hold an entry of that name and, for a cascade, which
 * level.dat lists name it, all before it changes anything. Worlds are then handled one at a time,
 * with an outcome noted as each is done. The library file and its registry row come last, and are
 * reached only when no world failed. Each look at the registry loads it afresh under the registry
 * lock.
 */
#include "datapacks/removal.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <set>

#include "datapacks/detect.hpp"
#include "datapacks/library.hpp"
#include "datapacks/placements.hpp"
#include "datapacks/registry.hpp"
#include "datapacks/world_link.hpp"
#include "diag/diag.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/store.hpp"
#include "platform/fs_entry.hpp"
#include "platform/trash.hpp"
#include "util/safe_id.hpp"
#include "util/utf8.hpp"
#include "worlds/level_dat.hpp"

namespace quarnel::datapacks {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

Error io_error(const fs::path& path, const std::error_code& ec) {
  return v::Io{.path = path.string(), .details = platform::os_error_text(ec)};
}

// The removal's own view of a level.dat name: the exact id, or the same id in other letter case
// behind an exact "file/" prefix, the same rule the level.dat edit removes by, so a world counted
// here is never reported cleaned while its name stays.
bool names_pack(const std::vector<std::string>& list, std::string_view id) {
  // With the id "file/pack.zip", the entry "file/PACK.zip" matches but "FILE/pack.zip" does not,
  // because the prefix test is case-sensitive.
  const std::string lower = util::unicode_lower(id);
  for (const auto& name : list)
    if (name == id || (name.starts_with("file/") && util::unicode_lower(name) == lower)) return true;
  return false;
}

// What the level.dat files say about one pack: `naming` has the worlds whose enabled or disabled
// list names it, `unchecked` the worlds that could not be judged, with the reason. A world with no
// level.dat, or with only level.dat_old, lands in neither.
struct Sweep {
  std::vector<std::string> naming;
  std::vector<std::pair<std::string, Error>> unchecked;
};

// Fails as a whole only when the world folders cannot be listed. Trouble inside one world is
// recorded and the loop goes on, so the caller can report that world by itself. Nothing is written
// here.
Result<Sweep> sweep_pack_names(const fs::path& instance, std::string_view filename) {
  Sweep out;
  const std::string id = fmt::format("file/{}", filename);
  const fs::path saves = instance / ".minecraft" / "saves";
  auto worlds = list_world_folders(instance);
  if (!worlds) return error::fail(io_error(saves, worlds.error()));
  for (const std::string& world : *worlds) {
    const fs::path folder = saves / world;
    // The message is logged first, because the error is moved into the list right after.
    auto unchecked = [&](std::string_view why, Error error) {
      diag::write(fmt::format("datapacks: removal sweep cannot check world {}: {}: {}", world, why,
                              error.message()));
      out.unchecked.emplace_back(world, std::move(error));
    };
    auto presence = worlds::level_dat_presence(folder);
    if (!presence) {
      unchecked("could not tell whether it has a level.dat", std::move(presence.error()));
    } else if (*presence == LevelDatPresence::Present) {
      auto level = worlds::read_level_dat_packs(folder);
      if (!level) {
        unchecked("level.dat could not be read", std::move(level.error()));
        // `level` holds no value here, so the lists below must not be read from it.
        continue;
      }
      const worlds::PackLists lists = worlds::read_pack_lists(level->root);
      if (names_pack(lists.enabled, id) || names_pack(lists.disabled, id)) out.naming.push_back(world);
    } else if (*presence == LevelDatPresence::OnlyOld) {
      diag::write(fmt::format("datapacks: removal sweep skips world {}: only level.dat_old survives, so any "
                              "{} name in it stays until the world is restored",
                              world, id));
    }
  }
  return out;
}

// A world that names the pack and holds no entry for it: only its level.dat names go.
Result<void> drop_pack_name(const fs::path& instance, const std::string& world, std::string_view filename) {
  // Checked again here because the name is joined to a folder path and built into a "file/" id
  // below.
  if (!is_plain_file_name(filename)) return error::fail(v::ModsUnsafeFilename{.filename = std::string(filename)});
  auto dirs = worlds::world_dirs(instance, world);
  if (!dirs) return error::fail(std::move(dirs.error()));
  // Held until the function returns, so other code that takes this lock cannot link an entry
  // between the check of the folder and the edit of level.dat.
  std::lock_guard link(world_link_lock());
  auto presence = worlds::level_dat_presence(dirs->world);
  if (!presence) return error::fail(std::move(presence.error()));
  // A world with only level.dat_old is left to the game's own recovery.
  if (*presence == LevelDatPresence::OnlyOld) return error::fail(v::WorldLevelDatOnlyOld{.folder_name = world});
  // No level.dat means no list that could name the pack, so this counts as done.
  if (*presence == LevelDatPresence::Absent) return {};
  auto resolved = resolve_world_entry(dirs->datapacks, filename);
  // Either the lookup itself or its verdict on the entry can fail. Both carry an error code, and
  // both stop the run before level.dat is touched.
  if (!resolved || !resolved->verdict) {
    const std::error_code ec = !resolved ? resolved.error() : resolved->verdict.error();
    return error::fail(mods::instance_path_error(dirs->datapacks / std::string(filename), ec));
  }
  // The caller sends a world here only when the placement scan reported nothing for it, so an
  // entry found now was not compared with the library's copy. Dropping its name would switch off a
  // pack that is still in the folder, so the world is reported as failed instead.
  if (resolved->verdict->kind != Resolution::Kind::NoEntry) {
    const std::string entry = resolved->verdict->kind == Resolution::Kind::ExactName ? std::string(filename)
                                                                                     : resolved->verdict->entry;
    return error::fail(mods::instance_path_error(
        dirs->datapacks / entry, "an entry by this name was not checked as the library's copy, so nothing was removed"));
  }
  if (auto free = worlds::require_world_free(dirs->world); !free) return free;
  auto level = worlds::read_level_dat_packs(dirs->world);
  if (!level) return error::fail(std::move(level.error()));
  auto changed = worlds::remove_pack_entry(level->root, fmt::format("file/{}", filename), &resolved->names);
  if (!changed) return error::fail(std::move(changed.error()));
  // False means neither list changed, and the file is then left unwritten.
  if (*changed) return worlds::level_dat::write_at(dirs->world, *level);
  return {};
}

}  // namespace

// A successful result may still have `removed_from_library` false: that means a world failed and
// `worlds` says which. An error means the run stopped either before any world was changed or at
// the library step, after a cascade may already have cleaned the worlds.
Result<LibraryRemoval> remove_from_library(const fs::path& instance, std::string_view filename, bool cascade) {
  if (!is_plain_file_name(filename)) return error::fail(v::ModsUnsafeFilename{.filename = std::string(filename)});
  const fs::path library_file = instance / "datapacks" / std::string(filename);
  auto sha = mods::sha1_file(library_file);
  if (!sha) return error::fail(io_error(library_file, sha.error()));
  // Empty when the library file is already gone. The run goes on, so that a leftover registry row
  // can still be dropped.
  const std::optional<std::string> library_sha1 = *sha;

  auto scan = placements_of(instance, filename, library_sha1);
  if (!scan) return error::fail(std::move(scan.error()));
  std::optional<Sweep> sweep;
  // Swept before the first world is changed, so a failure to list the worlds returns with
  // everything as it was.
  if (cascade) {
    auto swept = sweep_pack_names(instance, filename);
    if (!swept) return error::fail(std::move(swept.error()));
    sweep = std::move(*swept);
  }

  LibraryRemoval out;
  // Gives a world one outcome even when both searches find it. A world that holds the library's
  // copy and also names it is settled by the placement loop, and the sweep results then skip it.
  std::set<std::string> handled;
  bool failed = false;
  auto fail_world = [&](const std::string& world, Error error) {
    out.worlds.push_back({WorldRemoval::Failed{.world = world, .error = std::move(error)}});
    failed = true;
  };
  // Without a cascade no world is to be changed, so one that could not be checked is logged and
  // does not hold back the library removal.
  for (auto& [world, error] : scan->unchecked) {
    if (cascade) {
      handled.insert(world);
      fail_world(world, std::move(error));
    } else {
      diag::write(fmt::format("datapacks: library removal without cascade could not check world {}: {}", world,
                              error.message()));
    }
  }
  for (const auto& placement : scan->placements) {
    handled.insert(placement.world);
    // The world is already marked as handled, so the sweep leaves its level.dat name alone too:
    // that name belongs to the file that stays. This outcome does not count as a failure.
    if (!placement.ours) {
      out.worlds.push_back({WorldRemoval::KeptNotOurs{{.world = placement.world}}});
    } else if (!cascade) {
      out.worlds.push_back({WorldRemoval::KeptNoCascade{{.world = placement.world}}});
    } else if (auto unlinked = remove_at(instance, placement.world, filename, true); unlinked) {
      out.worlds.push_back({WorldRemoval::Removed{{.world = placement.world}}});
    } else {
      fail_world(placement.world, std::move(unlinked.error()));
    }
  }
  if (sweep) {
    for (auto& [world, error] : sweep->unchecked)
      if (handled.insert(world).second) fail_world(world, std::move(error));
    for (const auto& world : sweep->naming) {
      if (!handled.insert(world).second) continue;
      if (auto dropped = drop_pack_name(instance, world, filename); dropped) {
        out.worlds.push_back({WorldRemoval::Removed{{.world = world}}});
      } else {
        fail_world(world, std::move(dropped.error()));
      }
    }
  }
  // Worlds cleaned so far stay clean, and the library file and row are left for the next run,
  // which then finds just the remaining worlds.
  if (failed) return out;

  std::vector<DatapackRow> rows;
  {
    std::lock_guard guard(datapack_registry_lock());
    // A copy of the rows, so `row` below points into this local vector and stays valid after the
    // lock is released.
    rows = load_registry(instance).record.datapacks;
  }
  const DatapackRow* row = nullptr;
  for (const auto& r : rows)
    if (r.pack.filename == filename) row = &r;
  // A pack with no row, or from a source other than these two, takes the Trash path below.
  const bool from_catalogue = row && (row->pack.source == mods::ModSource::Modrinth ||
                                      row->pack.source == mods::ModSource::Curseforge);
  if (library_sha1) {
    // A pack the catalogues cannot give back goes to the Trash rather than away for good.
    if (!from_catalogue) {
      // A value here is the failure; an empty result means the file was moved.
      if (auto trashed = platform::recycle_path(library_file))
        return error::fail(mods::instance_path_error(library_file, *trashed));
    } else {
      std::error_code ec;
      fs::remove(library_file, ec);
      // A file that vanished since it was hashed is as good as removed.
      if (ec && ec != std::errc::no_such_file_or_directory)
        return error::fail(mods::instance_path_error(library_file, ec));
    }
  }

  std::lock_guard guard(datapack_registry_lock());
  // Loaded again instead of saving the earlier rows, which would undo changes made to the registry
  // in between. The file goes before the row: if the save fails, a later run finds no file, skips
  // that step and drops the row.
  LoadedRegistry loaded = load_registry(instance);
  if (!loaded.writable)
    return error::fail(mods::instance_path_error(registry_path_at(instance),
                                                 "the registry could not be read; not saving over it"));
  std::erase_if(loaded.record.datapacks, [&](const DatapackRow& r) { return r.pack.filename == filename; });
  if (auto saved = save_registry(instance, loaded.record); !saved) return error::fail(std::move(saved.error()));
  out.removed_from_library = true;
  return out;
}

}  // namespace quarnel::datapacks
