/*
 * Obtains a Forge or NeoForge installer jar, checks it against its published SHA-1 and keeps a
 * copy in the installer cache. fetch_forge_installer drives the work: it settles on a cached copy
 * when it can, and otherwise checks that a Forge build is listed, loads the digest, then the jar,
 * and caches the bytes once they match. The address depends on an environment override or on the
 * full build id held in the shared build list cache. Separately, installer_generation sorts an
 * install profile into one of three layouts.
 */
#include "forge/installer.hpp"

#include <fmt/format.h>

#include <cctype>
#include <filesystem>

#include "diag/diag.hpp"
#include "forge/installer_files.hpp"
#include "network/digest.hpp"
#include "util/ascii.hpp"
#include "util/record_reader.hpp"
#include "util/safe_id.hpp"
#include "verify/install_profile.hpp"
#include "versions/acquire.hpp"
#include "versions/endpoints.hpp"
#include "versions/fetch.hpp"
#include "versions/paths.hpp"

namespace quarnel::forge {

namespace fs = std::filesystem;

namespace {

// The published digest, or the error that ends the install.
Result<std::string> published_digest(const std::string& url, const std::string& mc,
                                     const std::string& version) {
  const std::string sidecar = url + ".sha1";
  auto text = fetch_text(sidecar, "forge/installer-sha1");
  if (!text) {
    // A 404 is a definite answer that no digest exists and gets its own error; any other failure
    // is passed on unchanged, as a later try may succeed.
    if (versions::is_http_404(text.error())) {
      diag::write(fmt::format(
          "forge: {} is not published (HTTP 404); the {}-{} installer cannot be verified", sidecar,
          mc, version));
      return error::fail(error::variants::ForgeInstallerUnverifiable{.mc = mc, .fv = version});
    }
    diag::write(
        fmt::format("forge: cannot verify the {}-{} installer: its SHA-1 sidecar {} did "
                    "not load: {}",
                    mc, version, sidecar, text.error().message()));
    return error::fail(std::move(text.error()));
  }
  auto digest = parse_sha1_sidecar(*text);
  if (!digest)
    return error::fail(installer_corrupted(
        mc, version, fmt::format("SHA-1 sidecar {} is not a valid digest", sidecar)));
  return std::move(*digest);
}

Result<void> require_forge_build(const std::string& mc, const std::string& version) {
  std::vector<ForgeBuild> builds;
  // A cached list of any age will do, so an install right after a listing loads no metadata. The
  // cache is only read here, not filled.
  if (auto entry = build_list_cache().any_age(ForgeFlavor::Forge, mc)) {
    for (const auto& [v, full] : entry->full_ids) builds.push_back({mc, v, full});
  } else {
    auto text = fetch_text(maven_metadata_url(ForgeFlavor::Forge), "forge/meta");
    if (!text) return error::fail(std::move(text.error()));
    auto read = parse_forge_metadata(*text);
    if (!read) return error::fail(std::move(read.error()));
    builds = std::move(*read);
  }
  return ensure_build_listed(builds, mc, version);
}

}  // namespace

Error installer_corrupted(std::string_view mc, std::string_view fv, std::string details) {
  return error::variants::ForgeInstallerCorrupted{
      .mc = std::string(mc), .fv = std::string(fv), .details = std::move(details)};
}

// Legacy is recognised by its two sections alone, whatever else is present. Modern needs both a
// positive spec and at least one processor, so spec 1 with an empty processor list is still
// Transitional, as is a profile that isn't an object.
InstallerGeneration installer_generation(const util::Json& profile) {
  if (!profile.is_object()) return InstallerGeneration::Transitional;
  if (profile.contains("install") && profile.contains("versionInfo"))
    return InstallerGeneration::Legacy;
  const auto spec = profile.find("spec");
  const auto processors = profile.find("processors");
  // nlohmann's is_number_integer also holds for unsigned numbers, hence the explicit exclusion in
  // the second half. Unsigned values above INT64_MAX don't count as positive.
  const bool spec_positive =
      spec != profile.end() &&
      ((spec->is_number_unsigned() && spec->get<std::uint64_t>() > 0 &&
        spec->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) ||
       (spec->is_number_integer() && !spec->is_number_unsigned() && spec->get<std::int64_t>() > 0));
  if (spec_positive && processors != profile.end() && processors->is_array() &&
      !processors->empty())
    return InstallerGeneration::Modern;
  return InstallerGeneration::Transitional;
}

// Takes the first word and ignores the rest, so both a bare digest and "ABCD...  name.jar" are
// read. Lower-casing it lets callers compare it directly with a computed digest. Empty text gives
// an empty word and no digest.
std::optional<std::string> parse_sha1_sidecar(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  std::size_t end = start;
  while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
  const std::string_view token = text.substr(start, end - start);
  if (!versions::is_sha1_hex(token)) return std::nullopt;
  return util::ascii_lower(token);
}

std::string forge_installer_url(ForgeFlavor flavor, std::string_view mc, std::string_view version,
                                const std::optional<std::string>& full) {
  if (flavor == ForgeFlavor::NeoForge)
    return fmt::format("{0}/releases/net/neoforged/neoforge/{1}/neoforge-{1}-installer.jar",
                       kNeoForgeMaven, version);
  const std::string v = full ? *full : fmt::format("{}-{}", mc, version);
  return fmt::format("{0}/net/minecraftforge/forge/{1}/forge-{1}-installer.jar", kForgeMaven, v);
}

std::string installer_url(ForgeFlavor flavor, const std::string& mc, const std::string& version) {
  const char* variable = flavor == ForgeFlavor::Forge ? kForgeInstallerVar : kNeoForgeInstallerVar;
  // The fallback "\x01" marks that no override is set, as no real address would have that value.
  std::string base = versions::env_or(variable, "\x01");
  if (base != "\x01") {
    while (base.ends_with('/')) base.pop_back();
    return fmt::format("{}/forge-{}-{}-installer.jar", base, mc, version);
  }
  return forge_installer_url(flavor, mc, version, cached_full_version_id(flavor, mc, version));
}

Result<std::string> fetch_forge_installer(core::App& app, ForgeFlavor flavor, const std::string& mc,
                                          const std::string& version) {
  const std::string name = fmt::format("{}-{}.jar", mc, version);
  // Both parts of the name come from the caller, so it's checked before it becomes part of a path.
  if (!util::is_safe_folder_name(name))
    return error::fail(versions::outside_error(name, "<forge_installers>"));
  const fs::path path = verify::forge_installer_cache_path(app.data_root().app_dir(), mc, version);
  std::error_code ec;
  if (fs::exists(path, ec)) {
    std::string cached;
    if (auto failure = util::read_file_bytes(path, cached))
      return error::fail(error::variants::Io{.path = path.string(), .details = failure.message()});
    // A copy damaged on disk would fail every install for ever; when the digest can be had,
    // a copy that no longer matches it is dropped and fetched again. Offline, the copy serves.
    const std::string url = installer_url(flavor, mc, version);
    auto sidecar = fetch_text(url + ".sha1", "forge/installer-sha1");
    if (!sidecar) return cached;
    auto digest = parse_sha1_sidecar(*sidecar);
    // An unreadable digest proves nothing against the copy, so it's used just as when the digest
    // can't be loaded.
    if (!digest || *digest == network::hex_digest(network::DigestKind::Sha1, cached)) return cached;
    diag::write(
        fmt::format("forge: the cached {} no longer matches its published SHA-1; "
                    "fetching it again",
                    path.string()));
    // From here on there's no way back to the old copy: if the download below fails, the caller
    // gets that error.
    fs::remove(path, ec);
  }
  if (flavor == ForgeFlavor::Forge) {
    if (auto listed = require_forge_build(mc, version); !listed)
      return error::fail(std::move(listed.error()));
  }
  const std::string url = installer_url(flavor, mc, version);
  // The digest comes first, so a missing or malformed one ends the install before the jar is
  // downloaded.
  auto digest = published_digest(url, mc, version);
  if (!digest) return error::fail(std::move(digest.error()));
  auto bytes = versions::fetch_body(url, "forge/installer");
  if (!bytes) return error::fail(std::move(bytes.error()));
  const std::string got = network::hex_digest(network::DigestKind::Sha1, *bytes);
  if (got != *digest)
    return error::fail(installer_corrupted(
        mc, version, fmt::format("SHA-1 mismatch: expected {}, got {}", *digest, got)));
  // Written only after the match, so a failed check leaves nothing in the cache.
  if (auto written = write_replacing(path, *bytes); !written)
    return error::fail(std::move(written.error()));
  return std::move(*bytes);
}

}  // namespace quarnel::forge
