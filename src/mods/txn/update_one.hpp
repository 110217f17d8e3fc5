#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "mods/catalogues/mod_version.hpp"
#include "mods/install/install.hpp"
#include "mods/install/install_events.hpp"

// Swapping one installed mod for another build of its project, all or nothing.
namespace quarnel::mods::txn {

struct ModUpdateOutcome {
  InstalledFile target;
  std::vector<InstalledFile> dependencies;
  std::string removed_sha1;  // lower case
};

// Fetches the target and `deps` into the jar cache with no lock held, then, inside one content
// transaction, sets the jar `old_sha1` aside, installs the target and the dependencies, and keeps
// the old jar's on/off state. A failure undoes the transaction and answers its error. The caller
// holds the instance's maintenance claim and announces the result.
Result<ModUpdateOutcome> update_one(const ModVersion& target, const std::vector<ModVersion>& deps,
                                    const std::filesystem::path& instance,
                                    std::string_view old_sha1,
                                    const std::filesystem::path& data_root,
                                    const InstallProgressSink& progress,
                                    const std::shared_ptr<InstallCounters>& counter);

}  // namespace quarnel::mods::txn
