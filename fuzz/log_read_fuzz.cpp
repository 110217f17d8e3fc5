// The bounded log reader over the same bytes as a plain file and as a ".gz" one (the input
// itself, and the input compressed): decoded, never more than the bound, always UTF-8; an
// answer's JSON string never more than twice the bound.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "logs/files.hpp"
#include "scratch.hpp"
#include "util/record_writer.hpp"
#include "util/utf8.hpp"
#include "worlds/level_dat_test_support.hpp"

namespace {

void write(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string gzip(std::string_view data) { return quarnel::worlds::test::gzip_bytes(data); }

void read_checked(const std::filesystem::path& file) {
  for (const std::uint64_t bound : {std::uint64_t{0}, std::uint64_t{1}}) {
    const auto text = quarnel::logs::read_log_bounded(file, bound);
    if (!text) continue;
    // The bound holds for the decoded text, but for the replacements of a character it broke off.
    if (!quarnel::util::valid_utf8(*text) ||
        text->size() > quarnel::logs::clamp_read_bound(bound) + 9)
      __builtin_trap();
    // An answer, written as a JSON string, takes at most twice the bound.
    const auto answer = quarnel::logs::read_log_answer(file, bound);
    if (!answer || !quarnel::util::valid_utf8(*answer) ||
        quarnel::util::json_string_size(*answer) >
            2 + quarnel::logs::kAnswerPerBoundByte * quarnel::logs::clamp_read_bound(bound))
      __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto& dir = quarnel::fuzz::scratch_dir();
  write(dir / "plain.log", bytes);
  read_checked(dir / "plain.log");
  write(dir / "raw.log.gz", bytes);
  read_checked(dir / "raw.log.gz");
  write(dir / "packed.log.gz", gzip(bytes));
  read_checked(dir / "packed.log.gz");
  return 0;
}
