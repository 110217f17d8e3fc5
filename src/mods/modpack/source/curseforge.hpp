#pragma once

#include <memory>
#include <string>

#include "mods/modpack/source/endpoints.hpp"
#include "mods/modpack/source/pack_source.hpp"

namespace quarnel::mods::modpack {

// CurseForge's modpacks. Every operation needs the user's stored key; without one it fails
// before anything is sent.
class CurseForgePackSource : public PackSource {
 public:
  explicit CurseForgePackSource(ModpackEndpoints endpoints) : endpoints_(std::move(endpoints)) {}

  SourceCaps caps() const override {
    return {.needs_api_key = true, .supports_server_filter = true, .can_export = true};
  }
  Result<ModpackSearchPage> search(const std::string& query, std::uint32_t page,
                                   const std::optional<std::string>& mc_version,
                                   std::optional<instances::LoaderKind> loader, ModpackSort sort,
                                   std::uint32_t page_size) override;
  Result<std::vector<ModpackVersionEntry>> versions(const std::string& project_id) override;
  Result<ModpackProject> project(const std::string& project_id) override;
  // The chosen file's .zip, streamed into the staging folder.
  Result<std::string> stage(const data_root::DataRoot& root, const std::string& project_id,
                            const std::string& version_id) override;
  Result<instances::ModpackHit> resolve(const std::string& project_ref) override;

 private:
  ModpackEndpoints endpoints_;
};

std::unique_ptr<PackSource> curseforge_pack_source(const ModpackEndpoints& endpoints);

// The file record, then its download into a new staged .zip (without the key: the file servers
// need none). A download refused or failing is ModsNetwork naming the download address.
Result<std::string> curseforge_pack_stage(const std::filesystem::path& staging_dir,
                                          const std::string& base, const std::string& project_id,
                                          const std::string& file_id);

}  // namespace quarnel::mods::modpack
