// A self-completing pack's missing_mods_checker.json, as the pack wrote it. Reading it must not
// crash and must never list a folder outside the game folder.
#include <cstddef>
#include <cstdint>
#include <fstream>

#include "mods/compat/pack_completion_status.hpp"
#include "scratch.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto inst = quarnel::fuzz::scratch_dir() / "inst";
  const auto config = inst / ".minecraft" / "config";
  std::filesystem::create_directories(config);
  std::filesystem::create_directories(inst / ".minecraft" / "mods");
  std::ofstream(config / "missing_mods_checker.json", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  (void)quarnel::mods::pack_completion_status(inst);
  return 0;
}
