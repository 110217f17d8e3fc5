/*
 * Recognises an install prefix either from the folder itself or by walking up from an executable's
 * path.
 */
#include "data_root/location/install_prefix.hpp"

namespace quarnel::data_root {

namespace fs = std::filesystem;

bool is_install_prefix(const fs::path& folder) {
  std::error_code ec;
  return fs::is_directory(folder / "versions", ec) && fs::is_symlink(folder / "current", ec);
}

std::optional<fs::path> install_prefix_of(const fs::path& exe) {
  const fs::path bin = exe.parent_path();
  // For /opt/q/versions/1/bin/quarnel, bin is /opt/q/versions/1/bin, and two more steps up skip
  // the release folder and reach /opt/q/versions.
  const fs::path versions = bin.parent_path().parent_path();
  if (exe.filename() != "quarnel" || bin.filename() != "bin" || versions.filename() != "versions") {
    return std::nullopt;
  }
  std::error_code ec;
  if (!fs::is_symlink(versions.parent_path() / "current", ec)) return std::nullopt;
  return versions.parent_path();
}

}  // namespace quarnel::data_root
