#pragma once

#include <cstdint>
#include <filesystem>

#include "error/error.hpp"

// The shared jar cache as a whole: its size and emptying it.
namespace quarnel::mods {

// Bytes of the regular files directly in the cache folder; links and folders count nothing.
// A missing folder is an empty cache.
Result<std::uint64_t> mod_cache_size(const std::filesystem::path& data_root);

// Deletes every regular file of the cache folder and answers the bytes it held. Waits for
// fetches and placements from the cache to finish and keeps new ones waiting meanwhile.
Result<std::uint64_t> clear_mod_cache(const std::filesystem::path& data_root);

}  // namespace quarnel::mods
