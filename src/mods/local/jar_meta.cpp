/*
 * Works out from a jar's bytes which loaders it is built for and whether it suits a given
 * instance. The descriptor files present become a JarMeta, which is weighed against the instance's
 * loader to give the loader half of a CompatVerdict. The ranges declared in the descriptors are
 * then judged separately and added to the same verdict. Unreadable input is an error when metadata
 * is requested directly, but the combined verdict treats it as a jar that declares nothing.
 */
#include "mods/local/jar_meta.hpp"

#include <algorithm>

#include "mods/compat/platform_verdict.hpp"
#include "mods/local/jar_zip.hpp"
#include "mods/local/probes.hpp"
#include "util/json.hpp"

namespace quarnel::mods::local {

namespace v = error::variants;
using instances::LoaderKind;

namespace {

// Two outcomes are reported apart: present says whether the entry could be read, the result
// whether it parsed. A broken file therefore gives present = true with no document. Parsing runs
// with exceptions off, so bad JSON comes back as a discarded value.
std::optional<util::Json> json_entry(JarZip& zip, const char* name, bool& present) {
  auto text = zip.read(name);
  present = text.has_value();
  if (!text) return std::nullopt;
  auto doc = util::Json::parse(lossy_utf8(*text), nullptr, false);
  if (doc.is_discarded()) return std::nullopt;
  return doc;
}

bool has_family(const JarMeta& m, LoaderFamily f) {
  return std::find(m.families.begin(), m.families.end(), f) != m.families.end();
}


}  // namespace

Result<JarMeta> read_jar_meta(std::string_view jar) {
  auto zip = JarZip::open(jar);
  if (!zip) return error::fail(v::ModsDecode{.platform = "local jar", .details = zip.error()});
  JarMeta m;
  // These flags rest on entry names alone, so even an empty mods.toml marks the jar as a Forge
  // one.
  m.has_quilt_json = zip->has("quilt.mod.json");
  m.has_fabric_json = zip->has("fabric.mod.json");
  m.has_neoforge_toml = zip->has("META-INF/neoforge.mods.toml");
  m.has_forge_toml = zip->has("META-INF/mods.toml");
  m.has_mcmod_info = zip->has("mcmod.info");
  // Quilt counts as part of the Fabric family, and the three Forge-side files share the other.
  // Each family is added at most once, and a jar may have both.
  if (m.has_fabric_json || m.has_quilt_json) m.families.push_back(LoaderFamily::Fabric);
  if (m.has_neoforge_toml || m.has_forge_toml || m.has_mcmod_info) m.families.push_back(LoaderFamily::Forge);
  if (m.has_quilt_json) m.loader_label = "Quilt";
  else if (m.has_fabric_json) m.loader_label = "Fabric";
  else if (m.has_neoforge_toml) m.loader_label = "NeoForge";
  else if (m.has_forge_toml || m.has_mcmod_info) m.loader_label = "Forge";

  bool present = false;
  auto fabric = json_entry(*zip, "fabric.mod.json", present);
  // A readable fabric.mod.json ends the search even when it does not parse or has no name:
  // mcmod.info is not consulted as a fallback.
  if (present) {
    if (fabric && fabric->is_object()) {
      if (auto it = fabric->find("name"); it != fabric->end() && it->is_string())
        m.display_name = it->get<std::string>();
      if (auto deps = fabric->find("depends"); deps != fabric->end() && deps->is_object()) {
        if (auto mc = deps->find("minecraft"); mc != deps->end()) {
          if (mc->is_string()) {
            m.mc_version = first_dotted_number(mc->get<std::string>());
          } else if (mc->is_array()) {
            // The first string decides, even if it holds no dotted number: ["1.19.x", "1.20"]
            // gives 1.19.
            for (const auto& e : *mc) {
              if (e.is_string()) {
                m.mc_version = first_dotted_number(e.get<std::string>());
                break;
              }
            }
          }
        }
      }
    }
    return m;
  }
  auto info = json_entry(*zip, "mcmod.info", present);
  if (present && info) {
    // Points into info, which has to stay alive while entry is used. The list may be the top-level
    // array or sit under "modList", and only its first mod is looked at.
    const util::Json* entry = nullptr;
    if (info->is_array() && !info->empty()) entry = &(*info)[0];
    else if (info->is_object() && info->contains("modList") && (*info)["modList"].is_array() &&
             !(*info)["modList"].empty())
      entry = &(*info)["modList"][0];
    if (entry && entry->is_object()) {
      if (auto it = entry->find("name"); it != entry->end() && it->is_string())
        m.display_name = it->get<std::string>();
      if (auto it = entry->find("mcversion"); it != entry->end() && it->is_string())
        m.mc_version = first_dotted_number(it->get<std::string>());
    }
  }
  return m;
}

Result<JarMeta> jar_loader_family(const std::filesystem::path& jar) {
  auto bytes = read_jar_file(jar);
  if (!bytes) {
    return error::fail(v::ModsDecode{.platform = "local jar", .details = bytes.error().message()});
  }
  return read_jar_meta(*bytes);
}

// Finds the first "digits.digits" and drops whatever follows: "mc1.19-forge" gives "1.19" and
// ">=1.20.1" gives "1.20".
std::optional<std::string> first_dotted_number(std::string_view t) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0;
  while (i < t.size()) {
    if (!digit(t[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < t.size() && digit(t[i])) ++i;
    // The digits ran to the end of the text, so no dotted pair can follow.
    if (i == t.size()) return std::nullopt;
    if (t[i] == '.' && i + 1 < t.size() && digit(t[i + 1])) {
      std::size_t j = i + 1;
      while (j < t.size() && digit(t[j])) ++j;
      return std::string(t.substr(start, j - start));
    }
    if (t[i] == '.') ++i;
  }
  return std::nullopt;
}

using compat::decimal_u32;

// Doubt counts as later: a version with no dotted pair, or with a major number other than 1, gives
// true. "1.12.2" is reduced to "1.12" and gives false.
bool mc_is_1_13_or_later(std::string_view mc) {
  const auto pair = first_dotted_number(mc);
  if (!pair) return true;
  const auto dot = pair->find('.');
  const auto major = decimal_u32(std::string_view(*pair).substr(0, dot));
  if (major && *major != 1) return true;
  const auto minor = decimal_u32(std::string_view(*pair).substr(dot + 1));
  return !minor || *minor >= 13;
}

// True for 1.20.1 to 1.20.4. A version of only two parts, such as "1.20", is refused, and anything
// after a third dot is ignored.
bool neoforge_accepts_forge_jars(std::string_view mc) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (parts.size() < 3) {
    const auto dot = mc.find('.', start);
    parts.push_back(mc.substr(start, dot == std::string_view::npos ? mc.npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() < 3) return false;
  const auto a = decimal_u32(parts[0]), b = decimal_u32(parts[1]), c = decimal_u32(parts[2]);
  return a == 1u && b == 20u && c && *c >= 1 && *c <= 4;
}

CompatVerdict loader_family_verdict(const JarMeta& meta, LoaderKind loader, std::string_view mc,
                                    bool connector_installed) {
  CompatVerdict out;
  out.detected_loader = meta.loader_label;
  out.detected_name = meta.display_name;
  // With no loader to compare or no known descriptor there is nothing to contradict, so no
  // mismatch is raised.
  if (loader == LoaderKind::Vanilla || meta.families.empty()) return out;
  const LoaderFamily wanted = (loader == LoaderKind::Fabric || loader == LoaderKind::Quilt)
                                  ? LoaderFamily::Fabric
                                  : LoaderFamily::Forge;
  // Connector lets Forge-family instances load Fabric jars.
  const bool r = !(connector_installed && wanted == LoaderFamily::Forge &&
                   has_family(meta, LoaderFamily::Fabric));
  // The jar lacks the wanted family altogether; only a Fabric jar on a Forge-family instance with
  // Connector escapes the mismatch.
  if (!has_family(meta, wanted)) {
    out.loader_mismatch = r;
    return out;
  }
  // The family fits, but the exact loader may not: a Quilt-only jar fails on Fabric and a
  // NeoForge-only jar on Forge. Quilt takes the default branch and accepts the whole Fabric
  // family.
  switch (loader) {
    case LoaderKind::Fabric:
      out.loader_mismatch = !meta.has_fabric_json && r;
      break;
    case LoaderKind::Forge:
      out.loader_mismatch = !meta.has_forge_toml && !meta.has_mcmod_info && r;
      break;
    case LoaderKind::NeoForge:
      if (meta.has_neoforge_toml) break;
      // Without a NeoForge descriptor, mods.toml is enough only on the versions that accept Forge
      // jars; mcmod.info alone never is.
      out.loader_mismatch = neoforge_accepts_forge_jars(mc) ? (!meta.has_forge_toml && r) : r;
      break;
    default:
      break;
  }
  return out;
}

PlatformJudgement platform_verdict(const ManifestDeps& deps, std::string_view mc, LoaderKind loader,
                                   const std::optional<std::string>& loader_version, bool newer) {
  const auto judged =
      compat::platform_verdict(deps, {std::string(mc), loader, loader_version, newer});
  PlatformJudgement out;
  // The axis and the declared range are filled in only for a violation.
  switch (judged.kind) {
    case compat::PlatformVerdict::Kind::Fits: out.kind = PlatformJudgement::Kind::Fits; break;
    case compat::PlatformVerdict::Kind::Unknown: out.kind = PlatformJudgement::Kind::Unjudged; break;
    case compat::PlatformVerdict::Kind::Violated:
      out.kind = PlatformJudgement::Kind::Violation;
      out.axis = judged.axis;
      out.declared = judged.declared;
      break;
  }
  return out;
}

void apply_platform(CompatVerdict& verdict, const ManifestDeps& deps, std::string_view mc,
                    LoaderKind loader, const std::optional<std::string>& loader_version) {
  const auto judged = platform_verdict(deps, mc, loader, loader_version, mc_is_1_13_or_later(mc));
  // A range that could not be judged is treated like one that fits, so uncertainty never marks a
  // jar. The loader fields of the verdict stay untouched.
  if (judged.kind != PlatformJudgement::Kind::Violation) return;
  verdict.platform_mismatch = true;
  verdict.platform_axis = judged.axis;
  verdict.platform_declared = judged.declared;
}

CompatVerdict inspect_jar_verdict(std::string_view jar, LoaderKind loader, std::string_view mc,
                                  const std::optional<std::string>& loader_version,
                                  bool connector_installed) {
  auto meta = read_jar_meta(jar);
  // Each read falls back to an empty value on its own, so a jar whose descriptors cannot be read
  // may still get a loader verdict from its entry names.
  auto verdict = loader_family_verdict(meta ? *meta : JarMeta{}, loader, mc, connector_installed);
  auto deps = read_jar_descriptor(jar);
  apply_platform(verdict, deps ? *deps : ManifestDeps{}, mc, loader, loader_version);
  return verdict;
}

}  // namespace quarnel::mods::local
