// The catalogues' answers to a server's hash lookups: Modrinth's version map by SHA-1 (four fields
// per build) and CurseForge's fingerprint matches. Every answer either reads or fails, under any
// status, and never throws.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "mods/catalogues/catalogue_http.hpp"
#include "servers/install/enrich.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarnel;
  if (size < 2) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 2, size - 2);
  if (data[0] % 2 == 0) {
    auto versions = mods::read_answer<std::map<std::string, servers::enrich::VersionLite>>(body);
    (void)versions;
  } else {
    // 2xx mostly, sometimes a refusal or another status; never 401/403, which clear the stored key.
    static constexpr std::uint16_t kStatus[] = {200, 204, 299, 404, 500, 302};
    const auto status = kStatus[data[1] % 6];
    auto files = servers::enrich::read_cf_fingerprint_matches(status, body, "https://api.curseforge.com/v1/fingerprints");
    if (files && (status < 200 || status > 299)) __builtin_trap();
  }
  return 0;
}
