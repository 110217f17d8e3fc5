/*
 * Sorts candidates newest first and walks that order once, returning the indices that exceed a
 * file count or a running byte budget. It deletes nothing itself; the caller acts on the indices.
 */
#include "instances/log_retention.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <numeric>


namespace quarnel::instances {

std::vector<std::size_t> retention_victims(std::span<const RetentionCandidate> candidates,
                                           std::size_t max_files, std::uint64_t max_total_bytes) {
  std::vector<std::size_t> order(candidates.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return candidates[a].modified_unix_ms > candidates[b].modified_unix_ms;
  });

  std::vector<std::size_t> victims;
  std::uint64_t total = 0;
  bool over = false;
  for (std::size_t j = 0; j < order.size(); ++j) {
    const std::size_t at = order[j];
    if (j >= max_files) {
      victims.push_back(at);
      continue;
    }
    const std::uint64_t size = candidates[at].size_bytes;
    // Clamps at the maximum, since a wrapped sum would look small and spare files past the budget.
    total = size > std::numeric_limits<std::uint64_t>::max() - total
                ? std::numeric_limits<std::uint64_t>::max()
                : total + size;
    // The newest escapes the budget but its size already counts: with sizes 500 and 1 and budget
    // 100, the second goes at 501.
    if (j == 0) continue;
    if (total > max_total_bytes) over = true;
    if (over) victims.push_back(at);
  }
  return victims;
}

double mtime_unix_ms(const struct stat& st) {
  const double ms = static_cast<double>(st.st_mtim.tv_sec) * 1000.0 +
                    static_cast<double>(st.st_mtim.tv_nsec / 1'000'000);
  return ms < 0 ? 0 : ms;
}

}  // namespace quarnel::instances
