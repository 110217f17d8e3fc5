#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "error/error.hpp"
#include "ipc/codec.hpp"

// Asks the release server whether a newer launcher exists and picks the files an in-app install
// needs. Reads and writes nothing on disk and keeps nothing between calls.
namespace quarnel::update {

struct GhAsset {
  std::string name;
  std::string browser_download_url;
  std::uint64_t size = 0;
};

// The release feed: the latest release's tag, page and files in the server's order.
struct GhRelease {
  std::string tag_name;
  std::string html_url;
  std::vector<GhAsset> assets;
};

// Strict: every member required, a key given twice refused, sizes non-negative integers, one
// value with only white space after it. The failure is the reader's message.
tl::expected<GhRelease, std::string> parse_release_feed(std::string_view text);

struct ReleaseAsset {
  std::string name;
  std::string url;
  double size = 0;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::commands::update", "ReleaseAsset",
                                         " One downloadable file of a release."};
  static constexpr auto kFields = std::tuple(
      ipc::field("name", &ReleaseAsset::name).doc(" The file name."),
      ipc::field("url", &ReleaseAsset::url).doc(" The address the file is downloaded from."),
      ipc::field("size", &ReleaseAsset::size)
          .doc(" The size in bytes, as a number (exact up to 2^53)."));
};

struct UpdateInfo {
  std::string current;
  std::string latest;
  bool available = false;
  std::string release_url;
  std::optional<ReleaseAsset> installer;
  std::optional<ReleaseAsset> sha256sums;
  std::optional<ReleaseAsset> cosign_bundle;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::commands::update", "UpdateInfo",
                                         " The answer of an update check."};
  static constexpr auto kFields = std::tuple(
      ipc::field("current", &UpdateInfo::current).doc(" The running version."),
      ipc::field("latest", &UpdateInfo::latest)
          .doc(" The feed's tag with one leading lower-case v removed."),
      ipc::field("available", &UpdateInfo::available)
          .doc(" True when `latest` is a newer release version than `current`."),
      ipc::field("release_url", &UpdateInfo::release_url).doc(" The release's web page."),
      ipc::field("installer", &UpdateInfo::installer)
          .doc(" The archive an in-app install downloads; null unless `available`."),
      ipc::field("sha256sums", &UpdateInfo::sha256sums)
          .doc(" The release's SHA256SUMS list; null unless `available`."),
      ipc::field("cosign_bundle", &UpdateInfo::cosign_bundle)
          .doc(" The Sigstore bundle of the installer; null unless `available`."));
};

struct ReleaseVersion {
  std::uint32_t major = 0, minor = 0, patch = 0;
  auto operator<=>(const ReleaseVersion&) const = default;
};

// "major.minor.patch", each decimal with an optional single "+", fitting in 32 bits.
std::optional<ReleaseVersion> parse_release_version(std::string_view text);
bool is_newer_release(const ReleaseVersion& a, const ReleaseVersion& b);

// The installer asset's name ends in "-<os>-<arch>.tar.gz" on Linux; `installer_suffix` is that
// ending (another platform's, such as "-setup.exe", goes through the same rules).
std::string installer_suffix(std::string_view os, std::string_view arch);
Result<UpdateInfo> build_update_info(const GhRelease& release, std::string_view running,
                                     std::string_view installer_suffix);

// "https://<host>/rorodozu/latest.json"; the host is the build's release host.
std::string feed_url(std::string_view host);

// The feed of `host` read and judged for `running`. An empty host: UpdateCheckFailed "no release
// host is configured in this build", without a request.
Result<UpdateInfo> check_for_update(std::string_view running, std::string_view host,
                                    std::string_view installer_suffix);
// The same with this build's host, version, system and architecture.
Result<UpdateInfo> check_for_update(std::string_view running);

// The build's release host. Builds with the test seams (never a package) take
// QUARNEL_TEST_RELEASE_HOST instead when it is set, so a whole-program test can give an
// installed copy a host without configuring one into the build.
std::string release_host();

}  // namespace quarnel::update
