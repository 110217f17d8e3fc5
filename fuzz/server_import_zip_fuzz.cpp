// A server archive the user picked for an import: prescanned, and when accepted unpacked under
// the import's caps and searched for the server root. Whatever the bytes, nothing leaves the
// staging folder, nothing comes out as a link, and the root found lies inside it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "scratch.hpp"
#include "servers/import/import.hpp"
#include "worlds/world_zip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  using namespace quarnel::servers;
  const fs::path root = quarnel::fuzz::scratch_dir() / std::to_string(::getpid());
  const fs::path archive = root / "in.zip";
  const fs::path content = root / "content";
  fs::remove_all(root);
  fs::create_directories(content);
  std::ofstream(archive, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!prescan_import_archive(archive)) return 0;
  if (!quarnel::worlds::extract_zip_checked(archive, content, 1 << 20, 4 << 20)) return 0;
  for (auto it = fs::recursive_directory_iterator(content); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_symlink()) __builtin_trap();
  if (auto found = find_server_root(content)) {
    const auto rel = found->lexically_relative(content);
    if (rel.empty() || *rel.begin() == "..") __builtin_trap();
  }
  for (const auto& entry : fs::directory_iterator(root)) {
    const auto name = entry.path().filename();
    if (name != "in.zip" && name != "content") __builtin_trap();  // something escaped
  }
  return 0;
}
