// The journal line reader, on a journal text and through the file read the History view uses.
// A trim rewrites kept entries through render_line, so a line that reads must render to a line
// that reads as the same entry and renders to the same bytes.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string_view>

#include "instances/journal/journal.hpp"
#include "scratch.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace journal = quarnel::instances::journal;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& entry : journal::parse_journal(text)) {
    const std::string line = journal::render_line(entry);
    auto again = journal::parse_line(line);
    if (!again || !(*again == entry) || journal::render_line(*again) != line) __builtin_trap();
  }

  const auto instance = quarnel::fuzz::scratch_dir() / "instance";
  const auto file = journal::journal_path(instance);
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(text.data(),
                                                                 static_cast<std::streamsize>(size));
  (void)journal::journal_read(instance, journal::kMaxEntries);
  return 0;
}
