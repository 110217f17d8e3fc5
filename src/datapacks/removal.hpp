#pragma once

#include <filesystem>
#include <string_view>

#include "datapacks/records.hpp"
#include "error/error.hpp"

// Taking a pack out of an instance's library, and with `cascade` out of every world that holds
// the library's copy or names it. A world that fails keeps the library file and its row, so a
// retry can still tell the remaining copies from the player's own files.
namespace quarnel::datapacks {

error::Result<LibraryRemoval> remove_from_library(const std::filesystem::path& instance,
                                                  std::string_view filename, bool cascade);

}  // namespace quarnel::datapacks
