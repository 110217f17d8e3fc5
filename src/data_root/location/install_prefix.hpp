#pragma once

#include <filesystem>
#include <optional>

// The versioned install prefix `quarnel --install` makes on Linux: <prefix>/versions/<v>/ holds
// one release, <prefix>/current is the link naming the one that runs.
namespace quarnel::data_root {

// A folder with versions/ and the link `current`.
bool is_install_prefix(const std::filesystem::path& folder);

// The prefix whose versions/<v>/bin/quarnel `exe` is; none for any other place.
std::optional<std::filesystem::path> install_prefix_of(const std::filesystem::path& exe);

}  // namespace quarnel::data_root
