/*
 * Decides whether a jar's declared Minecraft and loader ranges fit a given platform. A declaration
 * is first matched to an axis by its id, its range is tested against the platform's own version,
 * and the bridge table may then soften that answer. The jar-wide functions fold the judged
 * declarations into one verdict or flag. Apart from the constant table nothing is shared between
 * calls.
 */
#include "mods/compat/platform_verdict.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "util/ascii.hpp"

namespace quarnel::mods::compat {

using instances::LoaderKind;

namespace {

std::string trimmed_lower(std::string_view text) { return util::ascii_lower(trim_space(text)); }

// Platforms on which Maven-ranged declarations also see another game or loader version.
struct BridgeRow {
  LoaderKind loader;
  std::string_view mc;
  std::string_view alt_mc;      // empty: none
  std::string_view alt_loader;  // empty: none
  std::string_view condition;   // loader version at least; empty: always
};
// The first matching row ends the search in bridged, so a loader and game version pair should
// appear once.
constexpr std::array<BridgeRow, 5> kBridges{{
    {LoaderKind::NeoForge, "1.21.1", "1.21", "21.0.166", ""},
    {LoaderKind::NeoForge, "1.21.8", "1.21.7", "21.7.26-beta", ""},
    {LoaderKind::Forge, "1.21.1", "1.21", "51.0.33", "52.0.1"},
    {LoaderKind::Forge, "1.20.1", "", "47.1.79", "47.2.16"},
    {LoaderKind::Forge, "1.19.2", "1.19.1", "42.0.9", "43.0.3"},
}};

// Certain, uncertain, or the rule does not apply.
enum class RowState { Certain, Uncertain, Off };

// Tells whether the row's minimum loader version is met. "1.21.1-52.0.1" loses its game prefix and
// is tested as 52.0.1 against "[52.0.1,)". A version that still looks like "1.x-..." afterwards
// belongs to another game version, so it stays uncertain.
RowState row_state(const BridgeRow& row, const Platform& p) {
  if (row.condition.empty()) return RowState::Certain;
  if (!p.loader_version) return RowState::Uncertain;
  std::string v(trim_space(*p.loader_version));
  const std::string prefix = std::string(row.mc) + "-";
  if (v.starts_with(prefix)) v.erase(0, prefix.size());
  const auto dash = v.find('-');
  if (dash != std::string::npos && dash >= 2 && v.starts_with("1.")) return RowState::Uncertain;
  switch (version_satisfies(v, "[" + std::string(row.condition) + ",)", RangeFamily::Maven)) {
    case Satisfaction::Satisfied: return RowState::Certain;
    case Satisfaction::Unknown: return RowState::Uncertain;
    case Satisfaction::NotSatisfied: return RowState::Off;
  }
  return RowState::Off;
}

// Adjusts the direct answer with the alternative version. On NeoForge 1.21.1 the range "[1.21]"
// refuses 1.21.1 but accepts the alternative 1.21, and as that row has no condition the result is
// Satisfied. With an uncertain row the same refusal becomes Unknown. A direct Satisfied is never
// taken back.
Satisfaction bridged(const DeclaredDep& d, const Platform& p, PlatformAxis axis, Satisfaction own) {
  if (d.family != RangeFamily::Maven) return own;
  if (p.loader != LoaderKind::Forge && p.loader != LoaderKind::NeoForge) return own;
  const std::string_view mc = trim_space(p.mc_version);
  for (const auto& row : kBridges) {
    if (row.loader != p.loader || row.mc != mc) continue;
    const std::string_view alt = axis == PlatformAxis::Minecraft ? row.alt_mc : row.alt_loader;
    if (alt.empty()) return own;
    const RowState state = row_state(row, p);
    if (state == RowState::Off) return own;
    const Satisfaction other = version_satisfies(alt, d.range, RangeFamily::Maven);
    if (other == Satisfaction::Satisfied) {
      if (state == RowState::Certain) return Satisfaction::Satisfied;
      return own == Satisfaction::Satisfied ? own : Satisfaction::Unknown;
    }
    if (own == Satisfaction::Satisfied) return own;
    if (own == Satisfaction::Unknown || other == Satisfaction::Unknown) return Satisfaction::Unknown;
    return Satisfaction::NotSatisfied;
  }
  return own;
}

}  // namespace

// Lower ranks win. The secondary source counts only while the primary is absent from `present`: on
// Quilt, FabricJson ranks 1 alone but gets no rank beside QuiltJson.
std::optional<int> source_rank(std::span<const DescriptorSource> present, DescriptorSource s,
                               LoaderKind loader, bool modern) {
  using S = DescriptorSource;
  std::optional<S> primary, secondary;
  switch (loader) {
    case LoaderKind::Fabric: primary = S::FabricJson; break;
    case LoaderKind::Quilt: primary = S::QuiltJson, secondary = S::FabricJson; break;
    case LoaderKind::Forge:
      if (modern) primary = S::ModsToml;
      else primary = S::McmodAnnotation, secondary = S::McmodInfo;
      break;
    case LoaderKind::NeoForge: primary = S::NeoForgeToml, secondary = S::ModsToml; break;
    case LoaderKind::Vanilla: break;
  }
  if (primary && s == *primary) return 0;
  if (secondary && s == *secondary &&
      std::find(present.begin(), present.end(), *primary) == present.end())
    return 1;
  return std::nullopt;
}

std::optional<JudgedDecl> judge_platform_decl(const DeclaredDep& d, const Platform& p) {
  const std::string id = trimmed_lower(d.dep_id);
  JudgedDecl out;
  // Keeps a pointer into the caller's declaration, so d must outlive the result.
  out.decl = &d;
  if (id == "minecraft") {
    out.axis = PlatformAxis::Minecraft;
    out.found = p.mc_version;
  } else {
    // Without a known loader version there is nothing to test a loader range against, so the
    // declaration is left unjudged.
    if (!p.loader_version) return std::nullopt;
    const bool ours = (id == "forge" && p.loader == LoaderKind::Forge) ||
                      (id == "neoforge" && p.loader == LoaderKind::NeoForge) ||
                      ((id == "fabricloader" || id == "fabric-loader") && p.loader == LoaderKind::Fabric) ||
                      (id == "quilt_loader" && p.loader == LoaderKind::Quilt);
    if (!ours) return std::nullopt;
    out.axis = PlatformAxis::Loader;
    out.found = *p.loader_version;
  }
  out.answer = bridged(d, p, out.axis, version_satisfies(out.found, d.range, d.family));
  return out;
}

PlatformVerdict platform_verdict(const ManifestDeps& jar, const Platform& p) {
  std::optional<PlatformVerdict> mc_violation, loader_violation;
  bool confirmed = false;
  applicable_platform_decls(jar, p, [&](const JudgedDecl& j) {
    // An incompatibility reads the other way round: a range that contains the running version is
    // the violation, and one that misses it is the confirmation. Unknown counts as neither.
    const bool inverted = j.decl->kind == DeclaredDepKind::Incompatible;
    const Satisfaction bad = inverted ? Satisfaction::Satisfied : Satisfaction::NotSatisfied;
    const Satisfaction good = inverted ? Satisfaction::NotSatisfied : Satisfaction::Satisfied;
    if (j.answer == good) confirmed = true;
    if (j.answer != bad) return;
    auto& slot = j.axis == PlatformAxis::Minecraft ? mc_violation : loader_violation;
    // The first violation on each axis is kept, and Minecraft's is reported ahead of the loader's
    // whatever their order in the jar.
    if (slot) return;
    slot = PlatformVerdict{PlatformVerdict::Kind::Violated, j.decl->range, j.found, j.axis,
                           j.decl->family, j.decl->source};
  });
  if (mc_violation) return *mc_violation;
  if (loader_violation) return *loader_violation;
  PlatformVerdict out;
  out.kind = confirmed ? PlatformVerdict::Kind::Fits : PlatformVerdict::Kind::Unknown;
  return out;
}

// True when some Minecraft range with an upper end accepts the version and no declaration refuses
// it. On 1.20.1, "[1.20,1.21)" is enough but "[1.20,)" is not, and a single refusal outweighs any
// number of fits.
bool declares_bounded_mc_fit(const ManifestDeps& jar, const Platform& p) {
  bool bounded = false, refuted = false;
  applicable_platform_decls(jar, p, [&](const JudgedDecl& j) {
    if (refuted || j.axis != PlatformAxis::Minecraft) return;
    const bool inverted = j.decl->kind == DeclaredDepKind::Incompatible;
    if (inverted) {
      if (j.answer == Satisfaction::Satisfied) refuted = true;
      return;
    }
    if (j.answer == Satisfaction::NotSatisfied) refuted = true;
    else if (j.answer == Satisfaction::Satisfied && has_upper_bound(j.decl->range, j.decl->family))
      bounded = true;
  });
  return bounded && !refuted;
}

std::optional<LoaderKind> loader_from_name(std::string_view name) {
  const std::string n = trimmed_lower(name);
  if (n == "fabric") return LoaderKind::Fabric;
  if (n == "quilt") return LoaderKind::Quilt;
  if (n == "forge") return LoaderKind::Forge;
  if (n == "neoforge") return LoaderKind::NeoForge;
  return std::nullopt;
}

std::optional<std::uint32_t> decimal_u32(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so n cannot grow far enough to wrap 64 bits: 4294967295 passes and
    // 4294967296 is refused.
    if (n > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(n);
}

bool is_side_tag(std::string_view text) {
  const std::string t = trimmed_lower(text);
  return t == "client" || t == "server";
}

}  // namespace quarnel::mods::compat
