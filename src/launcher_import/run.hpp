#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data_root/data_root.hpp"
#include "error/error.hpp"
#include "launcher_import/model.hpp"

// Turning a ForeignInstance into a new instance of ours.
namespace quarnel::launcher_import {

namespace fs = std::filesystem;

// Where identification asks, and with which CurseForge key.
struct IdentifyContext {
  std::optional<std::string> curseforge_key;
  std::string modrinth_base;
  std::string curseforge_base;
};

// The accepted, trimmed game version, checked against the official list (or, offline, against
// the versions installed here).
Result<std::string> check_import_mc_version(std::string_view version, const fs::path& versions_dir);
bool version_installed_here(const fs::path& versions_dir, std::string_view version);

// One row per jar of the mods folder, then identification; the rows left without a source.
Result<std::uint32_t> record_imported_mods(const fs::path& instance_dir, const fs::path& mods_dir,
                                           const std::vector<instances::KnownMod>& known,
                                           const IdentifyContext& context);

struct ImportRequest {
  ForeignInstance foreign;
  std::vector<ContentCategory> selected;
  std::string target_name;
  std::optional<std::string> mc_version_override;
  std::optional<LoaderKind> loader_override;
  std::optional<std::string> loader_version_override;
};

using ProgressSink = std::function<void(const ImportProgress&)>;

Result<RorodozuImportOutcome> import_pipeline_run(const data_root::DataRoot& root,
                                                  const ImportRequest& request,
                                                  const ProgressSink& progress);

// Removes a partly imported instance; the error to report.
Error rollback_partial_import(const fs::path& instance_dir, Error cause);

}  // namespace quarnel::launcher_import
