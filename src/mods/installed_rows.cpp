/*
 * Reads an instance's rows through a replaceable function, or from the registry file under its
 * lock when none is set, and works out where a row's jar lies.
 */
#include "mods/installed_rows.hpp"

#include <mutex>

#include "mods/installed_registry.hpp"
#include "util/safe_id.hpp"

namespace quarnel::mods {

namespace {

std::mutex& lister_mutex() {
  static std::mutex m;
  return m;
}
InstalledLister& lister_slot() {
  static InstalledLister lister;
  return lister;
}

}  // namespace

void set_installed_lister(InstalledLister lister) {
  std::lock_guard lock(lister_mutex());
  lister_slot() = std::move(lister);
}

Result<std::vector<InstalledMod>> list_installed_rows(const std::filesystem::path& instance_dir) {
  InstalledLister lister;
  {
    // The lister is copied out and called after the mutex is released, so it may be slow or call
    // set_installed_lister without blocking here.
    std::lock_guard lock(lister_mutex());
    lister = lister_slot();
  }
  if (lister) return lister(instance_dir);
  const auto file = registry_file_path(instance_dir);
  auto guard = lock_registry(file);
  auto record = load_installed_registry(file);
  if (!record) return error::fail(std::move(record.error()));
  return std::move(record->mods);
}

std::optional<std::filesystem::path> row_jar_path(const std::filesystem::path& instance_dir,
                                                  const InstalledMod& row) {
  if (!util::is_safe_folder_name(row.filename)) return std::nullopt;
  // The suffix follows the whole name: a.jar switched off is a.jar.disabled.
  const auto name = row.enabled ? row.filename : row.filename + ".disabled";
  return instance_dir / ".minecraft" / "mods" / name;
}

}  // namespace quarnel::mods
