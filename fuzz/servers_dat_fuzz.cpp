// servers.dat as the game (or anyone) wrote it: the NBT reader, the listing and the pin over the file. A tree
// that reads must write back to bytes that read again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string_view>

#include "scratch.hpp"
#include "worlds/nbt.hpp"
#include "worlds/servers_dat.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace nbt = quarnel::worlds::nbt;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto root = nbt::read(bytes)) {
    auto written = nbt::write(*root);
    if (written) {
      auto again = nbt::read(*written);
      if (!again || nbt::write(*again) != written) __builtin_trap();
    }
  }
  const auto file = quarnel::fuzz::scratch_dir() / "servers.dat";
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(size));
  (void)quarnel::worlds::read_saved_servers(file);
  (void)quarnel::worlds::pin_featured_server(file, "Quarnel", "play.example.org");
  return 0;
}
