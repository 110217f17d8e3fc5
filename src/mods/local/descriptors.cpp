/*
 * Reads what a mod jar says about itself: the mods it provides, what it depends on and which
 * descriptor said so. The descriptor files present are read in turn and append to one
 * ManifestDeps, with ranges left as text and tagged with their family. TOML goes through a real
 * parser first and through patterns when that fails; JSON that does not parse adds nothing.
 * Platform entries are split from the mod dependencies at the end, once the lists are full. Jars
 * nested one level down go through the same reader, for their provided mods.
 */
#include "mods/local/descriptors.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <toml++/toml.h>

#include "mods/local/jar_zip.hpp"
#include "util/ascii.hpp"
#include "util/json.hpp"
#include "util/utf8.hpp"

namespace quarnel::mods::local {

namespace v = error::variants;

namespace {

// Compiled once, on first use, for the life of the process.
struct Patterns {
  // At least one character is needed between the quotes, so an empty modId counts as none and its
  // section is skipped.
  RE2 mod_id{R"re(modId\s*=\s*"([^"]+)")re"};
  // Tied to the start of a line, so a key that merely ends in "version" is not taken for it.
  RE2 version{R"re((?m)^\s*version\s*=\s*"([^"]+)")re"};
  // An empty range is accepted here, unlike an empty id, and gives the same text as a missing one.
  RE2 version_range{R"re(versionRange\s*=\s*"([^"]*)")re"};
  RE2 side{R"re(side\s*=\s*"([^"]+)")re"};
  RE2 type{R"re(type\s*=\s*"([^"]+)")re"};
  RE2 mandatory{R"re(mandatory\s*=\s*(true|false))re"};
  RE2 implementation_version{R"re((?m)^Implementation-Version:\s*(.+)$)re"};
};
const Patterns& patterns() {
  static const Patterns p;
  return p;
}

std::optional<std::string> first_capture(const RE2& re, std::string_view text) {
  std::string captured;
  if (!RE2::PartialMatch(text, re, &captured)) return std::nullopt;
  return captured;
}

// Text other than the placeholder is returned as written. For "${file.jarVersion}" the manifest
// decides: "Implementation-Version: 2.3" gives "2.3", and without a manifest or that line the
// version is unknown.
std::optional<std::string> resolve_version(const std::string& written,
                                           std::optional<std::string_view> manifest) {
  if (util::trim_white_space(written) != "${file.jarVersion}") return written;
  if (!manifest) return std::nullopt;
  auto found = first_capture(patterns().implementation_version, *manifest);
  if (!found) return std::nullopt;
  // In a manifest with CRLF line ends the capture still holds the carriage return, which the trim
  // takes off.
  return std::string(util::trim_white_space(*found));
}

DeclaredDepKind kind_from(std::string_view text) {
  const std::string t = util::ascii_lower(util::trim_white_space(text));
  if (t == "optional") return DeclaredDepKind::Optional;
  if (t == "incompatible") return DeclaredDepKind::Incompatible;
  if (t == "discouraged") return DeclaredDepKind::Discouraged;
  // An unknown word counts as Required, the strictest reading of a dependency that was declared.
  return DeclaredDepKind::Required;
}

// Letter case is ignored but blanks are not trimmed, so "client" is Client while " client" falls
// to Both, as does any unknown word.
DeclaredSide side_from(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (upper == "CLIENT") return DeclaredSide::Client;
  if (upper == "SERVER") return DeclaredSide::Server;
  return DeclaredSide::Both;
}

// Fills out from a parsed document. An entry without a string modId is passed over, and the
// entries after it are still read.
void structured_toml(const toml::table& doc, DescriptorSource source,
                     std::optional<std::string_view> manifest, ManifestDeps& out) {
  auto add_mod = [&](const toml::table& t) {
    auto id = t["modId"].value<std::string>();
    if (!id) return;
    std::optional<std::string> version;
    if (auto written = t["version"].value<std::string>()) version = resolve_version(*written, manifest);
    out.provided.push_back({*id, version, source});
  };
  // Both spellings are taken: an array of tables from [[mods]], and a single table from [mods].
  const auto mods = doc["mods"];
  if (const auto* arr = mods.as_array()) {
    for (const auto& node : *arr)
      if (const auto* t = node.as_table()) add_mod(*t);
  } else if (const auto* t = mods.as_table()) {
    add_mod(*t);
  }
  // The keys under dependencies name the mod that declares them. They are not kept, so the
  // dependencies of several mods in one jar end up in one list.
  const auto* deps = doc["dependencies"].as_table();
  if (!deps) return;
  auto add_dep = [&](const toml::table& t) {
    auto id = t["modId"].value<std::string>();
    if (!id) return;
    DeclaredDep dep{*id, t["versionRange"].value<std::string>().value_or(""), DeclaredDepKind::Required,
                    DeclaredSide::Both, RangeFamily::Maven, source};
    if (auto side = t["side"].value<std::string>()) dep.side = side_from(*side);
    const auto mandatory = t["mandatory"].value<bool>();
    // In a mods.toml a boolean mandatory decides and type is not looked at: mandatory=false with
    // type="incompatible" gives Optional. Without it, or in the NeoForge file, type decides, and
    // with neither the kind stays Required.
    if (source == DescriptorSource::ModsToml && mandatory) {
      dep.kind = *mandatory ? DeclaredDepKind::Required : DeclaredDepKind::Optional;
    } else if (auto type = t["type"].value<std::string>()) {
      dep.kind = kind_from(*type);
    }
    out.deps.push_back(std::move(dep));
  };
  for (const auto& [key, node] : *deps) {
    if (const auto* arr = node.as_array()) {
      for (const auto& item : *arr)
        if (const auto* t = item.as_table()) add_dep(*t);
    } else if (const auto* t = node.as_table()) {
      add_dep(*t);
    }
  }
}

// The section text after a header: up to and including the first line break whose next line
// starts a table (or a commented-out one).
std::size_t section_end(std::string_view text, std::size_t from) {
  for (std::size_t nl = text.find('\n', from); nl != std::string_view::npos;
       nl = text.find('\n', nl + 1)) {
    std::size_t i = nl + 1;
    if (i < text.size() && text[i] == '[') return i;
    // A commented-out header ends the section too. If just the header line is commented out, the
    // keys left below it would otherwise be read as part of the table before it.
    if (i < text.size() && text[i] == '#') {
      ++i;
      while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
      if (i < text.size() && text[i] == '[') return nl + 1;
    }
  }
  return text.size();
}

// Headers "[[mods" / "[[dependencies" that begin their line (after blanks) and go on with
// "]" or "."; answers the section texts in order.
std::vector<std::string_view> sections(std::string_view text, std::string_view header) {
  std::vector<std::string_view> out;
  std::size_t from = 0;
  while (from < text.size()) {
    const auto at = text.find(header, from);
    if (at == std::string_view::npos) break;
    // The search starts one character before the match so that it finds the break in front of it.
    // At index 0 there is none, and the line begins at 0.
    const auto line_start = text.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t begin = (line_start == std::string_view::npos || at == 0) ? 0 : line_start + 1;
    bool blank = true;
    for (std::size_t i = begin; i < at; ++i)
      if (text[i] != ' ' && text[i] != '\t' && text[i] != '\r') blank = false;
    const std::size_t after = at + header.size();
    // For "[[mods" this takes "[[mods]]" and turns down "[[modsExtra]]". Text before the header,
    // such as a "#", also rules it out.
    if (!blank || after >= text.size() || (text[after] != ']' && text[after] != '.')) {
      // Moves on by one character after a refused match, so the search cannot find the same place
      // again.
      from = at + 1;
      continue;
    }
    const std::size_t end = section_end(text, after);
    // The section starts right after the header word, so for "[[dependencies.foo]]" its text
    // begins with ".foo]]".
    out.push_back(text.substr(after, end - after));
    from = end;
  }
  return out;
}

// Quotes are followed so that a "#" inside a string stays: version="1#2" # note becomes
// version="1#2" and a trailing blank.
std::string strip_comments(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool dq = false, sq = false, comment = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\n') {
      // State ends with the line, so an unclosed quote spoils its own line and not the rest of the
      // section.
      dq = sq = comment = false;
      out.push_back(c);
      continue;
    }
    if (comment) continue;
    if (dq) {
      out.push_back(c);
      // An escaped character is copied along with its backslash, so \" does not close the string.
      // A line break is left to the loop, which has to reset the state there.
      if (c == '\\' && i + 1 < s.size() && s[i + 1] != '\n') out.push_back(s[++i]);
      else if (c == '"') dq = false;
      continue;
    }
    if (sq) {
      out.push_back(c);
      // Single-quoted TOML strings have no escapes, so the next single quote ends them, even after
      // a backslash.
      if (c == '\'') sq = false;
      continue;
    }
    if (c == '#') {
      comment = true;
      continue;
    }
    if (c == '"') dq = true;
    if (c == '\'') sq = true;
    out.push_back(c);
  }
  return out;
}

// Works on text the parser refused, section by section, with the same rules for version, side and
// kind as structured_toml. A change to one needs the same change in the other.
void lenient_toml(std::string_view text, DescriptorSource source,
                  std::optional<std::string_view> manifest, ManifestDeps& out) {
  const auto& p = patterns();
  for (auto section : sections(text, "[[mods")) {
    // Comments go after the text is cut into sections, because the cut relies on seeing
    // commented-out headers. Without this step a commented-out key could be captured as a live
    // one.
    const std::string s = strip_comments(section);
    auto id = first_capture(p.mod_id, s);
    if (!id) continue;
    std::optional<std::string> version;
    if (auto written = first_capture(p.version, s)) version = resolve_version(*written, manifest);
    out.provided.push_back({*id, version, source});
  }
  for (auto section : sections(text, "[[dependencies")) {
    const std::string s = strip_comments(section);
    auto id = first_capture(p.mod_id, s);
    if (!id) continue;
    DeclaredDep dep{*id, first_capture(p.version_range, s).value_or(""), DeclaredDepKind::Required,
                    DeclaredSide::Both, RangeFamily::Maven, source};
    if (auto side = first_capture(p.side, s)) dep.side = side_from(*side);
    const auto mandatory = first_capture(p.mandatory, s);
    if (source == DescriptorSource::ModsToml && mandatory) {
      dep.kind = *mandatory == "true" ? DeclaredDepKind::Required : DeclaredDepKind::Optional;
    } else if (auto type = first_capture(p.type, s)) {
      dep.kind = kind_from(*type);
    }
    out.deps.push_back(std::move(dep));
  }
}

std::optional<util::Json> strict_json(const std::string& text) {
  // The last argument turns exceptions off; bad text comes back as a discarded value instead.
  auto doc = util::Json::parse(text, nullptr, false);
  if (doc.is_discarded()) return std::nullopt;
  return doc;
}

// Gives none for a value that is not an object, a missing key or a value that is not a string, so
// callers can pass in whatever the file held.
std::optional<std::string> string_at(const util::Json& obj, const char* key) {
  if (!obj.is_object()) return std::nullopt;
  const auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// An array means alternatives: [">=2.0", 7, "1.5"] becomes ">=2.0 || 1.5", with the non-string
// left out. An array without strings gives empty text, while a missing form such as a number or
// object gives "*".
std::string range_text(const util::Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_array()) {
    std::string out;
    for (const auto& e : value) {
      if (!e.is_string()) continue;
      if (!out.empty()) out += " || ";
      out += e.get<std::string>();
    }
    return out;
  }
  return "*";
}

void fabric(const util::Json& root, ManifestDeps& out) {
  const auto version = string_at(root, "version");
  if (auto id = string_at(root, "id")) out.provided.push_back({*id, version, DescriptorSource::FabricJson});
  // contains comes before the index here and below, since indexing a const JSON object with an
  // absent key is undefined.
  if (root.is_object() && root.contains("provides") && root["provides"].is_array()) {
    // The other ids a mod provides carry the mod's own version, because this list holds plain
    // names.
    for (const auto& e : root["provides"])
      if (e.is_string()) out.provided.push_back({e.get<std::string>(), version, DescriptorSource::FabricJson});
  }
  if (root.is_object() && root.contains("depends") && root["depends"].is_object()) {
    for (const auto& [key, value] : root["depends"].items())
      out.deps.push_back({key, range_text(value), DeclaredDepKind::Required, DeclaredSide::Both,
                          RangeFamily::FabricPredicate, DescriptorSource::FabricJson});
  }
}

void quilt(const util::Json& root, ManifestDeps& out) {
  if (!root.is_object() || !root.contains("quilt_loader")) return;
  const auto& l = root["quilt_loader"];
  const auto version = string_at(l, "version");
  if (auto id = string_at(l, "id")) out.provided.push_back({*id, version, DescriptorSource::QuiltJson});
  if (l.is_object() && l.contains("provides") && l["provides"].is_array()) {
    // An entry may be a plain id or an object. An object may carry its own version; without one it
    // takes that of the mod.
    for (const auto& e : l["provides"]) {
      if (e.is_string()) {
        out.provided.push_back({e.get<std::string>(), version, DescriptorSource::QuiltJson});
      } else if (auto id = string_at(e, "id")) {
        auto own = string_at(e, "version");
        out.provided.push_back({*id, own ? own : version, DescriptorSource::QuiltJson});
      }
    }
  }
  if (l.is_object() && l.contains("depends") && l["depends"].is_array()) {
    for (const auto& e : l["depends"]) {
      if (e.is_string()) {
        out.deps.push_back({e.get<std::string>(), "*", DeclaredDepKind::Required, DeclaredSide::Both,
                            RangeFamily::QuiltPredicate, DescriptorSource::QuiltJson});
      } else if (auto id = string_at(e, "id")) {
        // Only a literal true makes the dependency optional. Another type under that key leaves it
        // Required.
        const bool optional = e.contains("optional") && e["optional"].is_boolean() &&
                              e["optional"].get<bool>();
        out.deps.push_back({*id, e.contains("versions") ? range_text(e["versions"]) : "*",
                            optional ? DeclaredDepKind::Optional : DeclaredDepKind::Required,
                            DeclaredSide::Both, RangeFamily::QuiltPredicate,
                            DescriptorSource::QuiltJson});
      }
    }
  }
}

void mcmod_info(const util::Json& root, ManifestDeps& out) {
  // The file comes in two shapes: a bare array of mods, or an object with the array under modList.
  // list points into root and is not owned.
  const util::Json* list = nullptr;
  if (root.is_array()) list = &root;
  else if (root.is_object() && root.contains("modList") && root["modList"].is_array()) list = &root["modList"];
  if (!list) return;
  for (const auto& e : *list) {
    auto id = string_at(e, "modid");
    if (!id) continue;
    const std::string modid(util::trim_white_space(*id));
    if (modid.empty()) continue;
    std::optional<std::string> version;
    if (auto written = string_at(e, "version")) {
      const std::string t(util::trim_white_space(*written));
      // A version that starts with "${" is a build placeholder nobody filled in, so "${version}"
      // is treated as unknown, like an empty one.
      if (!t.empty() && !(t.size() >= 2 && t.starts_with("${"))) version = t;
    }
    out.provided.push_back({modid, version, DescriptorSource::McmodInfo});
  }
}

// The id is trimmed and lowered but the names are not, so they must be written in lower case.
bool one_of(std::string_view id, std::initializer_list<std::string_view> names) {
  const std::string key = util::ascii_lower(util::trim_white_space(id));
  return std::find(names.begin(), names.end(), key) != names.end();
}

}  // namespace

bool is_platform_dep_id(std::string_view id) {
  return one_of(id, {"fml", "java", "forge", "quilt", "fabric", "neoforge", "minecraft", "fabricloader",
                     "quilt_loader", "fabric-loader"});
}

void read_toml_descriptor(std::string_view text, DescriptorSource source,
                          std::optional<std::string_view> manifest, ManifestDeps& out) {
  try {
    // The whole text is parsed before anything is added to out. When parsing throws, the lenient
    // reader starts with nothing from this file in the lists, so no entry is doubled.
    const toml::table doc = toml::parse(text);
    structured_toml(doc, source, manifest, out);
  } catch (const toml::parse_error&) {
    lenient_toml(text, source, manifest, out);
  }
}

Result<ManifestDeps> read_jar_descriptor(std::string_view jar) {
  auto zip = JarZip::open(jar);
  if (!zip) return error::fail(v::ModsDecode{.platform = "local jar", .details = zip.error()});
  ManifestDeps out;
  std::optional<std::string> manifest;
  if (auto m = zip->read("META-INF/MANIFEST.MF")) manifest = lossy_utf8(*m);
  // A view into manifest, which must stay alive and unchanged while the descriptors are read.
  const std::optional<std::string_view> manifest_view =
      manifest ? std::optional<std::string_view>(*manifest) : std::nullopt;
  // A descriptor that is there but will not inflate within its bound (a zip bomb, a damaged
  // entry) makes the jar unreadable: judging it as if it declared nothing would be a guess.
  std::optional<std::string> oversized;
  auto read = [&](const char* name) -> std::optional<std::string> {
    if (!zip->has(name)) return std::nullopt;
    auto text = zip->read(name, kDescriptorLimit);
    // Keeps the first name that failed. Reading goes on, and the failure is returned once the
    // descriptors have been gone through.
    if (!text && !oversized) oversized = name;
    return text;
  };
  // Both files are read when both are there, and their entries are added together, each tagged
  // with its source.
  for (auto [name, source] : {std::pair{"META-INF/neoforge.mods.toml", DescriptorSource::NeoForgeToml},
                              std::pair{"META-INF/mods.toml", DescriptorSource::ModsToml}}) {
    if (auto text = read(name)) {
      out.sources_present.push_back(source);
      read_toml_descriptor(lossy_utf8(*text), source, manifest_view, out);
    }
  }
  if (auto text = read("fabric.mod.json")) {
    // Marked as present before the parse, so a file with broken JSON still counts as there even
    // though it declares nothing.
    out.sources_present.push_back(DescriptorSource::FabricJson);
    if (auto doc = strict_json(lossy_utf8(*text))) fabric(*doc, out);
  }
  if (auto text = read("quilt.mod.json")) {
    out.sources_present.push_back(DescriptorSource::QuiltJson);
    if (auto doc = strict_json(lossy_utf8(*text))) quilt(*doc, out);
  }
  if (auto text = read("mcmod.info")) {
    out.sources_present.push_back(DescriptorSource::McmodInfo);
    if (auto doc = strict_json(lossy_utf8(*text))) mcmod_info(*doc, out);
  }
  if (oversized)
    return error::fail(v::ModsDecode{.platform = "local jar",
                                     .details = *oversized + " cannot be read within its bound"});
  // Must run before the erase below, which takes these entries out of deps. The list is shorter
  // than the one in is_platform_dep_id: a dependency on minecraft moves to platform, while fml,
  // java, fabric and quilt are dropped from both.
  for (const auto& d : out.deps) {
    if (one_of(d.dep_id, {"minecraft", "forge", "neoforge", "fabricloader", "fabric-loader", "quilt_loader"}))
      out.platform.push_back(d);
  }
  std::erase_if(out.deps, [](const DeclaredDep& d) { return is_platform_dep_id(d.dep_id); });
  return out;
}

namespace {

// Strict: a nested jar that will not inflate within its bound fails the whole read.
Result<std::vector<ProvidedMod>> nested_provided(std::string_view jar, bool strict) {
  std::vector<ProvidedMod> out;
  auto zip = JarZip::open(jar);
  // Bytes that do not open as an archive give an empty list, in strict mode too.
  if (!zip) return out;
  for (const auto& entry : zip->entries()) {
    const std::string& name = entry.name;
    if (entry.encrypted) continue;
    if (!(name.starts_with("META-INF/jars/") || name.starts_with("META-INF/jarjar/"))) continue;
    // Two slashes mean the jar lies directly in the folder: META-INF/jars/a.jar is read,
    // META-INF/jars/x/a.jar is not.
    if (!name.ends_with(".jar") || std::count(name.begin(), name.end(), '/') != 2) continue;
    auto bytes = zip->read(name, kNestedJarCap);
    if (!bytes && strict)
      return error::fail(v::ModsDecode{.platform = "local jar",
                                       .details = name + " cannot be read within its bound"});
    if (!bytes) continue;
    // Reads the nested jar's own descriptors and does not look for jars inside it. One whose
    // descriptors fail to read is passed over in both modes.
    auto nested = read_jar_descriptor(*bytes);
    if (!nested) continue;
    out.insert(out.end(), nested->provided.begin(), nested->provided.end());
  }
  return out;
}

}  // namespace

Result<std::vector<ProvidedMod>> read_nested_provided(std::string_view jar) {
  return nested_provided(jar, true);
}

std::vector<ProvidedMod> read_jar_in_jar_provided(std::string_view jar) {
  // The dereference relies on the non-strict call having no failing path: the one error return in
  // nested_provided needs strict. A new failure added there must keep to that.
  return std::move(*nested_provided(jar, false));
}

}  // namespace quarnel::mods::local
