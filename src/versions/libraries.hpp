#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app.hpp"
#include "error/error.hpp"
#include "network/download.hpp"
#include "network/library_list.hpp"
#include "versions/version_json.hpp"

// Which library files a version needs on a host, and placing them in the shared libraries folder.
namespace quarnel::versions {

using network::LibraryDownload;

// The operating system and architecture the rules are judged for.
struct HostPlatform {
  std::string os;
  std::string arch;
};

// This machine: "linux" here, "windows" on Windows; "x64" for 64-bit x86.
HostPlatform host_platform();

struct InstalledLibrary {
  LibraryDownload file;
  bool downloaded = false;
};

bool library_rules_allow(const Library& library, std::string_view os, std::string_view arch);
bool is_forge_client_library(const Library& library);
std::vector<LibraryDownload> library_downloads(const Library& library, std::string_view os,
                                               std::string_view arch);
std::vector<LibraryDownload> collect_library_downloads(std::span<const Library> libraries,
                                                       std::string_view os, std::string_view arch);
// Maven path and URL of a coordinate under `base_url`; none for fewer than three parts.
std::optional<std::pair<std::string, std::string>> library_artifact_path(std::string_view name,
                                                                         std::string_view base_url);

// The digest a library file must have before it is used: its record's, else the one its Maven
// repository publishes beside it ("<url>.sha1"). A file with neither is refused.
Result<std::string> library_sha1(const std::string& sha1, const std::string& url);

// What ensure_library_file would fetch for `entry`: none when the file on disk stands (or, with
// no URL, exists); a file with no digest is given the repository's published ".sha1".
Result<std::optional<network::FileDownload>> library_download_needed(core::App& app,
                                                                     const LibraryDownload& entry);

// One file present and correct: reused by digest (or by presence when none is known), else
// downloaded. A file with no digest is checked against the repository's published ".sha1".
Result<InstalledLibrary> ensure_library_file(core::App& app, const LibraryDownload& entry);

// Every file of the list, at most 8 at a time; rows sorted by path.
Result<std::vector<InstalledLibrary>> install_libraries(core::App& app,
                                                        std::span<const Library> libraries,
                                                        std::string_view os, std::string_view arch);

}  // namespace quarnel::versions
