#pragma once

#include <filesystem>
#include <optional>

#include "datapacks/mcmeta.hpp"
#include "datapacks/records.hpp"

namespace quarnel::datapacks {

// Everything the library screen and the world picker show, in one read: the registry's packs
// united with the packs still held in worlds, each with its state in every world.
DatapackLibraryView library_view(const std::filesystem::path& instance, std::optional<GameFormat> game);

}  // namespace quarnel::datapacks
