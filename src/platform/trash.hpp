#pragma once

#include <filesystem>
#include <functional>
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

// The highest folder above `path` on the same device as `path` itself: where a volume's own
// Trash sits.
std::optional<std::filesystem::path> mount_top(const std::filesystem::path& path);

// A rename cannot cross devices, so an item on another device than `home_trash` goes to
// `.Trash-<uid>` at the top of its own volume (`volume_top`, made 0700 when missing, refused
// when it is a link or another user's), as the freedesktop Trash does.
std::optional<std::string> recycle_path_into(
    const std::filesystem::path& path, const std::filesystem::path& home_trash,
    const std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)>&
        volume_top = mount_top);

// The same into the user's Trash.
std::optional<std::string> recycle_path(const std::filesystem::path& path);

}  // namespace quarnel::platform
