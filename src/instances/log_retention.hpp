#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct stat;

// The victim rule of the log retention, which the task reports and the server-log pruning reuse
// with their own limits.
namespace quarnel::instances {

// One file as the victim rule sees it.
struct RetentionCandidate {
  double modified_unix_ms = 0;
  std::uint64_t size_bytes = 0;
};

// A file's modification time in whole milliseconds since the epoch, 0 for times before it.
double mtime_unix_ms(const struct stat& st);

// Positions of the candidates to delete, newest first. Newest first by modification time (equal
// times keep their order): the newest stays whatever its size while max_files is at least 1; each
// later one among the first max_files stays while the running size total including it is at most
// max_total_bytes; from the first that goes over, it and every older one go; every candidate past
// max_files goes. With max_files 0 every candidate goes.
std::vector<std::size_t> retention_victims(std::span<const RetentionCandidate> candidates,
                                           std::size_t max_files, std::uint64_t max_total_bytes);

}  // namespace quarnel::instances
