#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mods/modpack/atl_api.hpp"
#include "mods/modpack/schema/records.hpp"
#include "mods/modpack/source/endpoints.hpp"
#include "mods/modpack/source/pack_source.hpp"

// The ATLauncher catalogue: every operation reads the full pack list afresh and works on it
// here; a version is staged as a summary of its Configs.json from the file mirror.
namespace quarnel::mods::modpack {

// Public packs with at least one version whose lower-cased name holds the trimmed, lower-cased
// query, and, when given, a version of that game version; as hits sorted by lower-cased title.
std::vector<instances::ModpackHit> atl_search_hits(const std::vector<AtlPack>& packs,
                                                   std::string_view query,
                                                   const std::optional<std::string>& mc_version);
ModpackVersionEntry atl_version_entry(const AtlVersionRef& version);
ModpackProject atl_project_from_pack(const AtlPack& pack);

// A mod's address: empty for an empty path, an http(s) address unchanged, else on the mirror.
std::string join_atl_url(std::string_view base, std::string_view path);

// A version's Configs.json as a summary: mirror files with their MD5, CurseForge-hosted files
// still to resolve (empty url), CurseForge CDN files still without a checksum, and the files the
// user must fetch. `cdn_hosts` are CurseForge's file servers. Never fails.
ModpackSummary summary_from_atl_configs(const std::string& pack_name, const std::string& version,
                                        std::string_view mirror_base, const AtlConfigs& configs,
                                        std::span<const std::string> cdn_hosts);

class AtlPackSource : public PackSource {
 public:
  explicit AtlPackSource(ModpackEndpoints endpoints) : endpoints_(std::move(endpoints)) {}

  SourceCaps caps() const override { return {}; }
  Result<ModpackSearchPage> search(const std::string& query, std::uint32_t page,
                                   const std::optional<std::string>& mc_version,
                                   std::optional<instances::LoaderKind> loader, ModpackSort sort,
                                   std::uint32_t page_size) override;
  Result<std::vector<ModpackVersionEntry>> versions(const std::string& project_id) override;
  Result<ModpackProject> project(const std::string& project_id) override;
  Result<std::string> stage(const data_root::DataRoot& root, const std::string& project_id,
                            const std::string& version_id) override;
  Result<instances::ModpackHit> resolve(const std::string& project_ref) override;

 private:
  ModpackEndpoints endpoints_;
};

std::unique_ptr<PackSource> atlauncher_pack_source(const ModpackEndpoints& endpoints);

}  // namespace quarnel::mods::modpack
