// The release feed as the update check reads and judges it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update/check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarnel::update;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto release = parse_release_feed(text);
  if (!release) return 0;
  (void)build_update_info(*release, "0.28.0", "-linux-x86_64.tar.gz");
  (void)parse_release_version(release->tag_name);
  return 0;
}
