#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "instances/foreign_instance.hpp"
#include "mods/installed_mod.hpp"

// The few services the import takes from neighbouring work, each behind one function so the
// program can point it at the fuller implementation. The defaults below are complete enough
// for the import on their own.
namespace quarnel::instances::import {

// The content rows of a game folder, in category order.
std::vector<ContentEntry> survey_content(const std::filesystem::path& game_folder);

// The loader families a jar's descriptors declare; none when it is no readable archive.
struct JarFamilies {
  bool fabric_family = false;
  bool forge_family = false;
  std::string label;  // "Quilt", "Fabric", "NeoForge" or "Forge"
};
using JarLoaderFamilyFn = std::function<std::optional<JarFamilies>(const std::filesystem::path&)>;
std::optional<JarFamilies> jar_loader_family(const std::filesystem::path& jar);
void set_jar_loader_family(JarLoaderFamilyFn fn);

// Copies one category from one game folder into another; `progress(current, total)` after each
// file. A category the source lacks copies nothing. On failure what it copied is removed again.
using CopyProgress = std::function<void(std::uint32_t current, std::uint32_t total)>;
using CopyCategoryFn =
    std::function<Result<void>(const std::filesystem::path& from, const std::filesystem::path& to,
                               ContentCategory category, const CopyProgress& progress)>;
Result<void> copy_category(const std::filesystem::path& from, const std::filesystem::path& to,
                           ContentCategory category, const CopyProgress& progress);
void set_copy_category(CopyCategoryFn fn);

// The skin-and-cape mod another launcher puts into every instance.
bool is_skin_cape_mod(std::string_view file_name);

// Looks unidentified rows up by hash and writes what it finds into the registry.
struct IdentifyContext {
  std::optional<std::string> curseforge_key;
  std::string modrinth_base;
  std::string curseforge_base;
};
struct InstancePlatform {
  std::string mc_version;
  LoaderKind loader = LoaderKind::Vanilla;
};
using IdentifyByHashFn = std::function<Result<void>(
    const std::filesystem::path& instance_dir, const std::vector<mods::InstalledMod>& candidates,
    const std::optional<InstancePlatform>& platform, const IdentifyContext& context)>;
Result<void> identify_by_hash(const std::filesystem::path& instance_dir,
                              const std::vector<mods::InstalledMod>& candidates,
                              const std::optional<InstancePlatform>& platform,
                              const IdentifyContext& context);
void set_identify_by_hash(IdentifyByHashFn fn);

}  // namespace quarnel::instances::import
