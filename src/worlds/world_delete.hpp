#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "error/error.hpp"

namespace quarnel::core {
class App;
}

// Deleting a world: its folder first, then its backups folder, so a failure never leaves backups
// gone while the world stays.
namespace quarnel::worlds {

// Removes `path` and everything below it; links met on the way (and `path` itself when it is one)
// go as links, never followed. Nothing there is fine.
Result<void> remove_tree(const std::filesystem::path& path);

// Takes saves/name out of every listing with one rename to a ".tmp-deleting-" name (refused with
// WorldInUse while the game holds its session.lock), then backups/name the same way; both parked
// folders are deleted in the background, and start-up removes what an exit cut short. When the
// backups cannot go the world is already gone and the error says so; the backups left are an
// orphaned set.
Result<void> delete_world_in(const std::filesystem::path& saves, const std::filesystem::path& backups,
                             std::string_view name);

Result<std::monostate> delete_world(core::App& app, std::string instance_id, std::string world_folder_name);

}  // namespace quarnel::worlds
