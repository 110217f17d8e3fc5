// Other launchers' instance files as the import reads them: the bytes become one of their files
// in a scratch instance folder (chosen by the first byte), which is then inspected.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "launcher_import/discover.hpp"
#include "launcher_import/model.hpp"
#include "launcher_import/readers.hpp"

namespace {

using namespace quarnel;
namespace fs = std::filesystem;

// The static initialiser runs once, so every input of a process shares one directory. mkdtemp
// overwrites the X's in pattern itself, so the path is built from pattern afterwards.
const fs::path& scratch() {
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "launcher-import-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) __builtin_trap();
    return fs::path(pattern);
  }();
  return dir;
}

// The temporary stream closes at the end of the statement, so the bytes are flushed before the
// folder is inspected.
void put(const fs::path& file, std::string_view bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  (void)launcher_import::ini_value(bytes, "name");
  (void)launcher_import::normalize_jvm_args(std::string(bytes));
  (void)launcher_import::split_library_coordinate(bytes);
  const fs::path folder = scratch() / "i";
  std::error_code ec;
  // The folder is reused, so files from the previous input must go first, or the outcome would
  // depend on input order.
  fs::remove_all(folder, ec);
  put(folder / "options.txt", "");
  // A first byte of 7 leaves 2 and writes minecraftinstance.json; case 0 gives both of its files
  // the same bytes.
  switch (data[0] % 5) {
    case 0:
      put(folder / "instance.cfg", bytes);
      put(folder / "mmc-pack.json", bytes);
      break;
    case 1: put(folder / "instance.json", bytes); break;
    case 2: put(folder / "minecraftinstance.json", bytes); break;
    // This file carries the folder's own name, "i".
    case 3: put(folder / "i.json", bytes); break;
    default: put(folder / "launcher_profiles.json", bytes); fs::create_directories(folder / "versions/1.20.1", ec); break;
  }
  (void)launcher_import::inspect_foreign_folder(folder);
  return 0;
}
