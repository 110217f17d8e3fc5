#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "datapacks/records.hpp"

namespace quarnel::datapacks {

// Moves every world that holds the library's copy of `old_name` to `new_name`: the new file
// placed first, level.dat then naming the new id with the world's own state, the old entry
// removed last. No rollback: a failed world is reported and the next one follows; a re-run
// converges. An error only when no world could be examined.
Result<std::vector<WorldMigration>> migrate_placements(const std::filesystem::path& instance,
                                                       std::string_view old_name, std::string_view new_name);

}  // namespace quarnel::datapacks
