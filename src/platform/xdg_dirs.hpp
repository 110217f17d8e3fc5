#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

// The freedesktop folders of the current user.
namespace quarnel::platform {

// $HOME when absolute, else the password database's home folder.
std::optional<std::filesystem::path> home_dir();

// An XDG base folder: `var` when it holds an absolute path, else `under_home` inside the home
// folder (a relative value is ignored, as the base-directory rules require).
std::optional<std::filesystem::path> xdg_base_dir(const char* var, std::string_view under_home);

// A user folder of `user-dirs.dirs` by its key ("DESKTOP", "DOCUMENTS", "DOWNLOAD", "MUSIC",
// "PICTURES", "PUBLICSHARE", "TEMPLATES", "VIDEOS"): the environment variable XDG_<key>_DIR,
// then the file's entry. Absent when neither names an absolute folder.
std::optional<std::filesystem::path> xdg_user_dir(std::string_view key);

}  // namespace quarnel::platform
