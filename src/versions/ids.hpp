#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app.hpp"
#include "error/error.hpp"
#include "instances/instance_file.hpp"

// The shared versions folder and the ids that name its subfolders.
namespace quarnel::versions {

enum class LoaderFamily { Fabric, Quilt, Forge, NeoForge };

// "Fabric", "Quilt", "Forge", "NeoForge": the names progress labels use.
std::string_view family_name(LoaderFamily family);
// "fabric", "quilt", "forge", "neoforge": the names errors carry.
std::string_view family_key(LoaderFamily family);

struct LoaderIdParts {
  std::string loader_version;
  LoaderFamily family = LoaderFamily::Fabric;
  std::string mc_version;
  bool operator==(const LoaderIdParts&) const = default;
};

// <versions>/<id>/<id>.json and .jar; the id is one path component as it is.
std::filesystem::path version_json_path(const std::filesystem::path& versions_dir,
                                        std::string_view id);
std::filesystem::path version_jar_path(const std::filesystem::path& versions_dir,
                                       std::string_view id);

// The JSON path of `id` in the data root, refusing an id that is not one plain folder name.
Result<std::filesystem::path> version_json_file(const core::App& app, std::string_view id);
Result<std::filesystem::path> version_jar_file(const core::App& app, std::string_view id);

// The id an instance launches: its game version, or the loader's id built over it.
std::optional<std::string> instance_version_id(const instances::InstanceFile& instance);

// A loader id taken apart; none for a vanilla id.
std::optional<LoaderIdParts> loader_id_mc_version(std::string_view id);

}  // namespace quarnel::versions
