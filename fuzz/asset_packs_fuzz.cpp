// Pack archives a user picked or dropped into a pack folder, and installed-assets.json as a
// modpack, a crash or a hand edit left it. A registry that reads writes back to the same rows.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string_view>
#include <vector>

#include "ipc/record.hpp"
#include "mods/assets/folder.hpp"
#include "scratch.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarnel;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)mods::assets::zip_pack_kind(bytes);
  (void)mods::assets::check_resource_pack_zip(bytes, true);
  (void)mods::assets::check_resource_pack_zip(bytes, false);
  const auto file = fuzz::scratch_dir() / "pack.zip";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  (void)mods::assets::archive_is_pack(file, mods::ContentKind::ResourcePack);
  (void)mods::assets::archive_is_pack(file, mods::ContentKind::Shader);

  auto rows = ipc::read_record<std::vector<mods::InstalledAsset>>(bytes, "fuzz");
  if (!rows) return 0;
  auto written = ipc::record_file_text(*rows, "fuzz");
  if (!written) return 0;
  auto again = ipc::read_record<std::vector<mods::InstalledAsset>>(*written, "fuzz");
  if (!again || *again != *rows) __builtin_trap();
  return 0;
}
