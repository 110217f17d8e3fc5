#pragma once

#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "world_migration/types.hpp"

namespace quarnel::world_migration {

// Re-attaches each lower-case ".zip" of a migrated world (in its stage, before the final name) to
// the target instance's library: linked when the library holds the same bytes under the name,
// adopted when it lacks the name, else left as the world's own copy. A failure on one pack leaves
// its bytes as they were and goes on; only a world datapacks folder that cannot be listed fails.
// After a same-volume rename a pack left as a copy is rewritten in place, so it no longer shares
// its data with the source library's file. Sorted by name; with the count of folder packs.
Result<std::pair<std::vector<DatapackMigration>, std::uint32_t>> relink_world_datapacks(
    const std::filesystem::path& world, const std::filesystem::path& source_instance,
    const std::filesystem::path& target_instance, bool arrived_by_copy);

}  // namespace quarnel::world_migration
