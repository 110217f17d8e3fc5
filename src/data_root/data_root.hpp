#pragma once

#include <filesystem>
#include <string_view>

#include "error/error.hpp"

namespace quarnel::data_root {

// The folder everything Quarnel keeps lives under, and the fixed paths inside it.
class DataRoot {
 public:
  explicit DataRoot(std::filesystem::path root) : root_(std::move(root)) {}

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path instances_dir() const { return root_ / "instances"; }
  std::filesystem::path logs_dir() const { return root_ / "logs"; }
  std::filesystem::path app_file() const { return root_ / "app.json"; }

  // The folder of one instance. Ids come from the front end, so an id that could leave the
  // instances folder (empty, ".", "..", or with a separator) is refused.
  Result<std::filesystem::path> instance_dir(std::string_view instance_id) const;

 private:
  std::filesystem::path root_;
};

// The operating system's default: $XDG_DATA_HOME/com.quarnel.app (~/.local/share when unset).
std::filesystem::path default_root();

// Creates the folder (owner-only) when it is missing.
Result<DataRoot> open_default();

}  // namespace quarnel::data_root
