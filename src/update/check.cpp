/*
 * Fetches the release feed over HTTPS, parses it strictly, and decides whether the release is
 * newer than the running version. check_for_update drives the steps: feed_url, the request, the
 * status test, parse_release_feed, then build_update_info, which compares versions and selects
 * three assets. Failures of the request, the status or the parsing come back as network errors,
 * while a newer release with unusable assets gives UpdateCheckFailed. No state is shared between
 * the steps; each passes its result on.
 */
#include "update/check.hpp"

#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "network/errors.hpp"
#include "network/request.hpp"
#include "quarnel/build_config.hpp"
#include "util/record_reader.hpp"

namespace quarnel::update {

namespace {

using util::Json;

constexpr std::string_view kLabel = "update";

using FeedReader = util::RecordWalker;

// Each false return must leave an error in the reader, because parse_release_feed dereferences it
// without a check. Members that are not asked for are ignored, and out may be partly filled on
// failure.
bool read_release(FeedReader& r, const Json& root, GhRelease& out) {
  const Json* o = r.object(root, "GhRelease");
  if (!o || !r.text(*o, "tag_name", "GhRelease", out.tag_name) ||
      !r.text(*o, "html_url", "GhRelease", out.html_url)) {
    return false;
  }
  const Json* assets = r.member(*o, "assets", "GhRelease");
  if (!assets) return false;
  if (!assets->is_array()) {
    // The reader only finds the member here, so the type mismatch has to be recorded by hand
    // before returning false.
    r.fail("invalid type: expected a sequence of GhAsset", *assets, false);
    return false;
  }
  for (const Json& node : *assets) {
    GhAsset asset;
    const Json* a = r.object(node, "GhAsset");
    if (!a || !r.text(*a, "name", "GhAsset", asset.name) ||
        !r.text(*a, "browser_download_url", "GhAsset", asset.browser_download_url) ||
        !r.count(*a, "size", "GhAsset", asset.size)) {
      return false;
    }
    out.assets.push_back(std::move(asset));
  }
  return true;
}

std::optional<std::uint32_t> version_number(std::string_view part) {
  // Only one sign is removed: "+1" reads as 1, "++2" fails on the second plus, and a lone "+"
  // becomes empty and is refused.
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing after each digit also protects the 64-bit sum: value is at most 2^32-1 before the
    // next step, so ten times it plus 9 still fits. Leading zeros do no harm, so "007" gives 7.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

ReleaseAsset as_release_asset(const GhAsset& asset) {
  return ReleaseAsset{.name = asset.name,
                      .url = asset.browser_download_url,
                      .size = static_cast<double>(asset.size)};
}

// The result points into release.assets, so it is valid only while the release lives unchanged.
// With several matches the feed's order decides.
const GhAsset* first_asset(const GhRelease& release, auto&& matches) {
  for (const auto& asset : release.assets) {
    if (matches(asset.name)) return &asset;
  }
  return nullptr;
}

Error check_failed(std::string details) {
  return error::variants::UpdateCheckFailed{.details = std::move(details)};
}

}  // namespace

tl::expected<GhRelease, std::string> parse_release_feed(std::string_view text) {
  auto doc = util::parse_record_text(text);
  if (!doc) return tl::unexpected(std::move(doc.error()));
  FeedReader reader(*doc);
  GhRelease release;
  if (!read_release(reader, doc->root(), release)) return tl::unexpected(*reader.error());
  return release;
}

std::optional<ReleaseVersion> parse_release_version(std::string_view text) {
  std::uint32_t parts[3] = {};
  for (int i = 0; i < 3; ++i) {
    const auto dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    const auto number = version_number(text.substr(0, dot));
    if (!number) return std::nullopt;
    parts[i] = *number;
    text = i < 2 ? text.substr(dot + 1) : std::string_view{};
  }
  return ReleaseVersion{parts[0], parts[1], parts[2]};
}

// The defaulted comparison goes by major, then minor, then patch as numbers, so 0.28.10 is newer
// than 0.28.9.
bool is_newer_release(const ReleaseVersion& a, const ReleaseVersion& b) { return a > b; }

std::string installer_suffix(std::string_view os, std::string_view arch) {
  if (os == "windows") return "-setup.exe";
  return fmt::format("-{}-{}.tar.gz", os, arch);
}

Result<UpdateInfo> build_update_info(const GhRelease& release, std::string_view running,
                                     std::string_view suffix) {
  UpdateInfo info{.current = std::string(running),
                  .latest = release.tag_name,
                  .available = false,
                  .release_url = release.html_url,
                  .installer = std::nullopt,
                  .sha256sums = std::nullopt,
                  .cosign_bundle = std::nullopt};
  // Removes a single lower-case v. "vv0.29.0" becomes "v0.29.0", which does not parse and so
  // counts as not newer.
  if (info.latest.starts_with('v')) info.latest.erase(0, 1);
  const auto latest = parse_release_version(info.latest);
  const auto current = parse_release_version(running);
  // An unreadable version on either side gives a successful "not available" answer, not an error.
  info.available = latest && current && is_newer_release(*latest, *current);
  if (!info.available) return info;

  // The suffix must end the name, so the installer's own ".cosign.bundle" file does not match.
  const GhAsset* installer =
      first_asset(release, [&](const std::string& name) { return name.ends_with(suffix); });
  if (!installer) return error::fail(check_failed(fmt::format("release has no *{} asset", suffix)));
  // A leading dot, a path separator or a character Windows bars from file names ends the check
  // with an error; no later matching asset is tried.
  if (installer->name.starts_with('.') ||
      installer->name.find_first_of("/\\:*?\"<>|") != std::string::npos) {
    return error::fail(
        check_failed(fmt::format("unsafe installer asset name: {}", installer->name)));
  }
  const GhAsset* sums =
      first_asset(release, [](const std::string& name) { return name == "SHA256SUMS"; });
  if (!sums) return error::fail(check_failed("release has no SHA256SUMS asset"));
  // The bundle is tied to the chosen installer by its full name, so another installer's bundle is
  // not accepted in its place.
  const std::string bundle_name = installer->name + ".cosign.bundle";
  const GhAsset* bundle =
      first_asset(release, [&](const std::string& name) { return name == bundle_name; });
  if (!bundle) return error::fail(check_failed(fmt::format("release has no {} asset", bundle_name)));

  // Filled only after all three lookups succeed, so a returned UpdateInfo has either all three
  // assets or none.
  info.installer = as_release_asset(*installer);
  info.sha256sums = as_release_asset(*sums);
  info.cosign_bundle = as_release_asset(*bundle);
  return info;
}

std::string feed_url(std::string_view host) {
  return fmt::format("https://{}/rorodozu/latest.json", host);
}

Result<UpdateInfo> check_for_update(std::string_view running, std::string_view host,
                                    std::string_view suffix) {
  if (host.empty()) return error::fail(error::variants::UpdateHostUnset{});
  const std::string url = feed_url(host);
  auto response = network::network_get(url, {}, kLabel);
  if (!response) return error::fail(std::move(response.error()));
  if (response->status < 200 || response->status > 299) {
    return error::fail(network::http_status_error(url, response->status));
  }
  auto release = parse_release_feed(response->body);
  if (!release) {
    // The "parse: " prefix marks an answer that arrived but could not be read.
    return error::fail(network::bad_response_error(kLabel, url, "parse: " + release.error()));
  }
  return build_update_info(*release, running, suffix);
}

std::string release_host() {
#ifdef QUARNEL_SIGSTORE_TEST_ROOT
  // An empty variable counts as unset and falls through to the build's host.
  if (const char* host = std::getenv("QUARNEL_TEST_RELEASE_HOST"); host && *host) return host;
#endif
  return build::kReleaseHost;
}

Result<UpdateInfo> check_for_update(std::string_view running) {
  // The temporary strings live until the full call returns, so passing them as string_view is
  // valid here.
  return check_for_update(running, release_host(), installer_suffix("linux", build::kArch));
}

}  // namespace quarnel::update
