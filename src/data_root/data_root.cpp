#include "data_root/data_root.hpp"

#include <sys/stat.h>

#include <cstdlib>

namespace quarnel::data_root {

Result<std::filesystem::path> DataRoot::instance_dir(std::string_view instance_id) const {
  const bool unsafe = instance_id.empty() || instance_id == "." || instance_id == ".." ||
                      instance_id.find_first_of("/\\") != std::string_view::npos ||
                      instance_id.find('\0') != std::string_view::npos;
  if (unsafe) return error::fail(error::variants::InstanceNotFound{.id = std::string(instance_id)});
  return instances_dir() / std::string(instance_id);
}

std::filesystem::path default_root() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::filesystem::path base;
  if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home && *home ? home : "/") / ".local" / "share";
  }
  return base / "com.quarnel.app";
}

Result<DataRoot> open_default() {
  const auto root = default_root();
  std::error_code ec;
  if (!std::filesystem::exists(root, ec)) {
    std::filesystem::create_directories(root.parent_path(), ec);
    if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) {
      return error::fail(error::io_error(root.string(), std::error_code(errno, std::generic_category())));
    }
  }
  return DataRoot(root);
}

}  // namespace quarnel::data_root
