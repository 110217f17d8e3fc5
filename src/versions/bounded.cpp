/*
 * Runs a job for indexes 0 to count - 1 on threads that draw from one shared counter, and reports
 * the first error recorded once all of them have joined.
 */
#include "versions/bounded.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quarnel::versions {

Result<void> run_bounded(std::size_t count, std::size_t limit,
                         const std::function<Result<void>(std::size_t)>& job) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;
  std::optional<Error> first;
  auto worker = [&] {
    while (!failed.load()) {
      const std::size_t i = next.fetch_add(1);
      if (i >= count) return;
      auto r = job(i);
      if (!r) {
        std::lock_guard lock(mutex);
        if (!first) first = std::move(r.error());
        failed = true;
      }
    }
  };
  // A limit of 0 still gives one worker; count 0 gives none and succeeds; 3 jobs under limit 8
  // start 3 threads.
  const std::size_t workers = std::min(count, std::max<std::size_t>(limit, 1));
  std::vector<std::thread> threads;
  threads.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) threads.emplace_back(worker);
  for (auto& t : threads) t.join();
  if (first) return error::fail(std::move(*first));
  return {};
}

}  // namespace quarnel::versions
