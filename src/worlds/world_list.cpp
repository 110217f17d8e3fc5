/*
 * Finds an instance's worlds on disk and measures them. list_worlds turns the instance id into a
 * saves and a backups path, and worlds_in then takes the usable folder names, walks each world's
 * tree for size and newest write, counts its backups and sorts. The path helpers join names
 * without looking at the disk, while the world lookups check the name first and the folder second.
 * No state is kept between calls, so each answer reflects the disk as it was read.
 */
#include "worlds/world_list.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <limits>

#include "core/app.hpp"
#include "instances/paths/tree_listing.hpp"
#include "platform/fs_entry.hpp"
#include "process/instance_claims.hpp"
#include "util/safe_id.hpp"
#include "util/utf8.hpp"

namespace quarnel::worlds {
namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

Error listing_error(const fs::path& folder, const instances::TreeError& e) {
  return v::Io{.path = folder.string(), .details = platform::os_error_text(e.code)};
}

// stat follows links, so a link to a folder passes. A failed stat, whether the path is missing or
// may not be reached, reads as "not a folder" and its cause is dropped.
bool is_folder(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string errno_text(int err) { return platform::os_error_text(std::error_code(err, std::generic_category())); }

// "a.zip" has its last dot at 1 and the rest is "zip", so it matches. ".zip" fails on the dot at
// 0, and "b.ZIP" fails because the comparison is case-sensitive.
bool has_zip_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "zip";
}

Result<std::vector<std::string>> world_folder_names(const fs::path& saves) {
  auto listing = instances::read_dir_entries(saves, false, false);
  if (!listing) return error::fail(listing_error(saves, listing.error()));
  std::vector<std::string> out;
  for (auto& entry : *listing) {
    if (entry.kind != instances::DirEntryKind::Dir) continue;
    // validate_segment answers with a reason when the name is bad, so a value here means skip. The
    // entry is dropped silently and does not fail the listing.
    if (!util::valid_utf8(entry.name) || util::validate_segment(entry.name)) continue;
    out.push_back(std::move(entry.name));
  }
  return out;
}

Result<fs::path> saves_dir(const data_root::DataRoot& root, std::string_view instance_id) {
  auto dir = root.instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  return *dir / ".minecraft" / "saves";
}

Result<fs::path> backups_root(const data_root::DataRoot& root, std::string_view instance_id) {
  auto dir = root.instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  return *dir / "backups";
}

Result<void> refuse_while_busy(std::string_view instance_id) {
  // Either condition alone refuses. The answer holds for the moment of the call only, since
  // nothing is kept that would stop the instance from becoming busy afterwards.
  if (process::game_busy(instance_id) || process::maintenance_is_active(instance_id))
    return error::fail(v::InstanceBusy{});
  return {};
}

Result<void> world_name_check(std::string_view name) {
  if (const auto reason = util::validate_segment(name)) {
    return error::fail(v::WorldPathInvalid{.name = std::string(name), .reason = std::string(*reason)});
  }
  return {};
}

Result<fs::path> world_folder_in(const fs::path& saves, std::string_view name) {
  // The name is checked before it is joined, so a name such as ".." or "a/b" never reaches the
  // disk and cannot lead out of saves.
  if (auto checked = world_name_check(name); !checked) return error::fail(std::move(checked.error()));
  fs::path world = saves / std::string(name);
  // Only the saves path is known at this level, so the instance id stays empty;
  // resolve_world_folder fills it in.
  if (!is_folder(world)) return error::fail(v::WorldNotFound{.instance_id = "", .folder_name = std::string(name)});
  return world;
}

Result<fs::path> resolve_world_folder(const data_root::DataRoot& root, std::string_view instance_id,
                                      std::string_view name) {
  auto saves = saves_dir(root, instance_id);
  if (!saves) return error::fail(std::move(saves.error()));
  auto world = world_folder_in(*saves, name);
  // Only WorldNotFound is rebuilt with the instance id. Other errors, such as WorldPathInvalid,
  // pass through as they came.
  if (!world && world.error().get<v::WorldNotFound>()) {
    return error::fail(v::WorldNotFound{.instance_id = std::string(instance_id), .folder_name = std::string(name)});
  }
  return world;
}

// Recurses depth first, adding up sizes and carrying the newest time upwards. A listing failure at
// any depth ends the whole walk with that error, so a partial total is never returned. The folder
// passed in may itself be a link, but links met inside are skipped, which also keeps the walk out
// of link cycles.
Result<std::pair<std::uint64_t, std::uint64_t>> dir_stats(const fs::path& folder) {
  if (!is_folder(folder)) return std::pair<std::uint64_t, std::uint64_t>{0, 0};
  auto listing = instances::read_dir_entries(folder, false, false);
  if (!listing) return error::fail(listing_error(folder, listing.error()));
  std::uint64_t size = 0;
  std::uint64_t newest = 0;
  for (const auto& entry : *listing) {
    switch (entry.kind) {
      case instances::DirEntryKind::Link: break;
      case instances::DirEntryKind::Dir: {
        auto inner = dir_stats(folder / entry.name);
        if (!inner) return inner;
        size = add_saturating(size, inner->first);
        newest = std::max(newest, inner->second);
        break;
      }
      case instances::DirEntryKind::File:
        size = add_saturating(size, entry.size);
        // The sign is tested before the cast: -1 would become the largest unsigned value and win
        // every max. Folder times are not considered, so a tree without files keeps 0.
        if (entry.modified_ms > 0) newest = std::max(newest, static_cast<std::uint64_t>(entry.modified_ms));
        break;
    }
  }
  return std::pair{size, newest};
}

Result<std::uint32_t> count_backups(const fs::path& backups, std::string_view name) {
  const fs::path folder = backups / std::string(name);
  if (!is_folder(folder)) return 0u;
  auto listing = instances::read_dir_entries(folder, false, false);
  if (!listing) return error::fail(listing_error(folder, listing.error()));
  std::uint32_t count = 0;
  for (const auto& entry : *listing) {
    // Only the name is tested, so a folder called "d.zip" counts too. The count stops at its
    // maximum instead of wrapping to 0.
    if (has_zip_extension(entry.name) && count < std::numeric_limits<std::uint32_t>::max()) ++count;
  }
  return count;
}

Result<std::vector<World>> worlds_in(const fs::path& saves, const fs::path& backups) {
  std::vector<World> out;
  // An instance without a saves folder has no worlds, which is an empty list and not an error.
  if (!is_folder(saves)) return out;
  auto names = world_folder_names(saves);
  if (!names) return error::fail(std::move(names.error()));
  for (auto& name : *names) {
    // Both measurements need the name, so they come before it is moved into the result. One world
    // that fails to measure fails the whole list.
    auto stats = dir_stats(saves / name);
    if (!stats) return error::fail(std::move(stats.error()));
    auto count = count_backups(backups, name);
    if (!count) return error::fail(std::move(count.error()));
    out.push_back({std::move(name), static_cast<double>(stats->first), static_cast<double>(stats->second), *count});
  }
  // Worlds with equal times keep their listing order, and those without a dated file, at 0, go
  // last.
  std::stable_sort(out.begin(), out.end(),
                   [](const World& a, const World& b) { return a.modified_unix_ms > b.modified_unix_ms; });
  return out;
}

Result<std::vector<World>> list_worlds(core::App& app, std::string instance_id) {
  auto saves = saves_dir(app.data_root(), instance_id);
  if (!saves) return error::fail(std::move(saves.error()));
  auto backups = backups_root(app.data_root(), instance_id);
  if (!backups) return error::fail(std::move(backups.error()));
  return worlds_in(*saves, *backups);
}

}  // namespace quarnel::worlds
