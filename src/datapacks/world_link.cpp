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
#include "datapacks/world_listing.hpp"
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
  auto packs = scan_world_datapacks({.datapacks = dirs->datapacks,
                                     .library = instance / "datapacks",
                                     .rows = list_registry(instance),
                                     .lists = states->value_or(PackLists{}),
                                     .verdict = [&](const DatapackRow& row) { return verdict(row.mcmeta, game); }});
  if (!packs) return error::fail(std::move(packs.error()));
  out.packs = std::move(*packs);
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
