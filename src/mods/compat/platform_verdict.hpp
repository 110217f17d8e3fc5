#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/loader_kind.hpp"
#include "mods/compat/compat_verdict.hpp"
#include "mods/deps/version_range.hpp"
#include "mods/local/descriptors.hpp"

// A jar's declared game and loader ranges judged against an instance's platform. Read off the
// jar that will be launched, so no catalogue answer ever overrides it.
namespace quarnel::mods::compat {

using local::DeclaredDep;
using local::DeclaredDepKind;
using local::DescriptorSource;
using local::ManifestDeps;

struct Platform {
  std::string mc_version;
  instances::LoaderKind loader = instances::LoaderKind::Vanilla;
  std::optional<std::string> loader_version;
  bool modern = true;  // the mods.toml generation of Forge descriptors
};

struct PlatformVerdict {
  enum class Kind { Fits, Violated, Unknown } kind = Kind::Unknown;
  // Set for Violated only.
  std::string declared;
  std::string found;
  PlatformAxis axis = PlatformAxis::Minecraft;
  RangeFamily family = RangeFamily::Maven;
  DescriptorSource source = DescriptorSource::ModsToml;
  friend bool operator==(const PlatformVerdict&, const PlatformVerdict&) = default;
};

struct JudgedDecl {
  std::string found;
  const DeclaredDep* decl = nullptr;
  Satisfaction answer = Satisfaction::Unknown;
  PlatformAxis axis = PlatformAxis::Minecraft;
};

// 0 for the loader's primary descriptor, 1 for its secondary one when the jar lacks the primary,
// none for a descriptor that does not count for the loader.
std::optional<int> source_rank(std::span<const DescriptorSource> present, DescriptorSource source,
                               instances::LoaderKind loader, bool modern);
template <class Jar>
std::optional<int> source_rank(const Jar& jar, DescriptorSource source,
                               instances::LoaderKind loader, bool modern) {
  return source_rank(std::span<const DescriptorSource>(jar.sources_present), source, loader, modern);
}
std::optional<JudgedDecl> judge_platform_decl(const DeclaredDep& decl, const Platform& platform);
// The judged declarations of the jar's platform list that apply to the loader, in list order.
template <class F>
void applicable_platform_decls(const ManifestDeps& jar, const Platform& platform, F&& visit) {
  for (const auto& d : jar.platform) {
    if (d.side == local::DeclaredSide::Server || d.kind == DeclaredDepKind::Discouraged) continue;
    if (!source_rank(jar, d.source, platform.loader, platform.modern)) continue;
    if (auto judged = judge_platform_decl(d, platform)) visit(*judged);
  }
}

PlatformVerdict platform_verdict(const ManifestDeps& jar, const Platform& platform);
bool declares_bounded_mc_fit(const ManifestDeps& jar, const Platform& platform);
std::optional<instances::LoaderKind> loader_from_name(std::string_view name);
// A run of ASCII digits as an unsigned 32-bit number; none when empty, not all digits or too big.
std::optional<std::uint32_t> decimal_u32(std::string_view text);
bool is_side_tag(std::string_view text);

}  // namespace quarnel::mods::compat
