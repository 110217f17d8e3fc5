#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "model/loader_kind.hpp"
#include "mods/catalogues/platform.hpp"
#include "mods/deps/dep_closure.hpp"
#include "mods/deps/dep_select.hpp"

// Catalogue builds for the dependencies a jar declares by mod id, and the install of the mods
// a dedicated server is missing.
namespace quarnel::mods {

// What a jar's descriptors declare, as far as dependency resolution reads it.
enum class DeclKind { Required, Optional, Incompatible, Discouraged };
enum class DeclSide { Both, Client, Server };
enum class DescriptorKind { ModsToml, NeoForgeToml, FabricJson, QuiltJson, McmodInfo };

struct JarDeclaration {
  std::string dep_id;
  std::string range;
  DeclKind kind = DeclKind::Required;
  DeclSide side = DeclSide::Both;
  RangeFamily family = RangeFamily::Maven;
  DescriptorKind source = DescriptorKind::ModsToml;
};

struct JarDeclarations {
  std::vector<DescriptorKind> sources_present;
  std::vector<JarDeclaration> deps;   // platform declarations already left out
  std::vector<std::string> provided;  // the jar's own ids and those of its nested jars
};

// What the jar's descriptors declare (the local jar reader's answer); none when the bytes are not
// a readable jar.
std::optional<JarDeclarations> read_jar_declarations(std::span<const unsigned char> jar);

// Trimmed, ASCII lower-cased, "-" as "_".
std::string normalize_mod_id(std::string_view id);
// Whether the jar provides `mod_id` (ids compared normalised; "fabric_api" also answered by
// "forgified_fabric_api").
bool jar_provided_ids(std::span<const unsigned char> jar, std::string_view mod_id);

std::vector<ModVersion> find_on_modrinth(const std::string& mod_id, const std::string& mc_version,
                                         instances::LoaderKind loader, ModPlatform& modrinth);
std::vector<ModVersion> find_on_curseforge(const std::string& mod_id, const std::string& mc_version,
                                           instances::LoaderKind loader, ModPlatform& curseforge);

// The build a mod id names: Modrinth first, CurseForge only when Modrinth has no project with
// builds. A blank range is no range.
std::optional<std::pair<ModVersion, SelectionReason>> resolve_dep_by_id(
    const std::string& mod_id, const std::optional<DepRange>& range, const std::string& mc_version,
    instances::LoaderKind loader, ModPlatform& modrinth, ModPlatform& curseforge);

struct ResolvedJarDep {
  std::string dep_id;
  ModVersion version;
  SelectionReason selection_reason = SelectionReason::NewestNoPin;
};
struct JarDepResolution {
  std::vector<ResolvedJarDep> resolved;
  std::vector<std::string> unresolved;
};

JarDepResolution resolve_jar_dependencies(std::span<const unsigned char> jar, ModPlatform& modrinth,
                                          ModPlatform& curseforge, const std::string& mc_version,
                                          instances::LoaderKind loader);

// The primary's jar fetched into the shared cache and its declared dependencies resolved; never
// fails (no SHA-1, a failed download or an unreadable jar give nothing).
std::vector<ExtraRoot> fetch_then_resolve_deps(const std::filesystem::path& app_dir,
                                               const std::string& mc_version,
                                               const ModVersion& primary,
                                               instances::LoaderKind loader);

// What installing missing dependencies into a folder did.
struct InstallMissingReport {
  std::vector<std::string> installed;
  std::vector<std::string> unresolved;

  friend bool operator==(const InstallMissingReport&, const InstallMissingReport&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::mods::dep_resolve", "InstallMissingReport",
      " What installing missing dependencies into a folder did."};
  static constexpr auto kFields = std::tuple(
      ipc::field("installed", &InstallMissingReport::installed)
          .doc(" File names of the jars downloaded and copied into the folder."),
      ipc::field("unresolved", &InstallMissingReport::unresolved)
          .doc(" Requested ids skipped because they were not resolved or not verified."));
};

Result<InstallMissingReport> install_missing_into_dir(
    const std::filesystem::path& app_dir, const std::filesystem::path& mods_dir,
    const std::vector<std::string>& mod_ids, const std::string& mc_version,
    instances::LoaderKind loader, ModPlatform& modrinth, ModPlatform& curseforge);

}  // namespace quarnel::mods
