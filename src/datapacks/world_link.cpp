#include "datapacks/world_link.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "datapacks/detect.hpp"
#include "datapacks/library.hpp"
#include "datapacks/library_scan.hpp"
#include "datapacks/pack_zip.hpp"
#include "datapacks/placements.hpp"
#include "datapacks/registry.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/store.hpp"
#include "platform/fs_entry.hpp"
#include "util/utf8.hpp"
#include "worlds/level_dat.hpp"

namespace quarnel::datapacks {

namespace fs = std::filesystem;
namespace v = error::variants;
using error::Error;
using worlds::PackLists;

namespace {

Error io_at(const fs::path& path, std::string details) {
  return v::Io{.path = path.string(), .details = std::move(details)};
}
std::error_code errno_code() { return std::error_code(errno, std::generic_category()); }

error::Result<void> plain_name(std::string_view filename) {
  if (is_plain_file_name(filename)) return {};
  return error::fail(v::ModsUnsafeFilename{.filename = std::string(filename)});
}

bool listed(const std::vector<std::string>& list, std::string_view id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// The entry a name denotes, or none; a failure to list the folder or to compare two spellings
// is handed back as it is.
struct Found {
  std::vector<std::string> names;
  std::optional<std::string> entry;
};
tl::expected<Found, std::pair<fs::path, std::error_code>> find_entry(const fs::path& folder,
                                                                     std::string_view filename) {
  auto resolved = resolve_world_entry(folder, filename);
  if (!resolved) return tl::unexpected(std::pair{folder, resolved.error()});
  if (!resolved->verdict)
    return tl::unexpected(std::pair{folder / std::string(filename), resolved->verdict.error()});
  Found out{.names = std::move(resolved->names), .entry = std::nullopt};
  if (resolved->verdict->kind == Resolution::Kind::ExactName) out.entry = std::string(filename);
  if (resolved->verdict->kind == Resolution::Kind::CaseVariant) out.entry = resolved->verdict->entry;
  return out;
}

// The state rule for an entry on disk.
WorldDatapack row_for(const std::string& name, const WorldEntry* entry, const PackLists& lists,
                      bool in_library, PackCompat compat) {
  const std::string id = fmt::format("file/{}", name);
  WorldDatapack row{.filename = name, .state = WorldPackState::NotAdded, .ignored_reason = {},
                    .in_library = in_library, .compat = std::move(compat)};
  if (!entry) {
    row.state = listed(lists.enabled, id) ? WorldPackState::Orphaned : WorldPackState::NotAdded;
  } else if (entry->ignored) {
    row.state = WorldPackState::Ignored;
    row.ignored_reason = entry->ignored;
  } else if (entry->library_copy && std::holds_alternative<PackCompat::WontLoad>(row.compat.value)) {
    row.state = WorldPackState::Ignored;
    row.ignored_reason = IgnoredReason::NotLoadable;
  } else {
    row.state = listed(lists.disabled, id) && !listed(lists.enabled, id) ? WorldPackState::Disabled
                                                                         : WorldPackState::Enabled;
  }
  return row;
}

// Same content, read only when the sizes agree.
tl::expected<bool, Error> same_bytes(const fs::path& a, const fs::path& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0) return tl::unexpected(io_at(a, platform::os_error_text(errno_code())));
  if (::stat(b.c_str(), &sb) != 0) return tl::unexpected(io_at(b, platform::os_error_text(errno_code())));
  if (sa.st_size != sb.st_size) return false;
  auto ha = mods::sha1_file(a);
  if (!ha) return tl::unexpected(io_at(a, platform::os_error_text(ha.error())));
  auto hb = mods::sha1_file(b);
  if (!hb) return tl::unexpected(io_at(b, platform::os_error_text(hb.error())));
  return *ha && *hb && **ha == **hb;
}

}  // namespace

error::Result<WorldDatapackListing> list_for_world(const fs::path& instance, std::string_view world,
                                                   std::optional<GameFormat> game) {
  auto dirs = worlds::world_dirs(instance, world);
  if (!dirs) return error::fail(std::move(dirs.error()));
  auto presence = worlds::level_dat_presence(dirs->world);
  if (!presence) return error::fail(std::move(presence.error()));
  WorldDatapackListing out{.level_dat = *presence, .packs = {}};
  if (*presence == LevelDatPresence::Absent) return out;
  auto states = worlds::read_world_pack_states(dirs->world, *presence);
  if (!states) return error::fail(std::move(states.error()));
  const PackLists lists = states->value_or(PackLists{});

  const std::vector<DatapackRow> rows = list_registry(instance);
  const fs::path library = instance / "datapacks";
  auto entries = classify_world_entries(dirs->datapacks, [&](std::string_view name, const fs::path& path) {
    return is_library_copy(rows, library, name, path);
  });
  if (!entries) return error::fail(io_at(dirs->datapacks, platform::os_error_text(entries.error())));
  std::vector<std::string> entry_names;
  for (const auto& entry : *entries) entry_names.push_back(entry.name);

  // Which registry row each entry stands for.
  std::map<std::string, const DatapackRow*> row_of_entry;
  std::set<const DatapackRow*> held;
  for (const auto& row : rows) {
    auto resolved = resolve_among(dirs->datapacks, entry_names, row.pack.filename);
    if (!resolved)
      return error::fail(io_at(dirs->datapacks, fmt::format("could not tell whether it holds {}: {}", row.pack.filename,
                                                            platform::os_error_text(resolved.error()))));
    if (resolved->kind == Resolution::Kind::NoEntry) continue;
    const std::string& name = resolved->kind == Resolution::Kind::ExactName ? row.pack.filename : resolved->entry;
    row_of_entry.emplace(name, &row);
    held.insert(&row);
  }
  const PackCompat unknown{PackCompat::Unknown{}};
  for (const auto& entry : *entries) {
    auto it = row_of_entry.find(entry.name);
    const DatapackRow* row = it == row_of_entry.end() ? nullptr : it->second;
    const PackCompat compat = row && entry.library_copy ? verdict(row->mcmeta, game) : unknown;
    out.packs.push_back(row_for(entry.name, &entry, lists, row != nullptr, compat));
  }
  for (const auto& row : rows)
    if (!held.contains(&row))
      out.packs.push_back(row_for(row.pack.filename, nullptr, lists, true, verdict(row.mcmeta, game)));
  // Names only level.dat still gives, with no file and no library pack behind them.
  std::set<std::string> seen;
  for (const auto* list : {&lists.enabled, &lists.disabled}) {
    for (const auto& id : *list) {
      if (!id.starts_with("file/")) continue;
      const std::string name = id.substr(5);
      const bool row_named = std::any_of(rows.begin(), rows.end(), [&](const DatapackRow& r) { return r.pack.filename == name; });
      const std::string lower = util::unicode_lower(name);
      const auto entry_matches = std::count_if(entry_names.begin(), entry_names.end(),
                                               [&](const std::string& e) { return util::unicode_lower(e) == lower; });
      if (row_named || entry_matches == 1 || !seen.insert(name).second) continue;
      out.packs.push_back(row_for(name, nullptr, lists, false, unknown));
    }
  }
  std::stable_sort(out.packs.begin(), out.packs.end(), [](const WorldDatapack& a, const WorldDatapack& b) {
    const std::string la = util::unicode_lower(a.filename), lb = util::unicode_lower(b.filename);
    return la != lb ? la < lb : a.filename < b.filename;
  });
  return out;
}

error::Result<mods::Placement> add_at(const fs::path& instance, std::string_view world, std::string_view filename) {
  if (auto ok = plain_name(filename); !ok) return error::fail(std::move(ok.error()));
  auto dirs = worlds::world_dirs(instance, world);
  if (!dirs) return error::fail(std::move(dirs.error()));
  const std::string name(filename);
  if (!name.ends_with(".zip")) return error::fail(v::DatapackInvalid{.filename = name, .reason = error::DatapackRejection::NotAZip});
  const fs::path source = instance / "datapacks" / name;
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0) {
    if (errno == ENOENT)
      return error::fail(mods::instance_path_error(source, fmt::format("{} is not in this instance's datapack library", name)));
    return error::fail(mods::instance_path_error(source, errno_code()));
  }
  auto has_mcmeta = zip_has_root_pack_mcmeta(source);

  std::lock_guard link(world_link_lock());
  if (auto gate = worlds::require_level_dat(dirs->world, world); !gate) return error::fail(std::move(gate.error()));
  if (!has_mcmeta) return error::fail(io_at(source, has_mcmeta.error().text));
  if (!*has_mcmeta) return error::fail(v::DatapackInvalid{.filename = name, .reason = error::DatapackRejection::NotAPack});
  if (auto free = worlds::require_world_free(dirs->world); !free) return error::fail(std::move(free.error()));
  auto level = worlds::read_level_dat_packs(dirs->world);
  if (!level) return error::fail(std::move(level.error()));
  {
    worlds::nbt::NamedTag trial = level->root;
    if (auto tried = worlds::set_pack_enabled(trial, "file/" + name, true); !tried)
      return error::fail(std::move(tried.error()));
  }
  auto before = find_entry(dirs->datapacks, name);
  if (!before) return error::fail(mods::instance_path_error(before.error().first, before.error().second));
  if (before->entry && !before->entry->ends_with(".zip"))
    return error::fail(v::DatapackInvalid{.filename = *before->entry, .reason = error::DatapackRejection::NotAZip});

  std::error_code ec;
  fs::create_directories(dirs->datapacks, ec);
  if (ec) return error::fail(mods::instance_path_error(dirs->datapacks, ec));
  const fs::path target = dirs->datapacks / name;
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode))
      return error::fail(v::ModsFilenameConflict{.filename = name, .existing_sha = {}, .incoming_sha = {}});
    auto same = same_bytes(target, source);
    if (!same) return error::fail(std::move(same.error()));
    if (!*same) {
      auto theirs = mods::sha1_file(target);
      auto ours = mods::sha1_file(source);
      return error::fail(v::ModsFilenameConflict{.filename = name,
                                                 .existing_sha = theirs && *theirs ? **theirs : std::string(),
                                                 .incoming_sha = ours && *ours ? **ours : std::string()});
    }
  } else if (errno != ENOENT) {
    return error::fail(mods::instance_path_error(target, errno_code()));
  }
  auto placed = mods::materialize(source, target, false);
  if (!placed) return error::fail(mods::instance_path_error(placed.error().path, placed.error().details()));

  auto after = find_entry(dirs->datapacks, name);
  if (!after) return error::fail(mods::instance_path_error(after.error().first, after.error().second));
  if (!after->entry)
    return error::fail(mods::instance_path_error(target, "the linked pack is not listed in the world's datapacks folder"));
  if (!after->entry->ends_with(".zip"))
    return error::fail(v::DatapackInvalid{.filename = *after->entry, .reason = error::DatapackRejection::NotAZip});
  auto changed = worlds::set_pack_enabled(level->root, "file/" + *after->entry, true);
  if (!changed) return error::fail(std::move(changed.error()));
  if (*changed)
    if (auto written = worlds::level_dat::write_at(dirs->world, *level); !written)
      return error::fail(std::move(written.error()));
  return *placed;
}

error::Result<void> set_enabled_at(const fs::path& instance, std::string_view world, std::string_view filename,
                                   bool enabled) {
  if (auto ok = plain_name(filename); !ok) return ok;
  auto dirs = worlds::world_dirs(instance, world);
  if (!dirs) return error::fail(std::move(dirs.error()));
  std::lock_guard link(world_link_lock());
  if (auto gate = worlds::require_level_dat(dirs->world, world); !gate) return gate;
  auto found = find_entry(dirs->datapacks, filename);
  if (!found) return error::fail(io_at(dirs->datapacks, platform::os_error_text(found.error().second)));
  const std::string id = fmt::format("file/{}", found->entry.value_or(std::string(filename)));
  if (auto free = worlds::require_world_free(dirs->world); !free) return free;
  auto level = worlds::read_level_dat_packs(dirs->world);
  if (!level) return error::fail(std::move(level.error()));
  auto changed = worlds::set_pack_enabled(level->root, id, enabled);
  if (!changed) return error::fail(std::move(changed.error()));
  if (!*changed) return {};
  return worlds::level_dat::write_at(dirs->world, *level);
}

error::Result<void> remove_at(const fs::path& instance, std::string_view world, std::string_view filename,
                              bool allow_no_level_dat) {
  if (auto ok = plain_name(filename); !ok) return ok;
  auto dirs = worlds::world_dirs(instance, world);
  if (!dirs) return error::fail(std::move(dirs.error()));
  std::lock_guard link(world_link_lock());
  auto presence = worlds::level_dat_presence(dirs->world);
  if (!presence) return error::fail(std::move(presence.error()));
  if (*presence == LevelDatPresence::OnlyOld)
    return error::fail(v::WorldLevelDatOnlyOld{.folder_name = std::string(world)});
  if (*presence == LevelDatPresence::Absent && !allow_no_level_dat)
    return error::fail(v::WorldLevelDatMissing{.folder_name = std::string(world)});
  auto found = find_entry(dirs->datapacks, filename);
  if (!found) return error::fail(mods::instance_path_error(found.error().first, found.error().second));
  if (auto free = worlds::require_world_free(dirs->world); !free) return free;

  std::optional<worlds::LevelDat> edited;
  if (*presence == LevelDatPresence::Present) {
    auto level = worlds::read_level_dat_packs(dirs->world);
    if (!level) return error::fail(std::move(level.error()));
    std::vector<std::string> others;
    for (const auto& name : found->names)
      if (!found->entry || name != *found->entry) others.push_back(name);
    auto changed = worlds::remove_pack_entry(
        level->root, fmt::format("file/{}", found->entry.value_or(std::string(filename))), &others);
    if (!changed) return error::fail(std::move(changed.error()));
    if (*changed) edited = std::move(*level);
  }
  if (found->entry) {
    // The entry first: a world whose entry cannot go keeps its name too. A folder goes with what
    // it holds, links inside it as links; a link goes as itself.
    const fs::path entry = dirs->datapacks / *found->entry;
    struct stat st {};
    if (::lstat(entry.c_str(), &st) != 0) {
      if (errno != ENOENT) return error::fail(mods::instance_path_error(entry, errno_code()));
    } else {
      std::error_code ec;
      if (S_ISDIR(st.st_mode)) {
        fs::remove_all(entry, ec);
      } else {
        fs::remove(entry, ec);
      }
      if (ec) return error::fail(mods::instance_path_error(entry, ec));
    }
  }
  if (edited) return worlds::level_dat::write_at(dirs->world, *edited);
  return {};
}

error::Result<WorldEntryKind> world_entry_kind_at(const fs::path& instance, std::string_view world,
                                                  std::string_view filename) {
  if (auto ok = plain_name(filename); !ok) return error::fail(std::move(ok.error()));
  auto dirs = worlds::world_dirs(instance, world);
  if (!dirs) return error::fail(std::move(dirs.error()));
  auto found = find_entry(dirs->datapacks, filename);
  if (!found) return error::fail(io_at(found.error().first, platform::os_error_text(found.error().second)));
  if (!found->entry) return WorldEntryKind{WorldEntryKind::Missing{}};
  const fs::path entry = dirs->datapacks / *found->entry;
  struct stat st {};
  if (::stat(entry.c_str(), &st) != 0) {
    if (errno == ENOENT) return WorldEntryKind{WorldEntryKind::Missing{}};
    return error::fail(io_at(entry, platform::os_error_text(errno_code())));
  }
  if (S_ISDIR(st.st_mode)) return WorldEntryKind{WorldEntryKind::OwnFolder{}};
  if (!S_ISREG(st.st_mode)) return WorldEntryKind{WorldEntryKind::OwnFile{}};
  const fs::path library_copy = instance / "datapacks" / std::string(filename);
  struct stat lib {};
  if (::stat(library_copy.c_str(), &lib) != 0) {
    if (errno == ENOENT) return WorldEntryKind{WorldEntryKind::OwnFile{}};
    return error::fail(io_at(library_copy, platform::os_error_text(errno_code())));
  }
  auto same = same_bytes(entry, library_copy);
  if (!same) return error::fail(std::move(same.error()));
  if (*same) return WorldEntryKind{WorldEntryKind::LibraryCopy{}};
  return WorldEntryKind{WorldEntryKind::OwnFile{}};
}

}  // namespace quarnel::datapacks
