#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "datapacks/records.hpp"
#include "error/error.hpp"
#include "model/mod_source.hpp"

// Putting a pack into an instance's library: every check on the bytes in memory before anything
// is written, the file written whole, and every world that held the old library copy of the same
// name given the new bytes.
namespace quarnel::datapacks {

inline constexpr std::uint64_t kDatapackCap = 268'435'456;

// Where a catalogue pack came from; none for a pack the player picked.
struct PackProvenance {
  std::string project_id;
  std::string version_id;
  std::optional<std::string> version_number;
  mods::ModSource source = mods::ModSource::Modrinth;
};

// A name the file system takes as one ordinary entry: no "\", no ":", not "", "." or "..".
bool is_plain_file_name(std::string_view name);

error::Result<LibraryInstall> install_named_at(const std::filesystem::path& instance,
                                               std::string_view filename, std::string bytes,
                                               const std::optional<PackProvenance>& provenance);

// A picked ".zip" file (any letter case) or folder, zipped under its name plus ".zip".
error::Result<LibraryInstall> library_install_from_path(const std::filesystem::path& instance,
                                                        const std::filesystem::path& source);

}  // namespace quarnel::datapacks
