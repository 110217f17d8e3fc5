/*
 * Fetches ATLauncher's pack list and the configuration of one pack version as typed records. The
 * list comes from the API base and the configuration from a separate mirror base, both through the
 * shared catalogue GET. A single pack is found by fetching the list and scanning it, and failures
 * are handed on unchanged.
 */
#include "mods/modpack/atl_api.hpp"

#include <fmt/format.h>

#include "mods/modpack/catalogue_reads.hpp"

namespace quarnel::mods::modpack {

namespace v = error::variants;

std::string atl_packs_url(std::string_view api_base) {
  return fmt::format("{}/v1/packs/full/all", api_base);
}

std::string atl_configs_url(std::string_view mirror_base, std::string_view project_id,
                            std::string_view version_id) {
  return fmt::format("{}/packs/{}/versions/{}/Configs.json", mirror_base, segment(project_id),
                     segment(version_id));
}

Result<std::vector<AtlPack>> atl_get_packs(std::string_view api_base) {
  auto list = pack_catalogue_get<AtlPacksResp>(atl_packs_url(api_base), ModSource::Atlauncher);
  if (!list) return error::fail(std::move(list.error()));
  return std::move(list->data);
}

Result<AtlPack> atl_find_pack(std::string_view api_base, std::string_view project_id) {
  auto packs = atl_get_packs(api_base);
  if (!packs) return error::fail(std::move(packs.error()));
  // The list is local, so the match can be moved out of it. The comparison is exact and
  // case-sensitive, and an empty list ends in the same error as an unknown id.
  for (auto& pack : *packs)
    if (pack.safeName == project_id) return std::move(pack);
  return error::fail(v::ModpackManifestInvalid{
      .format = "atlauncher", .details = fmt::format("pack not found: {}", project_id)});
}

Result<AtlConfigs> atl_get_configs(std::string_view mirror_base, std::string_view project_id,
                                   std::string_view version_id) {
  return pack_catalogue_get<AtlConfigs>(atl_configs_url(mirror_base, project_id, version_id),
                                        ModSource::Atlauncher);
}

}  // namespace quarnel::mods::modpack
