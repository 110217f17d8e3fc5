#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "error/error.hpp"
#include "instances/journal/task_detail.hpp"

namespace quarnel::versions {

// Everything one version needs, in the fixed order: version JSON, Forge client processors, Java,
// libraries, assets, client jar; reports "install-progress" and answers one row per item.
Result<std::vector<instances::TaskDetail>> install_version_files(
    core::App& app, const std::string& version_id, const std::optional<std::string>& instance_id);

}  // namespace quarnel::versions
