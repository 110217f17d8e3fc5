// What the services of server cores answer: Paper's build list and catalogue, Purpur's records,
// Fabric's installer list and Quilt's server profile. A build picked or a profile read is one
// that can be downloaded and placed safely.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "servers/creation/core_api.hpp"
#include "servers/creation/quilt.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarnel;
  using namespace quarnel::servers;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto builds = read_fill_builds(text)) {
    if (auto picked = pick_stable_paper_build(*builds)) {
      if (picked->url.empty() || picked->checksum.hex.empty()) __builtin_trap();
    }
  }
  (void)read_fill_project(text);
  (void)read_purpur_project(text);
  (void)read_purpur_version(text);
  (void)read_purpur_build(text);
  if (auto installer = pick_fabric_installer(text)) {
    if (!read_installer_entries(text)) __builtin_trap();
  }
  const auto json = util::Json::parse(text, nullptr, false);
  if (json.is_discarded()) return 0;
  if (auto profile = read_server_profile(json, "1.20.4")) {
    if (profile->libraries.empty()) __builtin_trap();
    for (const auto& library : profile->libraries) {
      if (!usable_library_path(library.path) || library.url.empty()) __builtin_trap();
    }
    const std::string manifest = quilt_launcher_manifest(*profile);
    for (std::size_t start = 0, end; (end = manifest.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
      if (end - start > 72) __builtin_trap();
    }
  }
  return 0;
}
