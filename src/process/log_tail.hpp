#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Following a log file that a running game keeps writing (and may rotate).
namespace quarnel::process {

struct LogTail {
  std::filesystem::path path;
  std::string pending;  // the unfinished last line read so far
  // When following began; a file last written before it is a log of an earlier run.
  std::filesystem::file_time_type since;
  std::uint64_t offset = 0;  // how far the file has been read
  bool started = false;      // the file has been written since `since`; never cleared
};

inline constexpr std::uint64_t kTailChunkBytes = 1'048'576;
inline constexpr std::size_t kTailPendingBytes = 65'536;

// The complete lines the file has gained since the previous call, each still ending with its
// line feed; invalid UTF-8 becomes U+FFFD. Nothing when there is nothing new or the file cannot
// be read (logged, except a missing file, which restarts from its beginning). Blocking I/O.
std::vector<std::string> tail_log_file(LogTail& tail);

}  // namespace quarnel::process
