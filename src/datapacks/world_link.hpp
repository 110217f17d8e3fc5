#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "datapacks/mcmeta.hpp"
#include "datapacks/records.hpp"
#include "error/error.hpp"
#include "model/placement.hpp"

// One world's datapacks: what it holds, and the changes to it that every writer makes the same
// way under the one world-link lock: linking a library pack in, switching a pack, taking an
// entry out.
namespace quarnel::datapacks {

// The rows of one world's datapack tab: its entries, the library packs it does not hold, and
// names its level.dat lists without a file; sorted by lower-cased name.
error::Result<WorldDatapackListing> list_for_world(const std::filesystem::path& instance,
                                                   std::string_view world,
                                                   std::optional<GameFormat> game);

// Places the library file in the world (a hard link where possible) and enables it.
error::Result<mods::Placement> add_at(const std::filesystem::path& instance, std::string_view world,
                                      std::string_view filename);

error::Result<void> set_enabled_at(const std::filesystem::path& instance, std::string_view world,
                                   std::string_view filename, bool enabled);

// The entry, then its level.dat names. `allow_no_level_dat`: a folder with neither level file
// (the game does not list it) still loses its entry, as the library removal wants; the world tab
// refuses it.
error::Result<void> remove_at(const std::filesystem::path& instance, std::string_view world,
                              std::string_view filename, bool allow_no_level_dat);

error::Result<WorldEntryKind> world_entry_kind_at(const std::filesystem::path& instance,
                                                  std::string_view world, std::string_view filename);

}  // namespace quarnel::datapacks
