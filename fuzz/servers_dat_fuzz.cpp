// servers.dat as the game (or anyone) wrote it: the NBT reader, the listing, the sync readers, an add and a
// remove, and the pin over the file. A tree that reads must write back to bytes that read again to the same
// bytes, and a removal must take exactly the entry it checked.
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
  (void)quarnel::worlds::parse_servers_dat(bytes);
  if (auto root = nbt::read(bytes)) {
    const auto before = quarnel::worlds::saved_servers_of(*root);
    if (quarnel::worlds::append_saved_server(*root, "Added", "added.example")) {
      const auto added = quarnel::worlds::saved_servers_of(*root);
      if (added.size() != before.size() + 1 || added.back().address != "added.example") __builtin_trap();
      const auto& items = std::get<nbt::List>(std::get<nbt::Compound>(root->tag.value).find("servers")->value).items;
      const auto last = static_cast<std::uint32_t>(items.size() - 1);
      if (!quarnel::worlds::remove_saved_server_at(*root, last, "added.example")) __builtin_trap();
      if (quarnel::worlds::saved_servers_of(*root) != before) __builtin_trap();
      (void)quarnel::worlds::encode_servers_dat(*root);
    }
  }
  const auto file = quarnel::fuzz::scratch_dir() / "servers.dat";
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(size));
  (void)quarnel::worlds::read_saved_servers(file);
  (void)quarnel::worlds::pin_featured_server(file, "Quarnel", "play.example.org");
  return 0;
}
