// A release archive unpacked into a scratch folder: whatever it holds, nothing lands beside it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "update/prefix.hpp"

// Unpacks each input to one fixed path, then lists that path's parent and aborts on any other
// name; the unpacker's result is ignored, so a refused archive gets the same check.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  static const fs::path scratch = [] {
    std::string pattern = (fs::temp_directory_path() / "quarnel-fuzz-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern then holds the real folder name.
    if (!::mkdtemp(pattern.data())) std::abort();
    return fs::path(pattern);
  }();
  const fs::path target = scratch / "unpacked";
  (void)quarnel::update::unpack_release_archive(
      std::string_view(reinterpret_cast<const char*>(data), size), target);
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(scratch)) {
    if (entry.path() != target) std::abort();
    ++entries;
  }
  if (entries > 1) std::abort();
  std::error_code ignored;
  // The next input reuses this path, so leftovers would mix into its run.
  fs::remove_all(target, ignored);
  return 0;
}
