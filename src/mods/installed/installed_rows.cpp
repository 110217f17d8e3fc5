/*
 * Builds the path under .minecraft/mods where a row's jar belongs, without looking at the disk.
 */
#include "mods/installed/installed_rows.hpp"

#include "util/safe_id.hpp"

namespace quarnel::mods {

std::optional<std::filesystem::path> row_jar_path(const std::filesystem::path& instance_dir,
                                                  const InstalledMod& row) {
  // Checked before joining, since separators or .. in the name could lead out of the mods folder.
  if (!util::is_safe_folder_name(row.filename)) return std::nullopt;
  const auto name = row.enabled ? row.filename : row.filename + ".disabled";
  return instance_dir / ".minecraft" / "mods" / name;
}

}  // namespace quarnel::mods
