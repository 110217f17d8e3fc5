#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "instances/neighbour_records.hpp"
#include "mods/modpack/cf_api/listing_records.hpp"
#include "mods/modpack/source/pack_source.hpp"

// The CurseForge modpack catalogue: search, a pack's versions and overview, and the pack an
// import link names. Each call's requests go out one after another; `base` is the API's base
// address without a trailing slash.
namespace quarnel::mods::modpack::cf_api {

instances::ModpackHit hit_from_cf_mod(CfMod mod);
ModpackVersionEntry version_entry_from_cf_file(CfFile file);

// At most 50 results a request: a page of N costs up to ceil(N / 50) requests, fewer when an
// answer comes back short. A page size of 0 asks for one hit and reports a limit of 0.
Result<ModpackSearchPage> curseforge_pack_search(const std::string& base, const std::string& query,
                                                 std::uint32_t page,
                                                 const std::optional<std::string>& mc_version,
                                                 std::optional<instances::LoaderKind> loader,
                                                 ModpackSort sort, std::uint32_t page_size);
// The first 50 files the API lists, newest first by their dates; undated ones last.
Result<std::vector<ModpackVersionEntry>> curseforge_pack_versions(const std::string& base,
                                                                  const std::string& project_id);
// The description is a nicety: its request never touches the key and any failure of it leaves
// the body empty.
Result<ModpackProject> curseforge_pack_project(const std::string& base,
                                               const std::string& project_id);
// An all-digit reference is a project id, anything else a slug; only modpacks resolve.
Result<instances::ModpackHit> curseforge_pack_resolve(const std::string& base,
                                                      const std::string& project_ref);

// The chosen file's record; a file without a download address (its author disabled downloads
// by other launchers) is ModpackCfDistributionDisabled naming the file.
Result<CfFile> curseforge_pack_file(const std::string& base, const std::string& project_id,
                                    const std::string& file_id);

}  // namespace quarnel::mods::modpack::cf_api
