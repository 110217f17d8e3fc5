#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "model/loader_kind.hpp"
#include "mods/updates/update_check.hpp"

// The update check of one instance's mods and the reading back of its last result.
namespace quarnel::mods::updates {

// Per-project questions in flight at once.
inline constexpr unsigned kProjectsInFlight = 6;

// Rows in installed-list order; saved as the instance's last check. Fails only when the
// installed list, the registry or the holds cannot be read.
Result<std::vector<ModUpdateCheck>> check_updates(const std::filesystem::path& instance_dir,
                                                  const std::string& mc_version,
                                                  instances::LoaderKind loader);

// The stored check without rows for jars gone since or projects held since; none without a
// usable stored check.
Result<std::optional<StoredUpdateCheck>> last_update_check(const std::filesystem::path& instance_dir);

}  // namespace quarnel::mods::updates
