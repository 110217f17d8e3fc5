#pragma once

#include <filesystem>
#include <string_view>

#include "error/error.hpp"
#include "model/content_kinds.hpp"

// The instance folders the front end's open-folder buttons mean.
namespace quarnel::instances {

// The folder of one kind of add-on; a plugin has none in a client instance.
Result<std::filesystem::path> addon_folder(const std::filesystem::path& instance,
                                           mods::ContentKind kind);

// A folder in which a mod-data copy kept the files it replaced; it must exist and be a real
// folder, and `name` one plain path component.
Result<std::filesystem::path> kept_folder(const std::filesystem::path& instance,
                                          std::string_view name);

// Creates the folder with its parents and opens it in the file manager.
Result<void> ensure_and_open_folder(const std::filesystem::path& folder);

// Opens an existing path with the desktop's opener; OpenerFailed on failure.
Result<void> open_with_shell(const std::filesystem::path& path);

}  // namespace quarnel::instances
