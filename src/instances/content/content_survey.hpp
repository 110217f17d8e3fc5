#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "instances/foreign_instance.hpp"

// What content a game folder holds, category by category: where it lives, how many files and
// bytes. Reads metadata and listings only; follows no link below a category's root.
namespace quarnel::instances {

// The category's path under a game folder ("resourcepacks" for resource_packs, the file
// "options.txt" for options_txt).
std::string_view category_rel_path(ContentCategory category);

std::optional<ContentEntry> survey_category(const std::filesystem::path& game_dir,
                                            ContentCategory category);

// One entry per category present, in category order; a missing folder gives none. Never fails.
std::vector<ContentEntry> survey_content(const std::filesystem::path& game_dir);

}  // namespace quarnel::instances
