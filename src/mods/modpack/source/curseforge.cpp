/*
 * Answers the pack source operations for CurseForge by forwarding them to the `cf_api` requests
 * with the configured API address. Searching, filtering and paging are left to those requests.
 * Staging alone has steps of its own: find the staging folder, read the file record, then download
 * the archive it points to.
 */
#include "mods/modpack/source/curseforge.hpp"

#include "mods/catalogues/curseforge.hpp"
#include "mods/modpack/cf_api/pack_requests.hpp"
#include "mods/modpack/source/stage.hpp"

namespace quarnel::mods::modpack {

Result<ModpackSearchPage> CurseForgePackSource::search(const std::string& query, std::uint32_t page,
                                                       const std::optional<std::string>& mc_version,
                                                       std::optional<instances::LoaderKind> loader,
                                                       ModpackSort sort, std::uint32_t page_size) {
  return cf_api::curseforge_pack_search(endpoints_.curseforge_api, query, page, mc_version, loader,
                                        sort, page_size);
}

Result<std::vector<ModpackVersionEntry>> CurseForgePackSource::versions(
    const std::string& project_id) {
  return cf_api::curseforge_pack_versions(endpoints_.curseforge_api, project_id);
}

Result<ModpackProject> CurseForgePackSource::project(const std::string& project_id) {
  return cf_api::curseforge_pack_project(endpoints_.curseforge_api, project_id);
}

Result<std::string> CurseForgePackSource::stage(const data_root::DataRoot& root,
                                                const std::string& project_id,
                                                const std::string& version_id) {
  // The folder comes first, so a failure to get it ends the call before any request.
  auto dir = modpack_staging_dir(root);
  if (!dir) return error::fail(std::move(dir.error()));
  return curseforge_pack_stage(*dir, endpoints_.curseforge_api, project_id, version_id);
}

Result<instances::ModpackHit> CurseForgePackSource::resolve(const std::string& project_ref) {
  return cf_api::curseforge_pack_resolve(endpoints_.curseforge_api, project_ref);
}

// The endpoints are copied into the source, which can therefore outlive the argument.
std::unique_ptr<PackSource> curseforge_pack_source(const ModpackEndpoints& endpoints) {
  return std::make_unique<CurseForgePackSource>(endpoints);
}

// Takes the folder and API address directly, so it works without a data root or a source object. A
// failure to read the record is passed on as it is; just the download's failure is converted.
Result<std::string> curseforge_pack_stage(const std::filesystem::path& staging_dir,
                                          const std::string& base, const std::string& project_id,
                                          const std::string& file_id) {
  auto file = cf_api::curseforge_pack_file(base, project_id, file_id);
  if (!file) return error::fail(std::move(file.error()));
  // Kept in a variable because the download and its error message must name the same address.
  const std::string url = cdn_address(*file->downloadUrl);
  auto staged = download_staged_file_in(staging_dir, url, {}, StagedFileKind::Zip);
  if (!staged) return error::fail(as_mods_network(std::move(staged.error()), url));
  return staged;
}

}  // namespace quarnel::mods::modpack
