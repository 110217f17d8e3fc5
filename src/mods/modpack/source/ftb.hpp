#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mods/modpack/ftb_api.hpp"
#include "mods/modpack/schema/records.hpp"
#include "mods/modpack/source/endpoints.hpp"
#include "mods/modpack/source/pack_source.hpp"

// The FTB catalogue: a search gives bare pack ids, each pack is then read one by one, and a
// version is staged as a summary of its manifest. Filters run here, not on the server.
namespace quarnel::mods::modpack {

bool ftb_matches_game_version(const FtbPackDetail& pack, std::string_view game_version);
std::vector<instances::LoaderKind> ftb_supported_loaders(const FtbPackDetail& pack);
instances::ModpackHit ftb_hit_from_pack(std::uint64_t pack_id, const FtbPackDetail& pack);
std::vector<GalleryImage> ftb_gallery(const std::vector<FtbArt>& art);
ModpackProject ftb_project_from_pack(const FtbPackDetail& pack);
ModpackVersionEntry ftb_version_entry(const FtbVersionRef& version);

// Where a manifest file goes in the game folder: its path without leading "./" and trailing
// "/", then its name; none when that would be unsafe.
std::optional<std::string> ftb_install_path(const FtbFile& file);

// The manifest as a summary: direct FTB downloads, CurseForge-hosted files still to resolve
// (empty url), and the files the user must fetch. Asks the host allowlist; never fails.
ModpackSummary ftb_summary_from_version(const std::string& pack_name,
                                        const std::string& version_label,
                                        const FtbVersion& manifest);

class FtbPackSource : public PackSource {
 public:
  explicit FtbPackSource(ModpackEndpoints endpoints) : endpoints_(std::move(endpoints)) {}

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

std::unique_ptr<PackSource> ftb_pack_source(const ModpackEndpoints& endpoints);

}  // namespace quarnel::mods::modpack
