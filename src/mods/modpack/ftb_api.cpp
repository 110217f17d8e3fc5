/*
 * Builds request addresses for the FTB modpack API and fetches the answers. Each getter hands its
 * address to pack_catalogue_get along with the record type to read and ModSource::Ftb, so the
 * getters differ only in those two things. The address builders touch no network.
 */
#include "mods/modpack/ftb_api.hpp"

#include <fmt/format.h>

#include "mods/modpack/catalogue_reads.hpp"

namespace quarnel::mods::modpack {

std::string ftb_pack_url(std::string_view base, std::uint64_t pack_id) {
  return fmt::format("{}/public/modpack/{}", base, pack_id);
}

std::string ftb_version_url(std::string_view base, std::uint64_t pack_id,
                            std::uint64_t version_id) {
  // With base B, pack 79 and version 2100 this gives B/public/modpack/79/2100.
  return fmt::format("{}/public/modpack/{}/{}", base, pack_id, version_id);
}

std::string ftb_list_url(std::string_view base, std::string_view query) {
  // The query goes into the address as a parameter value, so it is encoded: a raw & or # would cut
  // the term short.
  if (is_blank(query)) return fmt::format("{}/public/modpack/popular/installs/{}", base, kFtbListSize);
  return fmt::format("{}/public/modpack/search/{}?term={}", base, kFtbListSize,
                     percent_encode(query));
}

Result<FtbPackDetail> ftb_get_pack(std::string_view base, std::uint64_t pack_id) {
  return pack_catalogue_get<FtbPackDetail>(ftb_pack_url(base, pack_id), ModSource::Ftb);
}

Result<FtbSearchResp> ftb_get_list(std::string_view base, std::string_view query) {
  return pack_catalogue_get<FtbSearchResp>(ftb_list_url(base, query), ModSource::Ftb);
}

Result<FtbVersion> ftb_get_version(std::string_view base, std::uint64_t pack_id,
                                   std::uint64_t version_id) {
  return pack_catalogue_get<FtbVersion>(ftb_version_url(base, pack_id, version_id),
                                        ModSource::Ftb);
}

}  // namespace quarnel::mods::modpack
