/*
 * Keeps a server's last exit code as decimal text in a small file in its runtime folder. Writing
 * replaces the file, clearing removes it, and reading gives none for a missing or unusable one, so
 * a caller needs no separate existence check.
 */
#include "servers/records/runtime_files.hpp"

#include <charconv>
#include <limits>
#include <string>

#include "util/file_read.hpp"
#include "util/record_reader.hpp"
#include "util/record_writer.hpp"
#include "util/utf8.hpp"

namespace quarnel::servers::records {

std::optional<std::int64_t> parse_decimal(std::string_view text, bool allow_minus) {
  text = util::trim_white_space(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || (allow_minus && text.front() == '-'))) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Eleven digits fit easily in 64 bits, so the sum below cannot overflow. Leading zeros count
  // towards the length.
  if (text.empty() || text.size() > 11) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (negative) value = -value;
  // The accepted range joins signed and unsigned 32-bit values: -2147483648 to 4294967295.
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::uint32_t>::max()) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::int32_t> read_last_exit(const std::filesystem::path& runtime) {
  // A sign, eleven digits and a line end at most; anything longer is not ours.
  constexpr std::uint64_t kLastExitCap = 16;
  std::string text;
  if (util::read_file_bytes(runtime / "last-exit", text, kLastExitCap)) return std::nullopt;
  const auto value = parse_decimal(text, true);
  // parse_decimal also lets through values up to 4294967295, so the upper bound is tested again
  // before the cast. The lower one already holds.
  if (!value || *value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(*value);
}

std::error_code write_last_exit(const std::filesystem::path& runtime, std::int32_t code) {
  std::error_code ec;
  std::filesystem::create_directories(runtime, ec);
  return util::replace_file(runtime / "last-exit", std::to_string(code));
}

// A file that is already absent is fine; read_last_exit then returns none.
void clear_last_exit(const std::filesystem::path& runtime) {
  std::error_code ec;
  std::filesystem::remove(runtime / "last-exit", ec);
}

}  // namespace quarnel::servers::records
