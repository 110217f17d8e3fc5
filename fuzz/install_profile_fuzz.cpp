// The Forge installer's profile: the input is the installer jar's bytes, or (when it is no zip)
// the text of install_profile.json itself, so the profile reader is reached without the
// fuzzer having to build a valid archive around it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "util/json.hpp"
#include "verify/install_profile.hpp"

namespace {

using namespace quarnel;

void read_profile(std::string_view text) {
  auto profile = verify::parse_install_profile_v2(text);
  if (!profile) return;
  (void)verify::client_side_processors(*profile, "/libraries");
  if (auto libraries = profile->libraries; !libraries.empty()) {
    (void)verify::maven_artifact_path(libraries.front().name);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!bytes.starts_with("PK")) {
    read_profile(bytes);
    return 0;
  }
  auto value = verify::read_install_profile(bytes);
  if (value) read_profile(util::dump_compact(*value));
  return 0;
}
