/*
 * Finds out which Vanilla Tweaks datapacks exist for a Minecraft version, using the pack list the
 * service keeps for each version family. version_prefix_key reduces a version to its family and
 * vt_fetch_catalogue downloads and parses that family's list; vt_catalogue and datapack_versions
 * both go through these two. datapack_versions then looks up one pack and presents it as a
 * ModVersion. The other platform methods here return an unsupported error without a request.
 */
#include "mods/vanillatweaks/catalogue.hpp"

#include <fmt/format.h>

#include <charconv>

#include "mods/catalogues/catalogue_http.hpp"
#include "mods/local/jar_meta.hpp"
#include "util/ascii.hpp"

namespace quarnel::mods::vanillatweaks {

namespace v = error::variants;

namespace {

// The whole text has to be a number: from_chars stops at the first other character, so "21w" reads
// 21 but fails the test on end. It accepts no plus sign, so one is dropped first: "+21" gives 21,
// "++21" gives nothing. Values above 4,294,967,295 give nothing either.
std::optional<std::uint32_t> number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t out = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return out;
}

Error unsupported() { return v::ModsPlatformUnsupported{.platform = ModSource::VanillaTweaks}; }

}  // namespace

std::optional<std::string> version_prefix_key(std::string_view mc_version) {
  if (!local::mc_is_1_13_or_later(mc_version)) return std::nullopt;
  const auto dot = mc_version.find('.');
  // Without this test npos + 1 would wrap to 0, and "21" would be read twice and come out as
  // "21.21".
  if (dot == std::string_view::npos) return std::nullopt;
  auto major = number(mc_version.substr(0, dot));
  std::string_view rest = mc_version.substr(dot + 1);
  // "1.21.4" leaves "21.4", which is cut to "21". With no second dot find returns npos and substr
  // keeps everything, so "1.21" gives the same family.
  rest = rest.substr(0, rest.find('.'));
  auto minor = rest.empty() ? std::nullopt : number(rest);
  if (!major || !minor) return std::nullopt;
  return fmt::format("{}.{}", *major, *minor);
}

Result<VtCatalogue> vt_fetch_catalogue(const VtClient& client, std::string_view family) {
  const std::string url = fmt::format("{}/assets/resources/json/{}/dpcategories.json", client.base, family);
  auto response = network::network_get(url, {}, "vt-catalogue");
  if (!response) return error::fail(std::move(response.error()));
  // Tested before the general range, because a missing list is reported as no packs for this
  // family, while other statuses count as a failed request.
  if (response->status == 404) return error::fail(v::VanillaTweaksUnavailable{.mc_version = std::string(family)});
  if (response->status < 200 || response->status > 299)
    return error::fail(v::VanillaTweaksBuildFailed{
        .message = fmt::format("the pack list request failed with HTTP {}", response->status)});
  auto catalogue = read_answer<VtCatalogue>(response->body);
  if (!catalogue)
    return error::fail(v::VanillaTweaksBuildFailed{
        .message = fmt::format("the pack list was not the expected JSON: {}", catalogue.error())});
  return std::move(*catalogue);
}

// Name "armor statues" with version "2.8" gives "armor statues v2.8.zip".
std::string vt_pack_file_name(const VtPack& pack) { return fmt::format("{} v{}.zip", pack.name, pack.version); }

Result<ModSearchPage> VanillaTweaksPlatform::search(const ModSearchQuery&) { return error::fail(unsupported()); }
Result<ModProject> VanillaTweaksPlatform::project(const std::string&) { return error::fail(unsupported()); }
Result<std::vector<ModVersion>> VanillaTweaksPlatform::versions(const std::string&, const OptText&, OptLoader) {
  return error::fail(unsupported());
}
Result<ResolvedDeps> VanillaTweaksPlatform::resolve_deps(const ModVersion&, const OptText&, OptLoader) {
  return error::fail(unsupported());
}
Result<std::vector<ModVersion>> VanillaTweaksPlatform::plugin_versions(const std::string&, const OptText&,
                                                                       std::span<const std::string>) {
  return error::fail(unsupported());
}

Result<std::vector<ModVersion>> VanillaTweaksPlatform::datapack_versions(const std::string& project_id,
                                                                         const OptText& mc_version) {
  // A missing version becomes an empty string, which has no family, so the call ends in the
  // Unavailable error below.
  const std::string version = mc_version.value_or(std::string());
  auto family = version_prefix_key(version);
  if (!family) return error::fail(v::VanillaTweaksUnavailable{.mc_version = version});
  // Split at the first slash, as in download_vt_pack, so both read an id the same way.
  const auto slash = project_id.find('/');
  if (slash == std::string::npos)
    return error::fail(v::VanillaTweaksBuildFailed{
        .message = fmt::format("'{}' is not a <category>/<name> pack id", project_id)});
  // These are views into project_id and must not outlive it.
  const std::string_view category = std::string_view(project_id).substr(0, slash);
  const std::string_view name = std::string_view(project_id).substr(slash + 1);
  auto catalogue = vt_fetch_catalogue(VtClient{base_.value_or(std::string(kDefaultBase))}, *family);
  if (!catalogue) return error::fail(std::move(catalogue.error()));
  for (const auto& group : catalogue->categories) {
    // ASCII letter case is ignored for category and name. A matching group without the pack does
    // not end the search, so a later group of the same name is looked through too; the first match
    // wins.
    if (!util::ascii_iequals(group.category, category)) continue;
    for (const auto& pack : group.packs) {
      if (!util::ascii_iequals(pack.name, name)) continue;
      ModVersion build;
      build.source = ModSource::VanillaTweaks;
      build.project_id = project_id;
      // The pack's version serves as both id and number.
      build.version_id = pack.version;
      build.name = pack.display;
      build.version_number = pack.version;
      // This is the family, not the full version asked for: a request for "1.21.4" yields "1.21".
      build.mc_versions = {*family};
      // Only the file name is filled in from the list. There is no hash to check a download
      // against, and the size of 0 is not a measured one; the archive itself comes out of a bundle
      // built on request.
      build.primary_file = ModFile{.filename = vt_pack_file_name(pack), .url = {}, .sha1 = std::nullopt,
                                   .size = 0, .distribution_allowed = true, .sha256 = std::nullopt};
      return std::vector<ModVersion>{std::move(build)};
    }
  }
  // A pack that is not listed gives an empty result, whereas a family without a list is an error.
  return std::vector<ModVersion>{};
}

Result<VtCatalogue> vt_catalogue(std::string mc_version) {
  auto family = version_prefix_key(mc_version);
  // No request is made for a version without a family; the error carries the version as the caller
  // gave it.
  if (!family) return error::fail(v::VanillaTweaksUnavailable{.mc_version = mc_version});
  return vt_fetch_catalogue(VtClient{}, *family);
}

}  // namespace quarnel::mods::vanillatweaks
