#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Moving files to the freedesktop Trash, so the user can restore them from the file manager.
namespace quarnel::platform {

// $XDG_DATA_HOME/Trash ($HOME/.local/share/Trash).
std::optional<std::filesystem::path> home_trash_dir();

// Moves `path` (file or folder) into `trash` with its .trashinfo record; the error text on
// failure, in which case `path` is left where it was.
std::optional<std::string> move_to_trash(const std::filesystem::path& path,
                                         const std::filesystem::path& trash);

// The same into the user's Trash.
std::optional<std::string> recycle_path(const std::filesystem::path& path);

}  // namespace quarnel::platform
