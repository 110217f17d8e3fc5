#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

// Work on many independent items (files to copy, folders to count) spread over a few threads.
namespace quarnel::util {

// At most `cap` threads, never more than the machine has, at least one.
inline unsigned worker_count(unsigned cap) {
  const unsigned hw = std::thread::hardware_concurrency();
  return std::max(1u, std::min(cap, hw == 0 ? 1u : hw));
}

// Calls `fn(i)` for every i in [0, count) on up to `workers` threads, the caller's among them.
// Once `fn` answers false no further index is handed out (those already running finish). An
// exception thrown by `fn` stops the work the same way and is rethrown here.
template <class Fn>
void parallel_for(std::size_t count, unsigned workers, Fn&& fn) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::exception_ptr thrown;
  std::mutex thrown_mutex;
  auto run = [&] {
    while (!stop.load(std::memory_order_relaxed)) {
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) return;
      try {
        if (!fn(i)) stop = true;
      } catch (...) {
        std::lock_guard lock(thrown_mutex);
        if (!thrown) thrown = std::current_exception();
        stop = true;
      }
    }
  };
  const std::size_t extra = std::min<std::size_t>(count, std::max(1u, workers)) - (count > 0 ? 1 : 0);
  std::vector<std::jthread> threads;
  threads.reserve(extra);
  for (std::size_t t = 0; t < extra; ++t) threads.emplace_back(run);
  run();
  threads.clear();  // joins
  if (thrown) std::rethrow_exception(thrown);
}

}  // namespace quarnel::util
