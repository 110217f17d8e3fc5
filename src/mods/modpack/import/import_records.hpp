#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "instances/journal/task_detail.hpp"
#include "mods/catalogues/mod_version.hpp"
#include "mods/modpack/import/overrides.hpp"
#include "mods/modpack/schema/records.hpp"

// The small pieces an import, an update and a restore share: the new instance's name, the pack
// origin frozen from a summary, what to download, pack files as installable versions, and the
// report rows.
namespace quarnel::mods::modpack {

// `preferred` trimmed when anything is left, else `fallback`.
std::string preferred_name(const std::optional<std::string>& preferred, const std::string& fallback);

// `base`, or "base (n)" for the first n from 2 to 999 no instance has (names compared exactly).
Result<std::string> unique_instance_name(const std::string& base, std::span<const std::string> taken);

// The catalogue a pack format comes from.
ModSource pack_source(ModpackFormat format);

PackOrigin build_pack_origin(const ModpackSummary& summary, std::span<const ModpackFile> selected,
                             std::optional<std::string> project_id, std::string project_name);

struct PackDownloadItem {
  std::string url;
  std::string sha1;  // lower case
  std::uint64_t size = 0;
  friend bool operator==(const PackDownloadItem&, const PackDownloadItem&) = default;
};

// One item per distinct SHA-1 (trimmed, lower-cased), first file first; MD5 files and files
// without a SHA-1 are fetched apart.
std::vector<PackDownloadItem> sha1_download_list(std::span<const ModpackFile> selected);

ModVersion pack_file_to_mod_version(const ModpackFile& file, const std::string& mc_version,
                                    instances::LoaderKind loader);

instances::TaskDetail file_detail_row(const ModpackFile& file, const std::optional<std::string>& sha1,
                                      instances::DetailOutcome outcome);
instances::TaskDetail override_content_detail_row(const OverrideContentRecord& record);
instances::TaskDetail skipped_override_detail_row(const SkippedOverride& skipped);

}  // namespace quarnel::mods::modpack
