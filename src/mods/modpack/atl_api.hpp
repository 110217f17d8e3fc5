#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "mods/catalogues/catalogue_http.hpp"

// The ATLauncher API's pack list and a pack version's Configs.json from its file mirror, under
// their own key names. Every key may be absent; null only where the type is optional.
namespace quarnel::mods::modpack {

using ipc::field;

struct AtlVersionRef {
  std::string version;
  std::string minecraft;
  SignedInt published;
  static constexpr ipc::RecordSpec kSpec{"atlauncher", "AtlVersionRef"};
  static constexpr auto kFields =
      std::tuple(field("version", &AtlVersionRef::version).defaulted(),
                 field("minecraft", &AtlVersionRef::minecraft).defaulted(),
                 field("published", &AtlVersionRef::published).defaulted());
};

struct AtlPack {
  std::uint64_t id = 0;
  std::string name;
  std::string safeName;
  std::string type;
  std::string description;
  std::optional<std::string> websiteURL;
  std::vector<AtlVersionRef> versions;
  static constexpr ipc::RecordSpec kSpec{"atlauncher", "AtlPack"};
  static constexpr auto kFields = std::tuple(
      field("id", &AtlPack::id).defaulted(), field("name", &AtlPack::name).defaulted(),
      field("safeName", &AtlPack::safeName).defaulted(), field("type", &AtlPack::type).defaulted(),
      field("description", &AtlPack::description).defaulted(),
      field("websiteURL", &AtlPack::websiteURL),
      field("versions", &AtlPack::versions).defaulted());
};

struct AtlPacksResp {
  std::vector<AtlPack> data;
  static constexpr ipc::RecordSpec kSpec{"atlauncher", "AtlPacksResp"};
  static constexpr auto kFields = std::tuple(field("data", &AtlPacksResp::data).defaulted());
};

struct AtlLoaderMeta {
  std::string version;
  static constexpr ipc::RecordSpec kSpec{"atlauncher", "AtlLoaderMeta"};
  static constexpr auto kFields =
      std::tuple(field("version", &AtlLoaderMeta::version).defaulted());
};

struct AtlLoader {
  std::string type;
  std::optional<AtlLoaderMeta> metadata;
  static constexpr ipc::RecordSpec kSpec{"atlauncher", "AtlLoader"};
  static constexpr auto kFields = std::tuple(field("type", &AtlLoader::type).defaulted(),
                                             field("metadata", &AtlLoader::metadata));
};

struct AtlMod {
  std::string name;
  std::string file;
  std::string url;  // absolute, or a path on the file mirror
  std::string md5;
  double filesize = 0;
  std::string type;
  std::string download;
  bool client = true;
  bool optional = false;
  std::uint64_t curseForgeProjectId = 0;
  std::uint64_t curseForgeFileId = 0;
  std::string version;
  static constexpr ipc::RecordSpec kSpec{"atlauncher", "AtlMod"};
  static constexpr auto kFields = std::tuple(
      field("name", &AtlMod::name).defaulted(), field("file", &AtlMod::file).defaulted(),
      field("url", &AtlMod::url).defaulted(), field("md5", &AtlMod::md5).defaulted(),
      field("filesize", &AtlMod::filesize).defaulted(), field("type", &AtlMod::type).defaulted(),
      field("download", &AtlMod::download).defaulted(),
      field("client", &AtlMod::client).defaulted(),
      field("optional", &AtlMod::optional).defaulted(),
      field("curseForgeProjectId", &AtlMod::curseForgeProjectId).defaulted(),
      field("curseForgeFileId", &AtlMod::curseForgeFileId).defaulted(),
      field("version", &AtlMod::version).defaulted());
};

struct AtlConfigs {
  std::string version;
  std::string minecraft;
  std::optional<AtlLoader> loader;
  std::vector<AtlMod> mods;
  static constexpr ipc::RecordSpec kSpec{"atlauncher", "AtlConfigs"};
  static constexpr auto kFields = std::tuple(
      field("version", &AtlConfigs::version).defaulted(),
      field("minecraft", &AtlConfigs::minecraft).defaulted(),
      field("loader", &AtlConfigs::loader), field("mods", &AtlConfigs::mods).defaulted());
};

std::string atl_packs_url(std::string_view api_base);
// The ids go in as single encoded segments, so none can point elsewhere on the mirror.
std::string atl_configs_url(std::string_view mirror_base, std::string_view project_id,
                            std::string_view version_id);

// The full list, in the API's order.
Result<std::vector<AtlPack>> atl_get_packs(std::string_view api_base);
// The first pack whose safeName is the id, whatever its type; ModpackManifestInvalid
// "pack not found: <id>" when there is none.
Result<AtlPack> atl_find_pack(std::string_view api_base, std::string_view project_id);
Result<AtlConfigs> atl_get_configs(std::string_view mirror_base, std::string_view project_id,
                                   std::string_view version_id);

}  // namespace quarnel::mods::modpack
