/*
 * Looks in each world of an instance for the entry that answers to a library file name and
 * compares its SHA-1 with the library copy's to say whose it is. A world that cannot be examined
 * goes to the unchecked list and the scan moves on; only a failure to list the worlds ends it. The
 * scan does not take world_link_lock itself, so a caller that acts on the result holds it from
 * before the scan, as migrate_placements does.
 */
#include "datapacks/placements.hpp"

#include <sys/stat.h>

#include "datapacks/detect.hpp"
#include "mods/store.hpp"
#include "platform/fs_entry.hpp"
#include "util/safe_id.hpp"
#include "util/utf8.hpp"

namespace quarnel::datapacks {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

error::Error io(const fs::path& path, const std::error_code& ec) {
  return v::Io{.path = path.string(), .details = platform::os_error_text(ec)};
}

}  // namespace

error::Result<PlacementScan> placements_of(const fs::path& instance, std::string_view filename,
                                           const std::optional<std::string>& library_sha1) {
  PlacementScan out;
  const fs::path saves = instance / ".minecraft" / "saves";
  auto worlds = list_world_folders(instance);
  if (!worlds) return error::fail(io(saves, worlds.error()));
  for (const std::string& world : *worlds) {
    const fs::path folder = saves / world / "datapacks";
    auto resolved = resolve_world_entry(folder, filename);
    if (!resolved) {
      out.unchecked.emplace_back(world, io(folder, resolved.error()));
      continue;
    }
    if (!resolved->verdict) {
      out.unchecked.emplace_back(world, io(folder / fs::path(std::string(filename)), resolved->verdict.error()));
      continue;
    }
    const Resolution& found = *resolved->verdict;
    if (found.kind == Resolution::Kind::NoEntry) continue;
    // For other than an exact match the entry's own name on disk is kept, so later steps act on
    // the file that is there.
    const std::string name = found.kind == Resolution::Kind::ExactName ? std::string(filename) : found.entry;
    const fs::path path = folder / fs::path(name);
    struct stat target {};
    // stat follows links, so an entry is judged by what it points to, and a link to a folder
    // counts as a folder.
    if (::stat(path.c_str(), &target) != 0) {
      if (errno == ENOENT) continue;  // gone meanwhile
      out.unchecked.emplace_back(world, io(path, std::error_code(errno, std::generic_category())));
      continue;
    }
    // Folders, and scans without a library hash, keep this value and are not read.
    bool ours = false;
    if (!S_ISDIR(target.st_mode) && library_sha1) {
      auto sha = mods::sha1_file(path);
      if (!sha) {
        out.unchecked.emplace_back(world, io(path, sha.error()));
        continue;
      }
      // No digest and no error: the file went away after the stat, so the world is passed over
      // like one without an entry.
      if (!*sha) continue;
      ours = **sha == *library_sha1;
    }
    out.placements.push_back({.world = world, .path = path, .name = name, .ours = ours});
  }
  return out;
}

std::mutex& world_link_lock() {
  static auto* lock = new std::mutex;  // outlives threads still running at exit
  return *lock;
}

}  // namespace quarnel::datapacks
