#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>

#include "error/error.hpp"
#include "mods/modpack/schema/records.hpp"
#include "network/download.hpp"

// Bringing a pack's files into the shared jar cache before they are placed.
namespace quarnel::mods::modpack {

// Every distinct SHA-1 of `files` fetched into the cache, 8 at a time; failures are left for the
// placement, which fetches and reports again.
void prefetch_pack_files(const std::filesystem::path& data_root, std::span<const ModpackFile> files);

// A file known by its MD5 only: downloaded through the gated, timed request with the MD5
// checked, then moved to the cache under the SHA-1 learnt on the way. The answer is the file
// from then on: that SHA-1, no MD5. An MD5 that is not 32 hexadecimal digits never names a file
// (ModsSha1Unavailable); download errors come as the mod-install ones.
Result<ModpackFile> seed_md5_file(const std::filesystem::path& data_root, const ModpackFile& file,
                                  const network::ProgressSink& progress = {});

}  // namespace quarnel::mods::modpack
