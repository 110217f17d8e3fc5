// installed-datapacks.json as another version, a crash or a hand edit left it: a file that does
// not read is kept aside and never saved over; one that reads lists, saves and reads back alike.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string_view>

#include "datapacks/registry.hpp"
#include "scratch.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace d = quarnel::datapacks;
  namespace fs = std::filesystem;
  const fs::path instance = quarnel::fuzz::scratch_dir() / "instance";
  fs::remove_all(instance);
  fs::create_directories(instance / "quarnel");
  std::ofstream(d::registry_path_at(instance), std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  const d::LoadedRegistry loaded = d::load_registry(instance);
  if (!loaded.record.datapacks.empty()) {
    if (!d::save_registry(instance, loaded.record)) return 0;
    const d::LoadedRegistry again = d::load_registry(instance);
    if (again.record.datapacks != loaded.record.datapacks) __builtin_trap();
  }
  (void)d::list_registry(instance);
  return 0;
}
