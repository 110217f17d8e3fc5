#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <tl/expected.hpp>

#include "datapacks/mcmeta.hpp"
#include "error/error.hpp"

// What a pack archive holds at its root, read from the archive's directory and, for its
// pack.mcmeta, that one entry.
namespace quarnel::datapacks {

// A pack.mcmeta larger than this is taken as unreadable rather than read.
inline constexpr std::uint64_t kMcmetaCap = 1024 * 1024;

// The archive's pack.mcmeta, from bytes held in memory. Never fails: an archive that does not
// read gives Unreadable, one without an entry named exactly "pack.mcmeta" gives Missing.
McmetaReading read_pack_mcmeta_entry(std::string_view zip_bytes);

// The same from an archive on disk, reading its directory and that one entry only. An error
// when the file cannot be opened or is a folder; a file that is not a ZIP archive is Unreadable.
struct ZipFileError {
  std::string text;
};
tl::expected<McmetaReading, ZipFileError> read_pack_mcmeta_file(const std::filesystem::path& path);

// Whether the archive's directory names "pack.mcmeta" at its root exactly; an error when the
// file cannot be opened or is not a readable ZIP archive.
tl::expected<bool, ZipFileError> zip_has_root_pack_mcmeta(const std::filesystem::path& path);

// An archive of the folder's regular files, named by their paths inside it. The sizes are added
// up first: over `cap` gives DatapackTooLarge {archive_name} before a byte is read.
error::Result<std::string> zip_folder_to_bytes(const std::filesystem::path& folder,
                                               std::string_view archive_name, std::uint64_t cap);

// A name without every trailing ".zip" (exact letter case): "a.zip.zip" gives "a".
std::string without_zip_suffixes(std::string_view name);

// A name whose ".zip" ending in any letter case becomes ".zip".
std::string normalize_zip_suffix(std::string_view name);

}  // namespace quarnel::datapacks
