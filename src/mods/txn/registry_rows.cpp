/*
 * Adds, replaces or removes a mod's row in an instance's installed registry, matching by SHA-1
 * without regard to letter case. Both operations pass a callback to change_registry, which loads,
 * changes and saves the registry.
 */
#include "mods/txn/registry_rows.hpp"

#include <algorithm>

#include "mods/installed_registry.hpp"
#include "util/ascii.hpp"

namespace quarnel::mods::txn {

namespace {

template <class Change>
Result<void> change_registry(const std::filesystem::path& instance, Change&& change) {
  const auto file = registry_file_path(instance);
  // Taken before the load and held past the save; otherwise a row written by another holder in
  // between could be overwritten.
  auto guard = lock_registry(file);
  auto registry = load_installed_registry(file);
  if (!registry) return error::fail(std::move(registry.error()));
  // A callback that returns false changed nothing: the call succeeds and the file is not
  // rewritten.
  if (!change(*registry)) return {};
  return save_installed_registry(file, *registry);
}

}  // namespace

Result<void> remove_installed(const std::filesystem::path& instance, std::string_view sha1) {
  const std::string key = util::ascii_lower(sha1);
  return change_registry(instance, [&](InstalledRegistry& r) {
    const auto before = r.mods.size();
    std::erase_if(r.mods, [&](const InstalledMod& m) { return util::ascii_lower(m.sha1) == key; });
    return r.mods.size() != before;
  });
}

Result<void> upsert_installed(const std::filesystem::path& instance, const InstalledMod& row) {
  const std::string key = util::ascii_lower(row.sha1);
  return change_registry(instance, [&](InstalledRegistry& r) {
    auto it = std::find_if(r.mods.begin(), r.mods.end(),
                           [&](const InstalledMod& m) { return util::ascii_lower(m.sha1) == key; });
    if (it == r.mods.end()) {
      r.mods.push_back(row);
    } else {
      // An identical row skips the save. A differing one is replaced in place, so it keeps its
      // position, while a new row goes to the end.
      if (*it == row) return false;
      *it = row;
    }
    return true;
  });
}

}  // namespace quarnel::mods::txn
