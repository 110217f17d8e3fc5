/*
 * Judges which declared dependencies and platform needs fail for a chosen set of jars, and turns
 * the failures into report rows. find_violations narrows the facts to that set, indexes the
 * versions its jars provide, checks each counted declaration and the platform against it, and then
 * looks among the remaining jars for providers of what is missing. preflight_violations runs it
 * and adds provider names, projects and readable ranges from link maps built over the same set.
 * Mod ids are compared only after normalize_mod_id, and set membership ignores the case of SHA-1
 * letters.
 */
#include "mods/compat/violations.hpp"

#include <map>
#include <unordered_map>

#include "mods/compat/platform_verdict.hpp"
#include "mods/deps/range_describe.hpp"
#include "util/ascii.hpp"

namespace quarnel::mods::compat {

using instances::LoaderKind;

namespace {

// Length in bytes of a Unicode white-space character at the start of `t`, or 0.
std::size_t space_at(std::string_view t) {
  // Reads the first byte unchecked, so `t` must not be empty. Callers test for that or pass at
  // least one byte.
  const auto c = static_cast<unsigned char>(t[0]);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  auto is = [&](std::string_view seq) { return t.starts_with(seq) ? seq.size() : 0; };
  for (std::string_view seq : {"\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9",
                               "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"})
    if (auto n = is(seq)) return n;
  // Covers U+2000 to U+200A, which are E2 80 80 to E2 80 8A in UTF-8. The zero-width space U+200B,
  // ending in 8B, lies outside and is not trimmed.
  if (t.size() >= 3 && c == 0xE2 && static_cast<unsigned char>(t[1]) == 0x80 &&
      static_cast<unsigned char>(t[2]) >= 0x80 && static_cast<unsigned char>(t[2]) <= 0x8A)
    return 3;
  return 0;
}

// Tries the last one, two and three bytes and accepts a tail only when one white-space character
// fills it exactly. For a no-break space the single byte A0 gives 0, and the two bytes C2 A0 then
// give 2.
std::size_t space_before_end(std::string_view t) {
  for (std::size_t n : {1u, 2u, 3u}) {
    if (t.size() >= n && space_at(t.substr(t.size() - n)) == n) return n;
  }
  return 0;
}

// The best version so far for one id. A smaller rank wins, and on a tie the earlier jar stays.
struct Ranked {
  int rank;
  std::string version;
};

}  // namespace

// Fills the index in three layers: versions from descriptors that count for the loader, then
// versions from other descriptors, then nested jars. A lower layer never replaces an id that a
// higher one has settled.
ProviderIndex build_provider_index(const PreflightFacts& facts,
                                   const std::vector<const PreflightJar*>& enabled) {
  std::vector<std::string> ids;
  std::unordered_map<std::string, Ranked> native;
  std::unordered_map<std::string, std::optional<std::string>> other;
  for (const PreflightJar* jar : enabled) {
    for (const auto& p : jar->provided) {
      std::string id = normalize_mod_id(p.mod_id);
      // Recorded before the version check, so an id declared without a version still counts as
      // present, with its version unknown.
      ids.push_back(id);
      if (!p.version) continue;
      const auto rank = source_rank(*jar, p.source, facts.loader, facts.modern);
      if (rank) {
        auto it = native.find(id);
        if (it == native.end()) native.emplace(id, Ranked{*rank, *p.version});
        else if (*rank < it->second.rank) it->second = {*rank, *p.version};
        continue;
      }
      // Descriptors that do not count have no rank to settle a dispute, so two different versions
      // make the version unknown. It stays unknown: after "1.0" and "2.0", another "1.0" finds the
      // empty value and changes nothing.
      auto it = other.find(id);
      if (it == other.end()) other.emplace(id, *p.version);
      else if (it->second && *it->second != *p.version) it->second.reset();
    }
  }
  ProviderIndex index;
  for (const auto& id : ids) {
    if (auto n = native.find(id); n != native.end()) index[id] = n->second.version;
    else if (auto o = other.find(id); o != other.end()) index[id] = o->second;
    else index[id] = std::nullopt;
  }
  for (const PreflightJar* jar : enabled) {
    // try_emplace leaves existing entries alone, even those with an unknown version. Among nested
    // jars the first to name an id wins.
    for (const auto& p : jar->jij_provided) index.try_emplace(normalize_mod_id(p.mod_id), p.version);
  }
  return index;
}

namespace {

// The id under which a loader mismatch is reported. Vanilla has no loader to name and gives an
// empty string.
std::string loader_dep_id(LoaderKind loader) {
  switch (loader) {
    case LoaderKind::Fabric: return "fabricloader";
    case LoaderKind::Quilt: return "quilt_loader";
    case LoaderKind::Forge: return "forge";
    case LoaderKind::NeoForge: return "neoforge";
    case LoaderKind::Vanilla: break;
  }
  return "";
}

}  // namespace

// The result is a view into `text`, which must outlive it. Text that is all white space becomes
// empty.
std::string_view trim_white_space(std::string_view text) {
  while (!text.empty() && space_at(text)) text.remove_prefix(space_at(text));
  while (!text.empty()) {
    const std::size_t n = space_before_end(text);
    if (!n) break;
    text.remove_suffix(n);
  }
  return text;
}

// " Fabric-API" becomes "fabric_api", which is why ids compared in this code are spelled with
// underscores.
std::string normalize_mod_id(std::string_view id) {
  std::string out = util::ascii_lower(trim_white_space(id));
  for (char& c : out)
    if (c == '-') c = '_';
  return out;
}

// `ids` must already be normalised, while `id` may be raw. The substitution works one way only:
// asking for forgified_fabric_api is not met by fabric_api.
bool lookup_provider(const std::unordered_set<std::string>& ids, std::string_view id) {
  const std::string n = normalize_mod_id(id);
  if (ids.contains(n)) return true;
  return n == "fabric_api" && ids.contains("forgified_fabric_api");
}

bool jar_provides(const PreflightJar& jar, std::string_view id) {
  std::unordered_set<std::string> ids;
  for (const auto& p : jar.provided) ids.insert(normalize_mod_id(p.mod_id));
  for (const auto& p : jar.jij_provided) ids.insert(normalize_mod_id(p.mod_id));
  return lookup_provider(ids, id);
}

bool same_sha1(std::string_view a, std::string_view b) { return util::ascii_iequals(a, b); }

// The set is ordered by exact text, so contains() misses a hash written in another case. The scan
// after it finds those.
bool holds_sha1(const Sha1Set& set, std::string_view sha1) {
  if (set.contains(std::string(sha1))) return true;
  for (const auto& s : set)
    if (same_sha1(s, sha1)) return true;
  return false;
}

bool counts_for(const PreflightFacts& facts, const PreflightJar& jar, DescriptorSource source) {
  return source_rank(jar, source, facts.loader, facts.modern).has_value();
}

// Collects the hashes as recorded, without folding. Jars with identical content share one entry,
// so if one of them is enabled, find_violations counts them all.
Sha1Set enabled_sha1s(const PreflightFacts& facts) {
  Sha1Set out;
  for (const auto& jar : facts.jars)
    if (jar.enabled) out.insert(jar.sha1);
  return out;
}

// Membership in `enabled_set` decides which jars count and the jars' own `enabled` flags are not
// read, so a caller can judge a set that differs from the present one.
std::vector<PreflightFinding> find_violations(const PreflightFacts& facts, const Sha1Set& enabled_set) {
  Sha1Set folded;
  for (const auto& s : enabled_set) folded.insert(util::ascii_lower(s));
  auto in_set = [&](const std::string& sha1) { return folded.contains(util::ascii_lower(sha1)); };
  // Points into facts.jars, so the facts must stay unchanged while these pointers are in use.
  std::vector<const PreflightJar*> enabled;
  for (const auto& jar : facts.jars)
    if (in_set(jar.sha1)) enabled.push_back(&jar);
  const auto index = build_provider_index(facts, enabled);
  const Platform platform{facts.mc_version, facts.loader, facts.loader_version, facts.modern};

  std::vector<PreflightFinding> out;
  for (const PreflightJar* jar : enabled) {
    for (const auto& d : jar->deps) {
      if (d.side == local::DeclaredSide::Server || d.kind == DeclaredDepKind::Discouraged) continue;
      if (!counts_for(facts, *jar, d.source)) continue;
      const std::string id = normalize_mod_id(d.dep_id);
      auto hit = index.find(id);
      // With forgified_fabric_api standing in, the need counts as present although `hit` is still
      // at the end. No version is then compared, because that mod's number is not looked up for a
      // fabric_api range.
      const bool present =
          hit != index.end() || (id == "fabric_api" && index.contains("forgified_fabric_api"));
      PreflightFinding f;
      f.dependent_sha1 = jar->sha1;
      f.dependent_name = jar->name;
      f.dep_id = d.dep_id;
      // Only a required dependency may be missed. The finding keeps its default kind,
      // MissingRequired, which the last pass of this function looks for.
      if (!present) {
        if (d.kind == DeclaredDepKind::Required) out.push_back(std::move(f));
        continue;
      }
      if (hit == index.end() || !hit->second) continue;
      const Satisfaction s = version_satisfies(*hit->second, d.range, d.family);
      // A version that cannot be judged against its range is not reported.
      if (s == Satisfaction::Unknown) continue;
      const bool inside = s == Satisfaction::Satisfied;
      // Required and optional ranges fail when the version is outside, incompatible ones when it
      // is inside. With 1.0 installed, a required ">=2" and an incompatible "<2" are both
      // findings, while an incompatible ">=2" is not.
      if (d.kind == DeclaredDepKind::Required && !inside) f.kind = ViolationKind::VersionOutOfRange;
      else if (d.kind == DeclaredDepKind::Optional && !inside) f.kind = ViolationKind::OptionalOutOfRange;
      else if (d.kind == DeclaredDepKind::Incompatible && inside) f.kind = ViolationKind::IncompatibleInstalled;
      else continue;
      f.needed = d.range;
      f.installed_version = *hit->second;
      f.family = d.family;
      out.push_back(std::move(f));
    }
    ManifestDeps manifest{jar->provided, jar->deps, jar->sources_present, jar->platform};
    // Asked once per jar, apart from the dependency loop, so a jar adds at most one platform
    // finding.
    const auto verdict = platform_verdict(manifest, platform);
    if (verdict.kind == PlatformVerdict::Kind::Violated) {
      PreflightFinding f;
      f.kind = ViolationKind::PlatformMismatch;
      f.dependent_sha1 = jar->sha1;
      f.dependent_name = jar->name;
      f.dep_id = verdict.axis == PlatformAxis::Minecraft ? "minecraft" : loader_dep_id(facts.loader);
      f.needed = verdict.declared;
      f.installed_version = verdict.found;
      f.family = verdict.family;
      out.push_back(std::move(f));
    }
  }
  // A requirement only a switched-off jar provides names the first such jar.
  for (auto& f : out) {
    if (f.kind != ViolationKind::MissingRequired) continue;
    for (const auto& jar : facts.jars) {
      if (in_set(jar.sha1) || !jar_provides(jar, f.dep_id)) continue;
      f.kind = ViolationKind::RequiredDisabled;
      f.provider_sha1 = jar.sha1;
      break;
    }
  }
  return out;
}

namespace {

// Both maps are keyed by normalised id and the first jar wins in each. The project comes from the
// first jar that has a link, which may be a later jar than the one giving the SHA-1.
struct ProviderLinks {
  std::unordered_map<std::string, std::string> sha1;
  std::unordered_map<std::string, DepProjectRef> project;
};

// Accepts one leading plus sign, so "+123" reads as 123.
std::optional<std::uint32_t> curseforge_number(std::string_view id) {
  if (id.starts_with('+')) id.remove_prefix(1);
  return decimal_u32(id);
}

ProviderLinks provider_link_maps(const PreflightFacts& facts, const Sha1Set& enabled) {
  ProviderLinks out;
  for (const auto& jar : facts.jars) {
    if (!holds_sha1(enabled, jar.sha1)) continue;
    std::optional<DepProjectRef> link;
    if (jar.project_id && jar.source == ModSource::Modrinth) {
      link = DepProjectRef{DepProjectRef::Modrinth{*jar.project_id, std::nullopt}};
    } else if (jar.project_id && jar.source == ModSource::Curseforge) {
      // An id that is not a number leaves the jar without a link, but its SHA-1 is still recorded
      // below.
      if (auto n = curseforge_number(*jar.project_id))
        link = DepProjectRef{DepProjectRef::Curseforge{*n, std::nullopt}};
    }
    // Nested jars are left out, so a version conflict with a mod that exists only inside another
    // jar gets no provider in its row.
    for (const auto& p : jar.provided) {
      const std::string id = normalize_mod_id(p.mod_id);
      out.sha1.try_emplace(id, jar.sha1);
      if (link) out.project.try_emplace(id, *link);
    }
  }
  return out;
}

// An exact comparison is enough here, because the hash looked up was copied from a jar of the same
// facts.
const PreflightJar* jar_named(const PreflightFacts& facts, std::string_view sha1) {
  for (const auto& jar : facts.jars)
    if (jar.sha1 == sha1) return &jar;
  return nullptr;
}

DepViolation enrich_finding(const PreflightFinding& f, const ProviderLinks& links,
                            const PreflightFacts& facts) {
  DepViolation row;
  row.dependent_sha1 = f.dependent_sha1;
  row.dependent_name = f.dependent_name;
  row.dep_id = f.dep_id;
  row.kind = f.kind;
  switch (f.kind) {
    case ViolationKind::MissingRequired:
    case ViolationKind::RequiredDisabled:
      row.needed_desc = describe_range("", RangeFamily::Maven);
      if (f.kind == ViolationKind::RequiredDisabled) row.provider_sha1 = f.provider_sha1;
      break;
    case ViolationKind::VersionOutOfRange:
    case ViolationKind::OptionalOutOfRange:
    case ViolationKind::IncompatibleInstalled: {
      const std::string id = normalize_mod_id(f.dep_id);
      if (auto it = links.project.find(id); it != links.project.end()) row.provider_project = it->second;
      if (auto it = links.sha1.find(id); it != links.sha1.end()) row.provider_sha1 = it->second;
      // Range kinds also need the version and range fields set below. A platform mismatch enters
      // there directly, since no jar is its provider.
      [[fallthrough]];
    }
    case ViolationKind::PlatformMismatch:
      row.installed_version = f.installed_version;
      row.needed = f.needed;
      row.needed_desc = describe_range(f.needed, f.family);
      row.family = f.family;
      break;
  }
  if (row.provider_sha1) {
    if (const auto* jar = jar_named(facts, *row.provider_sha1)) row.provider_name = jar->name;
  }
  return row;
}

}  // namespace

// `enabled` has to be the same set for the links and the findings, or a row could name a provider
// that was not the one judged. Rows keep the order of the findings.
std::vector<DepViolation> preflight_violations(const PreflightFacts& facts, const Sha1Set& enabled) {
  const auto links = provider_link_maps(facts, enabled);
  std::vector<DepViolation> out;
  for (const auto& f : find_violations(facts, enabled)) out.push_back(enrich_finding(f, links, facts));
  return out;
}

}  // namespace quarnel::mods::compat
