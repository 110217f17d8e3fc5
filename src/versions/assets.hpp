#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/app.hpp"
#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "versions/version_json.hpp"

// The asset index of a version and its object store under the shared assets folder.
namespace quarnel::versions {

struct AssetObject {
  std::string hash;
  std::uint64_t size = 0;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::versions::assets", "AssetObject"};
  static constexpr auto kFields =
      std::tuple(ipc::field("hash", &AssetObject::hash), ipc::field("size", &AssetObject::size));
};

struct AssetIndex {
  std::map<std::string, AssetObject> objects;
  bool map_to_resources = false;
  bool is_virtual = false;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::versions::assets", "AssetIndex"};
  static constexpr auto kFields =
      std::tuple(ipc::field("objects", &AssetIndex::objects),
                 ipc::field("map_to_resources", &AssetIndex::map_to_resources).defaulted(),
                 ipc::field("is_virtual", &AssetIndex::is_virtual).wire("virtual").defaulted());
};

// The index read from its file text; the reader's message on failure.
tl::expected<AssetIndex, std::string> parse_asset_index(std::string_view text);

// The index in its common shape (a plain object of `objects`, `map_to_resources` and `virtual`;
// names and hashes printable ASCII without escapes; sizes plain digits; no key twice) read
// without the general reader; none for any other text. What it reads, the general reader reads
// the same.
std::optional<AssetIndex> read_plain_asset_index(std::string_view text);

// The plain name components of a logical asset name ("a\\b.png" is a/b.png); none when unsafe.
std::optional<std::filesystem::path> sanitize_logical_asset_path(std::string_view logical);

// The publisher's object service: "<base>/<first two>/<hash>".
std::string asset_object_url(std::string_view hash);

// The stored index file indexes/<id>.json under the assets folder, read.
Result<AssetIndex> read_asset_index(const std::filesystem::path& assets_dir, const std::string& id);

// Where the game reads the objects of an old index by their names: virtual/<id> under the assets
// folder for a virtual index, <game folder>/resources for a map_to_resources one (none without a
// game folder); none for an index the game reads by hash.
std::optional<std::filesystem::path> legacy_assets_dir(
    const std::filesystem::path& assets_dir, const std::string& id, const AssetIndex& index,
    const std::optional<std::filesystem::path>& game_dir);

// Each stored object of the index copied to its name under `target` where that copy is missing or
// differs in length; unsafe names and objects not stored are left out. Answers how many it copied
// (and logs the count when there were any).
Result<std::size_t> copy_legacy_assets(const std::filesystem::path& assets_dir,
                                       const AssetIndex& index,
                                       const std::filesystem::path& target);

// Index and every object present; legacy copies for virtual and map_to_resources indexes.
// Emits one "install-progress" (assets) per finished logical entry.
Result<void> install_assets(core::App& app, const std::string& version_id,
                            const AssetIndexRef& index,
                            const std::optional<std::filesystem::path>& game_dir,
                            std::atomic<std::uint64_t>& bytes);

}  // namespace quarnel::versions
