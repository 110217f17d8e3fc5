/*
 * Clears what interrupted work left on disk and reports through the diagnostic log; nothing is
 * returned to the caller. One entry point passes on the lines of the instance-stage sweep. The
 * other handles a single instance in a fixed order: uninstalls are recovered first, then stale
 * temporaries are deleted from the mods folder, and last the mods are listed if the folder changed
 * since the previous listing.
 */
#include "mods/txn/leftovers.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <vector>

#include "diag/diag.hpp"
#include "instances/store.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/trash/trash.hpp"
#include "platform/fs_entry.hpp"

namespace quarnel::mods::txn {

namespace fs = std::filesystem;

namespace {

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// "<name>.quarnel-tmp.<pid>.<n>" of another process than this one.
bool earlier_store_temp(std::string_view name) {
  // The last infix counts, so a name that itself contains it still splits correctly:
  // "a.jar.quarnel-tmp.812.3" gives pid "812" and n "3". A name that starts with the infix is
  // refused.
  constexpr std::string_view kInfix = ".quarnel-tmp.";
  const std::size_t at = name.rfind(kInfix);
  if (at == std::string_view::npos || at == 0) return false;
  const std::string_view rest = name.substr(at + kInfix.size());
  const std::size_t dot = rest.find('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view pid = rest.substr(0, dot), n = rest.substr(dot + 1);
  if (!all_digits(pid) || !all_digits(n)) return false;
  // A temporary carrying this process's own pid may still be in use, so it is left alone.
  return pid != std::to_string(::getpid());
}

void sweep_store_temps(const fs::path& folder) {
  // Paths are collected first and removed after the walk, because deleting entries while a
  // directory_iterator runs makes it unspecified what it still visits.
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    // is_regular_file follows links, so the second test is what keeps a symlink to a regular file
    // from being swept.
    if (!it->is_regular_file(kind) || it->is_symlink(kind)) continue;
    if (earlier_store_temp(it->path().filename().string())) found.push_back(it->path());
  }
  for (const auto& path : found) {
    std::error_code removed;
    fs::remove(path, removed);
    if (removed)
      diag::write(fmt::format("[mods-recovery] could not remove {}: {}", path.string(), removed.message()));
    else
      diag::write(fmt::format("[mods-recovery] removed {}, a copy an exit cut off", path.string()));
  }
}

}  // namespace

void sweep_unfinished_instances(const fs::path& instances_dir, std::uint64_t cutoff_ms) {
  for (const auto& line : instances::sweep_instance_stages(instances_dir, cutoff_ms)) diag::write(line);
}

void settle_mod_leftovers(const fs::path& instance_dir, Leftovers leftovers) {
  for (const auto& line : trash::recover_pending_uninstalls(instance_dir)) diag::write(line);
  const fs::path mods = mods_dir(instance_dir);
  // Both results hold either an error or a yes/no. A failed check counts like an absent entry
  // below, so the steps that depend on it are not started by it.
  auto has_mods = platform::entry_exists(mods);
  auto has_registry = platform::entry_exists(registry_file_path(instance_dir));
  if (has_mods && *has_mods && leftovers == Leftovers::Swept) sweep_store_temps(mods);
  // A switch or a removal cut off between its file and its row: the listing's reconcile settles
  // it now rather than at the first listing. Either changed the folder since it was last listed.
  if (((has_mods && *has_mods) || (has_registry && *has_registry)) && !folder_as_last_listed(instance_dir)) {
    if (auto listed = list_installed(instance_dir); !listed)
      diag::write(fmt::format("[mods-recovery] could not reconcile {}: {}", instance_dir.string(),
                              listed.error().message()));
  }
}

}  // namespace quarnel::mods::txn
