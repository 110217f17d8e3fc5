#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "model/loader_kind.hpp"
#include "mods/compat/compat_verdict.hpp"
#include "mods/local/descriptors.hpp"

// A jar's loader facts and the offline verdict on whether it fits an instance.
namespace quarnel::mods::local {

enum class LoaderFamily { Fabric, Forge };
inline constexpr util::EnumName<LoaderFamily> loader_family_names[] = {
    {LoaderFamily::Fabric, "Fabric", "Fabric"},
    {LoaderFamily::Forge, "Forge", "Forge"},
};
constexpr std::span<const util::EnumName<LoaderFamily>> enum_names(LoaderFamily) {
  return loader_family_names;
}
constexpr ipc::TypeMeta type_meta(LoaderFamily) {
  return {"quarnel_lib::mods::local", "LoaderFamily"};
}
QUARNEL_TOKEN_ENUM_JSON(LoaderFamily)

struct JarMeta {
  std::vector<LoaderFamily> families;
  std::optional<std::string> loader_label;
  std::optional<std::string> mc_version;
  std::optional<std::string> display_name;
  bool has_fabric_json = false;
  bool has_quilt_json = false;
  bool has_forge_toml = false;
  bool has_neoforge_toml = false;
  bool has_mcmod_info = false;

  friend bool operator==(const JarMeta&, const JarMeta&) = default;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::local", "JarMeta"};
  static constexpr auto kFields = std::tuple(
      ipc::field("families", &JarMeta::families), ipc::field("loader_label", &JarMeta::loader_label),
      ipc::field("mc_version", &JarMeta::mc_version),
      ipc::field("display_name", &JarMeta::display_name),
      ipc::field("has_fabric_json", &JarMeta::has_fabric_json).defaulted(),
      ipc::field("has_quilt_json", &JarMeta::has_quilt_json).defaulted(),
      ipc::field("has_forge_toml", &JarMeta::has_forge_toml).defaulted(),
      ipc::field("has_neoforge_toml", &JarMeta::has_neoforge_toml).defaulted(),
      ipc::field("has_mcmod_info", &JarMeta::has_mcmod_info).defaulted());
};

Result<JarMeta> read_jar_meta(std::string_view jar);
// The same for a jar on disk (a regular file under the jar cap); fails when it cannot be read or
// is no archive.
Result<JarMeta> jar_loader_family(const std::filesystem::path& jar);
// The first "<digits>.<digits>" of a text: ">=1.20.1" gives "1.20".
std::optional<std::string> first_dotted_number(std::string_view text);
bool mc_is_1_13_or_later(std::string_view mc_version);
bool neoforge_accepts_forge_jars(std::string_view mc_version);

// Only the loader half filled.
CompatVerdict loader_family_verdict(const JarMeta& meta, instances::LoaderKind loader,
                                    std::string_view mc_version, bool connector_installed);

// The platform verdict as the local-jar readers need it.
struct PlatformJudgement {
  enum class Kind { Fits, Unjudged, Violation } kind = Kind::Unjudged;
  PlatformAxis axis = PlatformAxis::Minecraft;
  std::string declared;
};
PlatformJudgement platform_verdict(const ManifestDeps& deps, std::string_view mc_version,
                                   instances::LoaderKind loader,
                                   const std::optional<std::string>& loader_version, bool newer);

// Adds the platform judgement to a loader verdict.
void apply_platform(CompatVerdict& verdict, const ManifestDeps& deps, std::string_view mc_version,
                    instances::LoaderKind loader, const std::optional<std::string>& loader_version);

CompatVerdict inspect_jar_verdict(std::string_view jar, instances::LoaderKind loader,
                                  std::string_view mc_version,
                                  const std::optional<std::string>& loader_version,
                                  bool connector_installed);

}  // namespace quarnel::mods::local
