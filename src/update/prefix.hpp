#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"

// The versioned install prefix on Linux: <prefix>/versions/<version>/ holds one release,
// <prefix>/current is a link naming the one that runs, ~/.local/bin/quarnel and the desktop
// entry go through `current`.
namespace quarnel::update {

struct RunningPrefix {
  std::filesystem::path root;
  std::string version;  // the folder under versions/ the running executable is in
};

// `exe` (the running program, /proc/self/exe) as <prefix>/versions/<v>/bin/quarnel in a prefix
// whose `current` is a link; none otherwise.
std::optional<RunningPrefix> prefix_of_executable(const std::filesystem::path& exe);

// The folder name `current` names under versions/, or none.
std::optional<std::string> current_version(const std::filesystem::path& prefix);

// Points `current` at versions/<version> by renaming a fresh link over it.
Result<void> switch_current(const std::filesystem::path& prefix, std::string_view version);

// Unpacks a .tar.gz held in memory into `destination` (which must not exist), dropping the
// archive's one top-level folder. Refused (UpdateInstallFailed), with `destination` removed:
// absolute names, "..", a second top-level folder, devices, FIFOs, hard links and symbolic links
// whose target leaves the folder. Entries are never placed through a link the archive made.
// Files and folders are flushed before it returns.
Result<void> unpack_release_archive(std::string_view archive,
                                    const std::filesystem::path& destination);

// Installs the unpacked folder `from` (a copy of a release) as versions/<version> of `prefix`,
// switches `current` to it and writes the bin link and the desktop entry.
Result<void> install_into_prefix(const std::filesystem::path& from,
                                 const std::filesystem::path& prefix, std::string_view version,
                                 const std::filesystem::path& home,
                                 const std::filesystem::path& data_home);

// Removes versions older than `keep_previous`, other than `current` and that one.
void remove_older_versions(const std::filesystem::path& prefix, std::string_view keep_current,
                           std::string_view keep_previous);

}  // namespace quarnel::update
