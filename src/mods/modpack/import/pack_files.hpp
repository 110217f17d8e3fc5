#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "instances/journal/task_detail.hpp"
#include "mods/assets/installed_asset.hpp"
#include "mods/install/install.hpp"
#include "mods/install/install_events.hpp"
#include "mods/installed/installed_pack_origin.hpp"
#include "mods/modpack/schema/records.hpp"
#include "network/download.hpp"

// Bringing a pack's files into the shared jar cache before they are placed.
namespace quarnel::mods::modpack {

// Every distinct SHA-1 of `files` fetched into the cache, 8 at a time; failures are left for the
// placement, which fetches and reports again. `fetched` is told of each entry in the cache, from
// the fetching threads.
using FetchedEntry = std::function<void(const std::string& sha1, const std::filesystem::path& entry)>;
void prefetch_pack_files(const std::filesystem::path& data_root, std::span<const ModpackFile> files,
                         const FetchedEntry& fetched = {});

// A file known by its MD5 only: downloaded through the gated, timed request with the MD5
// checked, then moved to the cache under the SHA-1 learnt on the way. The answer is the file
// from then on: that SHA-1, no MD5. An MD5 that is not 32 hexadecimal digits never names a file
// (ModsSha1Unavailable); download errors come as the mod-install ones.
Result<ModpackFile> seed_md5_file(const std::filesystem::path& data_root, const ModpackFile& file,
                                  const network::ProgressSink& progress = {});

// A resource pack or shader pack the pack placed, as a row of the instance's asset registry
// (replacing the row of the same kind and file name when written); none for any other path.
std::optional<InstalledAsset> pack_asset_row(std::string_view install_path, std::string filename,
                                             std::string_view sha1, std::string name,
                                             std::optional<std::string> project_id,
                                             std::optional<std::string> version_id, std::optional<ModSource> source);
// The rows in one registry write; a failure is only logged.
void register_pack_assets(const std::filesystem::path& instance_dir, std::vector<InstalledAsset> rows);

struct PackFileResults {
  struct PlacedPackMod {
    std::size_t detail;  // its row in `details`
    ModpackFile file;
    PlacedMod placed;
  };
  std::vector<std::pair<std::string, std::string>> failed;  // install path, the error's text
  std::vector<ModpackFile> origin_files;  // every file that reached placement, MD5 ones re-keyed
  std::vector<instances::TaskDetail> details;  // one row per file
  std::vector<PlacedPackMod> mods;  // placed in mods/, their rows not yet written
  std::vector<InstalledAsset> assets;  // placed resource and shader packs, rows not yet written
};

using InstallingFile = std::function<void(std::uint32_t current, std::uint32_t total, const std::string& name)>;

// The selected files one after another: MD5 files into the cache first, then mods/ files
// through the mod installer (placed in mods/ under their file name, their rows left for
// `record_pack_files`) and any other path placed where the pack says. One file failing never
// stops the rest. `placed_mod` hears of each mods/ file as soon as it is in place.
PackFileResults install_pack_files(const std::filesystem::path& data_root,
                                   const std::filesystem::path& instance_dir,
                                   std::span<const ModpackFile> files, const std::string& mc_version,
                                   instances::LoaderKind loader, const InstallingFile& announce,
                                   const InstallProgressSink& ticks,
                                   const std::function<void(const PlacedMod&)>& placed_mod = {});

// The placed mods' rows and the pack origin in one registry write. When it fails no mod counts:
// each is taken back and listed as failed, and the origin is tried on its own. The asset rows
// follow in one write of their own.
void record_pack_files(const std::filesystem::path& instance_dir, PackFileResults& results, PackOrigin origin);

}  // namespace quarnel::mods::modpack
