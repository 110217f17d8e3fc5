#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

// The small files a server's process leaves in its runtime folder for calls made after the
// program has restarted. The pid file itself is process::write_pid_file's.
namespace quarnel::servers::records {

// "last-exit": the last exit code in signed decimal, no line ending; -1 when Quarnel killed it.
std::optional<std::int32_t> read_last_exit(const std::filesystem::path& runtime);
std::error_code write_last_exit(const std::filesystem::path& runtime, std::int32_t code);
void clear_last_exit(const std::filesystem::path& runtime);

// Decimal digits with one optional leading sign ("-" only when `allow_minus`), surrounding white
// space trimmed; none for anything else or a value out of the 32-bit range.
std::optional<std::int64_t> parse_decimal(std::string_view text, bool allow_minus);

}  // namespace quarnel::servers::records
