#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "instances/content/export_archive.hpp"

// The file work of an export: the archive entries of a chosen folder, and the digests a Modrinth
// index records for a jar.
namespace quarnel::mods::modpack {

// Every regular file below `folder`, named `prefix` + "/" + its "/"-separated path (bytes that
// are not UTF-8 as U+FFFD, such a name that meets another in its folder given the first free
// " (n)" from 2, before a file's extension), depth first, each folder in name order. A folder given as a link is
// walked as its target; links inside are left out. Missing or not a folder: no entries. A
// dangling link or an unreadable folder: Io naming the folder, nothing partial.
Result<std::vector<instances::ExportEntry>> collect_override_entries(
    const std::filesystem::path& folder, std::string_view prefix);

struct FileDigests {
  std::string sha1;    // 40 lower-case hexadecimal digits
  std::string sha512;  // 128
  std::uint64_t size = 0;
};

// Both digests in one streamed pass over the file; Io naming the jar when it cannot be read.
Result<FileDigests> hash_export_jar(const std::filesystem::path& jar);

}  // namespace quarnel::mods::modpack
