#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "mods/deps/range_family.hpp"
#include "util/token_enum.hpp"

// What a mod jar says about itself in its descriptor files (META-INF/neoforge.mods.toml,
// META-INF/mods.toml, fabric.mod.json, quilt.mod.json, mcmod.info): the mod ids it provides, the
// dependencies it declares, and apart from them its ranges on the game and the loaders.
namespace quarnel::mods::local {

enum class DeclaredDepKind { Required, Optional, Incompatible, Discouraged };
inline constexpr util::EnumName<DeclaredDepKind> declared_dep_kind_names[] = {
    {DeclaredDepKind::Required, "Required", "Required"},
    {DeclaredDepKind::Optional, "Optional", "Optional"},
    {DeclaredDepKind::Incompatible, "Incompatible", "Incompatible"},
    {DeclaredDepKind::Discouraged, "Discouraged", "Discouraged"},
};
constexpr std::span<const util::EnumName<DeclaredDepKind>> enum_names(DeclaredDepKind) {
  return declared_dep_kind_names;
}
constexpr ipc::TypeMeta type_meta(DeclaredDepKind) {
  return {"quarnel_lib::mods::manifest_deps", "DeclaredDepKind"};
}
QUARNEL_TOKEN_ENUM_JSON(DeclaredDepKind)

enum class DeclaredSide { Both, Client, Server };
inline constexpr util::EnumName<DeclaredSide> declared_side_names[] = {
    {DeclaredSide::Both, "Both", "Both"},
    {DeclaredSide::Client, "Client", "Client"},
    {DeclaredSide::Server, "Server", "Server"},
};
constexpr std::span<const util::EnumName<DeclaredSide>> enum_names(DeclaredSide) {
  return declared_side_names;
}
constexpr ipc::TypeMeta type_meta(DeclaredSide) {
  return {"quarnel_lib::mods::manifest_deps", "DeclaredSide"};
}
QUARNEL_TOKEN_ENUM_JSON(DeclaredSide)

enum class DescriptorSource { McmodInfo, McmodAnnotation, ModsToml, NeoForgeToml, FabricJson, QuiltJson };
inline constexpr util::EnumName<DescriptorSource> descriptor_source_names[] = {
    {DescriptorSource::McmodInfo, "McmodInfo", "McmodInfo"},
    {DescriptorSource::McmodAnnotation, "McmodAnnotation", "McmodAnnotation"},
    {DescriptorSource::ModsToml, "ModsToml", "ModsToml"},
    {DescriptorSource::NeoForgeToml, "NeoForgeToml", "NeoForgeToml"},
    {DescriptorSource::FabricJson, "FabricJson", "FabricJson"},
    {DescriptorSource::QuiltJson, "QuiltJson", "QuiltJson"},
};
constexpr std::span<const util::EnumName<DescriptorSource>> enum_names(DescriptorSource) {
  return descriptor_source_names;
}
constexpr ipc::TypeMeta type_meta(DescriptorSource) {
  return {"quarnel_lib::mods::manifest_deps", "DescriptorSource"};
}
QUARNEL_TOKEN_ENUM_JSON(DescriptorSource)

struct ProvidedMod {
  std::string mod_id;
  std::optional<std::string> version;
  DescriptorSource source = DescriptorSource::FabricJson;

  friend bool operator==(const ProvidedMod&, const ProvidedMod&) = default;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::manifest_deps", "ProvidedMod"};
  static constexpr auto kFields =
      std::tuple(ipc::field("mod_id", &ProvidedMod::mod_id), ipc::field("version", &ProvidedMod::version),
                 ipc::field("source", &ProvidedMod::source));
};

struct DeclaredDep {
  std::string dep_id;
  std::string range;
  DeclaredDepKind kind = DeclaredDepKind::Required;
  DeclaredSide side = DeclaredSide::Both;
  RangeFamily family = RangeFamily::Maven;
  DescriptorSource source = DescriptorSource::ModsToml;

  friend bool operator==(const DeclaredDep&, const DeclaredDep&) = default;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::manifest_deps", "DeclaredDep"};
  static constexpr auto kFields = std::tuple(
      ipc::field("dep_id", &DeclaredDep::dep_id), ipc::field("range", &DeclaredDep::range),
      ipc::field("kind", &DeclaredDep::kind), ipc::field("side", &DeclaredDep::side),
      ipc::field("family", &DeclaredDep::family), ipc::field("source", &DeclaredDep::source));
};

struct ManifestDeps {
  std::vector<ProvidedMod> provided;
  std::vector<DeclaredDep> deps;
  std::vector<DescriptorSource> sources_present;
  std::vector<DeclaredDep> platform;

  friend bool operator==(const ManifestDeps&, const ManifestDeps&) = default;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::manifest_deps", "ManifestDeps"};
  static constexpr auto kFields = std::tuple(
      ipc::field("provided", &ManifestDeps::provided), ipc::field("deps", &ManifestDeps::deps),
      ipc::field("sources_present", &ManifestDeps::sources_present),
      ipc::field("platform", &ManifestDeps::platform));
};

// A loader, the game or Java rather than a mod (trimmed, ASCII case ignored): never recorded as a
// dependency.
bool is_platform_dep_id(std::string_view id);

// ModsDecode ("local jar") when the bytes are not a readable ZIP archive; descriptors that do not
// parse only contribute nothing (a TOML one is scanned leniently instead).
Result<ManifestDeps> read_jar_descriptor(std::string_view jar);
// The mods of the jars placed directly in META-INF/jars/ and META-INF/jarjar/; nothing for an
// outer jar that cannot be opened, and skipping a nested jar whose descriptors cannot be read.
std::vector<ProvidedMod> read_jar_in_jar_provided(std::string_view jar);
// The same, failing when a nested jar will not inflate within its bound (a zip bomb).
Result<std::vector<ProvidedMod>> read_nested_provided(std::string_view jar);

// The most one descriptor file may inflate to before its jar counts as unreadable.
inline constexpr std::uint64_t kDescriptorLimit = 8ull << 20;

// One TOML descriptor's text, structured when it parses, else by the lenient section scan.
void read_toml_descriptor(std::string_view text, DescriptorSource source,
                          std::optional<std::string_view> manifest, ManifestDeps& out);

}  // namespace quarnel::mods::local
