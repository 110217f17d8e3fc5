/*
 * Reads what a log file has gained since the last call and cuts it into whole lines. LogTail
 * carries the state between calls: the offset counts bytes taken from the file, and pending holds
 * the raw bytes after the last line feed. Each call stats the file, handles a missing or shrunken
 * one, then reads one chunk at most.
 */
#include "process/log_tail.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "diag/diag.hpp"
#include "process/child.hpp"

namespace quarnel::process {
namespace {

void read_failed(const LogTail& tail, int err) {
  diag::write(
      fmt::format("logs::tail: cannot read {}: {}", tail.path.string(), std::strerror(err)));
}

}  // namespace

std::vector<std::string> tail_log_file(LogTail& tail) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(tail.path, ec);
  // Skipped after a failed size query, because a successful call would clear ec and hide that
  // error.
  const auto written =
      ec ? std::filesystem::file_time_type{} : std::filesystem::last_write_time(tail.path, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) {
      tail.offset = 0;
      tail.pending.clear();
    } else {
      diag::write(fmt::format("logs::tail: cannot stat {}: {}", tail.path.string(), ec.message()));
    }
    return {};
  }
  if (!tail.started) {
    if (written < tail.since) return {};
    tail.started = true;
  }
  if (size < tail.offset) {  // truncated or replaced
    tail.offset = 0;
    tail.pending.clear();
  }
  if (size == tail.offset) return {};

  const int fd = ::open(tail.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    read_failed(tail, errno);
    return {};
  }
  // A larger backlog is spread over several calls: 3,000,096 new bytes take three, the last one
  // reading 902,944.
  std::string chunk(std::min<std::uint64_t>(size - tail.offset, kTailChunkBytes), '\0');
  std::size_t got = 0;
  int err = 0;
  while (got < chunk.size()) {
    const ssize_t n =
        ::pread(fd, chunk.data() + got, chunk.size() - got, static_cast<off_t>(tail.offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (err != 0) {
    read_failed(tail, err);
    // The offset has not moved yet, so the next call reads the same bytes again.
    return {};
  }
  chunk.resize(got);
  tail.offset += got;
  tail.pending += chunk;

  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t lf; (lf = tail.pending.find('\n', start)) != std::string::npos; start = lf + 1) {
    // Only whole lines are converted, so a UTF-8 character split between two chunks is joined
    // before it is checked.
    lines.push_back(lossy_utf8(std::string_view(tail.pending).substr(start, lf + 1 - start)));
  }
  tail.pending.erase(0, start);
  // The start of an over-long line is lost; its rest comes out as a line of its own.
  if (tail.pending.size() > kTailPendingBytes) tail.pending.clear();
  return lines;
}

}  // namespace quarnel::process
