/*
 * Turns the dependencies that a jar declares, or a plain list of mod ids, into concrete catalogue
 * builds. The jar's descriptors are read into declarations, the required client-side ones are
 * looked up by id, Modrinth before CurseForge, and one build is selected within the declared
 * range. Two callers sit on top: one fetches a mod's jar and returns what it needs as extra roots,
 * giving nothing on failure, and the other downloads missing mods into a folder, checks that each
 * jar provides the wanted id, and returns real errors.
 */
#include "mods/deps/dep_resolve.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "diag/diag.hpp"
#include "mods/catalogues/version_cache.hpp"
#include "mods/deps/version_range.hpp"
#include "mods/local/descriptors.hpp"
#include "network/jar_cache.hpp"
#include "util/ascii.hpp"
#include "util/byte_view.hpp"
#include "util/record_reader.hpp"
#include "util/record_writer.hpp"
#include "util/safe_id.hpp"

namespace quarnel::mods {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

// Only the first page is requested, so a project ranked below the 20th hit isn't considered for
// that term.
constexpr std::uint32_t kHitsPerSearch = 20;

ModSearchQuery search_query(ModSource source, const std::string& term,
                            std::optional<std::string> mc_version,
                            std::optional<instances::LoaderKind> loader) {
  ModSearchQuery q;
  q.source = source;
  q.kind = ContentKind::Mod;
  q.query = term;
  q.mc_version = std::move(mc_version);
  q.loader = loader;
  q.sort = ModSort::Relevance;
  q.page_size = kHitsPerSearch;
  q.offset = 0;
  q.server_only = false;
  return q;
}

// A failed request looks the same as a project without builds, so the caller just moves on to its
// next candidate.
std::vector<ModVersion> builds_of(ModPlatform& client, const std::string& project,
                                  const std::string& mc_version, instances::LoaderKind loader) {
  auto list = client.versions(project, mc_version, loader);
  return list ? std::move(*list) : std::vector<ModVersion>{};
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && util::ascii_lower(a) == util::ascii_lower(b);
}

// A file name that names exactly one entry inside a folder.
bool plain_file_name(const std::string& name) {
  // Backslash and colon are refused on every platform, since Windows reads them as a folder
  // separator and as part of a drive or stream name.
  if (name.find_first_of("\\:") != std::string::npos) return false;
  return util::is_safe_folder_name(name);
}

// The kinds and sides are listed in the same order on both sides.
static_assert(static_cast<int>(DeclKind::Discouraged) == static_cast<int>(local::DeclaredDepKind::Discouraged));
static_assert(static_cast<int>(DeclSide::Server) == static_cast<int>(local::DeclaredSide::Server));

// Both mcmod sources become one kind, so two different sources may give the same result. That is
// why the list of present kinds is checked for duplicates when it is filled.
DescriptorKind kind_of(local::DescriptorSource source) {
  switch (source) {
    case local::DescriptorSource::ModsToml: return DescriptorKind::ModsToml;
    case local::DescriptorSource::NeoForgeToml: return DescriptorKind::NeoForgeToml;
    case local::DescriptorSource::FabricJson: return DescriptorKind::FabricJson;
    case local::DescriptorSource::QuiltJson: return DescriptorKind::QuiltJson;
    case local::DescriptorSource::McmodInfo:
    case local::DescriptorSource::McmodAnnotation: return DescriptorKind::McmodInfo;
  }
  // Reached only by a value outside the enumerators, as the switch returns for each case it lists.
  return DescriptorKind::McmodInfo;
}

}  // namespace

// Gives nothing when the jar has no descriptor that can be read, which callers must keep apart
// from a jar that declares no dependencies.
std::optional<JarDeclarations> read_jar_declarations(std::span<const unsigned char> jar) {
  const std::string_view bytes(reinterpret_cast<const char*>(jar.data()), jar.size());
  auto manifest = local::read_jar_descriptor(bytes);
  if (!manifest) return std::nullopt;
  JarDeclarations out;
  for (const auto source : manifest->sources_present) {
    const auto kind = kind_of(source);
    if (std::find(out.sources_present.begin(), out.sources_present.end(), kind) == out.sources_present.end())
      out.sources_present.push_back(kind);
  }
  for (const auto& d : manifest->deps) {
    // Kind and side are converted by number, which is right only while both pairs of enums keep
    // the same order.
    out.deps.push_back(JarDeclaration{.dep_id = d.dep_id,
                                      .range = d.range,
                                      .kind = static_cast<DeclKind>(static_cast<int>(d.kind)),
                                      .side = static_cast<DeclSide>(static_cast<int>(d.side)),
                                      .family = d.family,
                                      .source = kind_of(d.source)});
  }
  for (const auto& p : manifest->provided) out.provided.push_back(p.mod_id);
  // Mods packed inside this jar count as provided too, so an id that only a nested jar carries is
  // found.
  for (const auto& p : local::read_jar_in_jar_provided(bytes)) out.provided.push_back(p.mod_id);
  return out;
}

// Makes "Cloth-Config" and "cloth_config" equal. Separators are kept, unlike in compact_form, so
// "clothconfig" remains a different id.
std::string normalize_mod_id(std::string_view id) {
  std::string out = util::ascii_lower(trim_space(id));
  std::replace(out.begin(), out.end(), '-', '_');
  return out;
}

bool jar_provided_ids(std::span<const unsigned char> jar, std::string_view mod_id) {
  const auto declarations = read_jar_declarations(jar);
  if (!declarations) return false;
  const auto wanted = normalize_mod_id(mod_id);
  for (const auto& provided : declarations->provided) {
    const auto id = normalize_mod_id(provided);
    // The Forge port of Fabric API has an id of its own but is accepted where fabric_api is
    // wanted. The reverse doesn't hold.
    if (id == wanted || (wanted == "fabric_api" && id == "forgified_fabric_api")) return true;
  }
  return false;
}

// Tries the id as a slug first, which costs one listing per guess and no search. A guess is
// accepted as soon as it has builds for this game version and loader, while search hits must also
// pass the name test. The first project with builds ends the lookup.
std::vector<ModVersion> find_on_modrinth(const std::string& mod_id, const std::string& mc_version,
                                         instances::LoaderKind loader, ModPlatform& modrinth) {
  for (const auto& guess : slug_guesses(mod_id)) {
    auto list = builds_of(modrinth, guess, mc_version, loader);
    if (!list.empty()) return list;
  }
  for (const auto& term : mod_id_search_terms(mod_id)) {
    auto page = modrinth.search(search_query(ModSource::Modrinth, term, mc_version, loader));
    if (!page) continue;
    for (const auto& hit : page->hits) {
      if (!names_match(mod_id, hit.slug, hit.name)) continue;
      auto list = builds_of(modrinth, hit.project_id, mc_version, loader);
      if (!list.empty()) return list;
    }
  }
  return {};
}

std::vector<ModVersion> find_on_curseforge(const std::string& mod_id, const std::string& mc_version,
                                           instances::LoaderKind loader, ModPlatform& curseforge) {
  for (const auto& term : mod_id_search_terms(mod_id)) {
    // The search isn't narrowed by game version or loader; builds_of applies both to each matching
    // hit instead.
    auto page = curseforge.search(search_query(ModSource::Curseforge, term, std::nullopt, std::nullopt));
    if (!page) continue;
    for (const auto& hit : page->hits) {
      const bool slug_is_id = hit.slug && equals_ignoring_case(*hit.slug, mod_id);
      if (!slug_is_id && !names_match(mod_id, hit.slug, hit.name)) continue;
      auto list = builds_of(curseforge, hit.project_id, mc_version, loader);
      if (list.empty()) continue;
      // Puts the newest build first. Dates are compared as text, which works when the year leads:
      // "2025-01-01" is greater than "2024-01-01". Builds without a date go last and keep their
      // order among themselves.
      std::stable_sort(list.begin(), list.end(), [](const ModVersion& a, const ModVersion& b) {
        if (!a.published_at || !b.published_at) return a.published_at.has_value() && !b.published_at;
        return *a.published_at > *b.published_at;
      });
      return list;
    }
  }
  return {};
}

// CurseForge is asked only if Modrinth yields no pick, which includes the case where Modrinth has
// builds but select_dep_version accepts none of them.
std::optional<std::pair<ModVersion, SelectionReason>> resolve_dep_by_id(
    const std::string& mod_id, const std::optional<DepRange>& range, const std::string& mc_version,
    instances::LoaderKind loader, ModPlatform& modrinth, ModPlatform& curseforge) {
  // A range of blanks, such as "   ", becomes no range at all, so it can't rule out any build.
  std::optional<DepRange> trimmed;
  if (range && !trim_space(range->text).empty())
    trimmed = DepRange{std::string(trim_space(range->text)), range->family};
  for (auto* client : {&modrinth, &curseforge}) {
    auto list = client == &modrinth ? find_on_modrinth(mod_id, mc_version, loader, modrinth)
                                    : find_on_curseforge(mod_id, mc_version, loader, curseforge);
    // The pick holds an index into the list, so the list must keep its order until the build is
    // moved out.
    if (auto pick = select_dep_version(list, std::nullopt, trimmed))
      return std::pair{std::move(list[pick->first]), pick->second};
  }
  return std::nullopt;
}

// Each declaration that passes the filters ends up in exactly one of the two lists, under the id
// as the jar spells it.
JarDepResolution resolve_jar_dependencies(std::span<const unsigned char> jar, ModPlatform& modrinth,
                                          ModPlatform& curseforge, const std::string& mc_version,
                                          instances::LoaderKind loader) {
  JarDepResolution out;
  const auto declarations = read_jar_declarations(jar);
  if (!declarations) return out;
  const bool neoforge = std::find(declarations->sources_present.begin(), declarations->sources_present.end(),
                                  DescriptorKind::NeoForgeToml) != declarations->sources_present.end();
  std::set<std::string> seen;
  for (const auto& d : declarations->deps) {
    // When the jar has a NeoForge file, what mods.toml declares is ignored, whatever loader was
    // passed in. Otherwise two ranges for one dependency could compete.
    if (neoforge && d.source == DescriptorKind::ModsToml) continue;
    if (d.kind != DeclKind::Required || d.side == DeclSide::Server) continue;
    // Comes after the filters, so an optional entry doesn't hide a later required one with the
    // same id. Of several required entries the first one's range is used.
    if (!seen.insert(normalize_mod_id(d.dep_id)).second) continue;
    auto found = resolve_dep_by_id(d.dep_id, DepRange{d.range, d.family}, mc_version, loader,
                                   modrinth, curseforge);
    if (found) {
      out.resolved.push_back({d.dep_id, std::move(found->first), found->second});
    } else {
      out.unresolved.push_back(d.dep_id);
    }
  }
  return out;
}

namespace {

tl::expected<std::string, std::string> read_cached(const fs::path& path) {
  std::string bytes;
  if (const auto err = util::read_file_bytes(path, bytes)) return tl::unexpected(err.message());
  return bytes;
}

}  // namespace

// Each failure on the way, be it a missing hash, a failed download or an unreadable file, gives an
// empty list, so the caller can't tell it from a mod without dependencies. Ids that were not found
// are only logged.
std::vector<ExtraRoot> fetch_then_resolve_deps(const fs::path& app_dir, const std::string& mc_version,
                                               const ModVersion& primary,
                                               instances::LoaderKind loader) {
  const auto& sha1 = primary.primary_file.sha1;
  if (!sha1 || trim_space(*sha1).empty()) return {};
  // The hash is trimmed and lower-cased first, so different spellings of one hash ask for the same
  // cache entry.
  auto entry = network::fetch_to_cache(app_dir, primary.primary_file.url,
                                       util::ascii_lower(trim_space(*sha1)), "mods",
                                       primary.primary_file.size, {});
  if (!entry) return {};
  auto bytes = read_cached(entry->path);
  if (!bytes) return {};
  auto modrinth = with_cached_listings(platform_for(ModSource::Modrinth));
  auto curseforge = with_cached_listings(platform_for(ModSource::Curseforge));
  auto resolution =
      resolve_jar_dependencies(util::byte_view(*bytes), *modrinth, *curseforge, mc_version, loader);
  if (!resolution.unresolved.empty()) {
    std::string ids;
    for (const auto& id : resolution.unresolved) ids += (ids.empty() ? "" : ", ") + id;
    diag::write(fmt::format("manifest_extra_roots: {} dep(s) could not be auto-resolved for '{}' ({}): {}",
                            resolution.unresolved.size(), primary.name, primary.version_id, ids));
  }
  std::vector<ExtraRoot> out;
  for (auto& r : resolution.resolved)
    out.push_back({std::move(r.dep_id), std::move(r.version), r.selection_reason});
  return out;
}

// An id without a usable build is noted as unresolved and the loop goes on, but a failed download,
// read or write ends the call with an error. Jars written for earlier ids then stay in the folder,
// and the report is lost.
Result<InstallMissingReport> install_missing_into_dir(
    const fs::path& app_dir, const fs::path& mods_dir, const std::vector<std::string>& mod_ids,
    const std::string& mc_version, instances::LoaderKind loader, ModPlatform& modrinth,
    ModPlatform& curseforge) {
  std::error_code ec;
  fs::create_directories(mods_dir, ec);
  // A folder that already exists is no error here.
  if (ec) return error::fail(error::io_error(mods_dir.string(), ec));
  InstallMissingReport report;
  for (const auto& id : mod_ids) {
    auto found = resolve_dep_by_id(id, std::nullopt, mc_version, loader, modrinth, curseforge);
    if (!found) {
      report.unresolved.push_back(id);
      continue;
    }
    const auto& [build, reason] = *found;
    diag::write(fmt::format("dep_resolve: {} -> {} ({})", id, build.version_id, util::enum_name(reason)));
    const auto& sha1 = build.primary_file.sha1;
    // fetch_to_cache is given the hash to go by, so a build without one is counted as unresolved
    // instead of being downloaded.
    if (!sha1 || trim_space(*sha1).empty()) {
      report.unresolved.push_back(id);
      continue;
    }
    auto entry = network::fetch_to_cache(app_dir, build.primary_file.url,
                                         util::ascii_lower(trim_space(*sha1)), "servers",
                                         build.primary_file.size, {});
    if (!entry) return error::fail(std::move(entry.error()));
    auto bytes = read_cached(entry->path);
    if (!bytes) return error::fail(v::Io{.path = "<dep-candidate-cache>", .details = bytes.error()});
    // The lookup goes by slugs and names, which different mods can share. The jar itself must
    // therefore list the id, or contain a nested jar that does, before it is put in the folder.
    if (!jar_provided_ids(util::byte_view(*bytes), id)) {
      report.unresolved.push_back(id);
      continue;
    }
    const auto& name = build.primary_file.filename;
    // The name comes from the catalogue and is joined to mods_dir below, so it has to stand for
    // one file directly in that folder.
    if (!plain_file_name(name)) {
      report.unresolved.push_back(id);
      continue;
    }
    // Through a temporary sibling and a rename: a failed copy never leaves a truncated jar.
    const auto dest = mods_dir / name;
    if (const auto err = util::replace_file(dest, *bytes))
      return error::fail(error::io_error(dest.string(), err));
    // Installed entries are file names, while unresolved ones are the ids that were asked for.
    report.installed.push_back(name);
  }
  return report;
}

}  // namespace quarnel::mods
