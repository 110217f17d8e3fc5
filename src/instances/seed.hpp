#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "data_root/data_root.hpp"
#include "error/error.hpp"

// The first start of a data root, and the start-up repair of app.json's active instance.
namespace quarnel::instances {

// No app.json: seeds the instance "Default" and writes app.json naming it, which makes the root a
// data root. An app.json that is there is only repaired (a dangling active instance cleared),
// never replaced, also when it cannot be read.
Result<void> migrate_or_seed(const data_root::DataRoot& root);

// The newest release folder ("1.20", "1.20.1") in the versions folder, by modification time.
std::optional<std::string> latest_installed_release(const std::filesystem::path& versions);

}  // namespace quarnel::instances
