/*
 * Reads install_profile.json from an installer jar held in memory and works out which library
 * files its processors leave on the client, with their SHA-1s. The JSON comes out as a generic
 * value or as a typed InstallProfile. client_side_processors takes the typed one, skips processors
 * not meant for the client and has processor_outputs turn the rest into paths and digests. One
 * malformed output fails the whole listing instead of being left out.
 */
#include "verify/install_profile.hpp"

#include <algorithm>

#include "util/ascii.hpp"
#include "verify/memory_zip.hpp"
#include "versions/libraries.hpp"
#include "versions/paths.hpp"
#include "versions/strict_json.hpp"

namespace quarnel::verify {

namespace fs = std::filesystem;

tl::expected<util::Json, std::string> read_install_profile(std::string_view jar_bytes) {
  auto zip = MemoryZip::open(jar_bytes);
  if (!zip) return tl::unexpected("zip open: " + zip.error());
  // Read to the end rather than trusting the size the archive declares: a damaged jar may claim
  // any size.
  auto content = zip->read("install_profile.json");
  if (!content) return tl::unexpected("install_profile.json read: " + content.error());
  // The inner optional is empty when no entry of that name could be opened, as opposed to one
  // whose bytes failed to read.
  if (!*content)
    return tl::unexpected(std::string("install_profile.json not found in installer JAR"));
  try {
    return util::parse_json(**content);
  } catch (const std::exception& e) {
    return tl::unexpected(std::string("install_profile.json parse: ") + e.what());
  }
}

Result<InstallProfile> parse_install_profile_v2(std::string_view text) {
  auto profile = versions::read_strict<InstallProfile>(text);
  if (!profile) {
    return error::fail(error::variants::ForgeInstallerCorrupted{
        .mc = "<unknown>",
        .fv = "<unknown>",
        .details = "install_profile v2 parse: " + profile.error()});
  }
  return std::move(*profile);
}

fs::path forge_installer_cache_path(const fs::path& app_dir, std::string_view mc_version,
                                    std::string_view loader_version) {
  return app_dir / "forge" / "installers" / fmt::format("{}-{}.jar", mc_version, loader_version);
}

// Example: `net.minecraft:client:1.20.1:slim@txt` is cut at '@' for the extension txt, then split
// at colons into four parts, giving net/minecraft/client/1.20.1/client-1.20.1-slim.txt.
std::optional<std::string> maven_artifact_path(std::string_view coordinate) {
  // The extension follows the last '@' of the whole text, "jar" when it is absent or empty.
  std::string_view extension = "jar";
  // Cut before splitting at colons, or the extension would stay glued to the version or
  // classifier.
  if (const std::size_t at = coordinate.rfind('@'); at != std::string_view::npos) {
    if (at + 1 < coordinate.size()) extension = coordinate.substr(at + 1);
    coordinate = coordinate.substr(0, at);
  }
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t colon = coordinate.find(':', start);
    parts.push_back(
        coordinate.substr(start, colon == std::string_view::npos ? colon : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (parts.size() < 3 || parts[0].empty() || parts[1].empty() || parts[2].empty())
    return std::nullopt;
  std::string group(parts[0]);
  // Only the group's dots become folders; a version such as 1.20.1 stays one folder name.
  std::replace(group.begin(), group.end(), '.', '/');
  std::string file = fmt::format("{}-{}", parts[1], parts[2]);
  if (parts.size() >= 4) file += fmt::format("-{}", parts[3]);
  return fmt::format("{}/{}/{}/{}.{}", group, parts[1], parts[2], file, extension);
}

// A list that is present but empty differs from an absent one: it gives false.
bool is_client_side(const ProcessorEntry& processor) {
  return !processor.sides || std::find(processor.sides->begin(), processor.sides->end(),
                                       "client") != processor.sides->end();
}

tl::expected<std::vector<ProcessorOutput>, std::string> processor_outputs(
    const ProcessorEntry& processor, const std::map<std::string, DataEntry>& data,
    const fs::path& libraries_root) {
  // Replaces a whole `{NAME}` by the client value under NAME, once, without expanding the result
  // again. An unknown name comes back with its braces and so fails the bracket or quote check
  // below.
  auto resolve = [&](const std::string& value) -> std::string {
    if (value.size() >= 2 && value.front() == '{' && value.back() == '}') {
      if (auto it = data.find(value.substr(1, value.size() - 2)); it != data.end())
        return it->second.client;
    }
    return value;
  };
  std::vector<ProcessorOutput> out;
  for (const auto& [key, value] : processor.outputs) {
    const std::string file = resolve(key);
    const std::string sha = resolve(value);
    std::optional<fs::path> rel;
    if (file.size() >= 2 && file.front() == '[' && file.back() == ']') {
      // An output is written and deleted by the run: it must stay inside the libraries folder.
      if (auto maven = maven_artifact_path(file.substr(1, file.size() - 2)))
        rel = versions::sanitize_relative(*maven);
    }
    if (!rel)
      return tl::unexpected(
          fmt::format("{}: output {} is not a library coordinate", processor.jar, key));
    // The digest sits between single quotes, so three characters is the least that holds anything;
    // `''` is refused.
    if (sha.size() < 3 || sha.front() != '\'' || sha.back() != '\'')
      return tl::unexpected(
          fmt::format("{}: output {} has no SHA-1 ({})", processor.jar, key, value));
    out.push_back({libraries_root / *rel, util::ascii_lower(sha.substr(1, sha.size() - 2))});
  }
  // The map was walked in order of the unresolved keys, which need not be path order. Equal paths
  // keep the map's order, since operator< looks at the path alone.
  std::stable_sort(out.begin(), out.end());
  return out;
}

tl::expected<std::vector<ProcessorOutput>, std::string> client_side_processors(
    const InstallProfile& profile, const fs::path& libraries_root) {
  std::vector<ProcessorOutput> out;
  for (const auto& processor : profile.processors) {
    if (!is_client_side(processor)) continue;
    auto outputs = processor_outputs(processor, profile.data, libraries_root);
    if (!outputs) return tl::unexpected(std::move(outputs.error()));
    // Appended without merging: a path listed by two processors appears twice, the later
    // processor's digest last.
    out.insert(out.end(), outputs->begin(), outputs->end());
  }
  return out;
}

}  // namespace quarnel::verify
