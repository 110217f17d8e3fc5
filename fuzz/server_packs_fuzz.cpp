// A pack's "modrinth.index.json" or "manifest.json" given as a server import. Every file the
// Modrinth reader selects stays inside runtime/ and comes from the one CDN host.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "network/url.hpp"
#include "scratch.hpp"
#include "servers/import/import_packs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarnel::servers;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto pack = parse_modrinth_server_pack(text)) {
    for (const auto& file : pack->files) {
      if (!plain_pack_path(file.path)) __builtin_trap();
      const std::filesystem::path joined = std::filesystem::path("/runtime") / file.path;
      const auto rel = joined.lexically_normal().lexically_relative("/runtime");
      if (rel.empty() || *rel.begin() == "..") __builtin_trap();
      auto url = quarnel::network::read_url(file.url);
      if (!url || url->host != kModrinthCdnHost) __builtin_trap();
    }
  }
  const std::filesystem::path empty = quarnel::fuzz::scratch_dir() / "empty";
  (void)parse_curseforge_server_pack(text, empty);
  (void)parse_cf_loader_id(text);
  return 0;
}
