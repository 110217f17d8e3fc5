#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "error/error.hpp"
#include "instances/instance_summary.hpp"
#include "ipc/dispatcher.hpp"
#include "versions/loaders.hpp"

// Moving an instance to another game version, its loader version chosen anew.
namespace quarnel::versions {

// The builds of a loader for a game version; LoaderUnavailable when it offers none.
using LoaderLister = std::function<Result<std::vector<LoaderVersion>>(instances::LoaderKind,
                                                                      const std::string&)>;

Result<instances::McChangeReport> change_instance_version(const data_root::DataRoot& root,
                                                          const std::string& id,
                                                          const std::string& mc,
                                                          const LoaderLister& list_builds);

Result<instances::McChangeReport> change_instance_mc(app::App& app, std::string id, std::string mc);

void register_instance_version_command(ipc::CommandRegistry& registry);

}  // namespace quarnel::versions
