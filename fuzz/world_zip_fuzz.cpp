// A ZIP file picked by the user or left damaged on disk, unpacked the way restores and imports
// unpack it and prescanned the way a server import checks it. Whatever the bytes, everything that
// comes out must stay inside the destination as plain files and folders, within the caps.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "scratch.hpp"
#include "worlds/world_zip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  namespace w = quarnel::worlds;
  constexpr std::uint64_t kEntryCap = 1 << 20;
  constexpr std::uint64_t kTotalCap = 4 << 20;
  const fs::path root = quarnel::fuzz::scratch_dir() / std::to_string(::getpid());
  const fs::path archive = root / "in.zip";
  const fs::path out = root / "out";
  fs::remove_all(root);
  fs::create_directories(out);
  std::ofstream(archive, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  (void)w::prescan_server_archive(archive, kEntryCap, kTotalCap);
  (void)w::extract_zip_checked(archive, out, kEntryCap, kTotalCap);
  std::uint64_t total = 0;
  for (auto it = fs::recursive_directory_iterator(out); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_symlink()) __builtin_trap();
    if (it->is_regular_file()) {
      if (it->file_size() > kEntryCap) __builtin_trap();
      total += it->file_size();
    }
  }
  if (total > kTotalCap) __builtin_trap();
  for (const auto& entry : fs::directory_iterator(root)) {
    const auto name = entry.path().filename();
    if (name != "in.zip" && name != "out") __builtin_trap();  // something escaped
  }
  return 0;
}
