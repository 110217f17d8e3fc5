#include "platform/background_removal.hpp"

#include <fmt/format.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <system_error>
#include <thread>

#include "diag/diag.hpp"

namespace quarnel::platform {

namespace {

struct BackgroundRemovals {
  std::mutex mutex;
  std::condition_variable idle;
  std::size_t running = 0;
};

// Never destroyed: a deletion may still run while the program exits.
BackgroundRemovals& removals() {
  static auto* r = new BackgroundRemovals;
  return *r;
}

}  // namespace

void remove_in_background(std::filesystem::path folder, std::string what) {
  {
    std::lock_guard lock(removals().mutex);
    ++removals().running;
  }
  std::thread([folder = std::move(folder), what = std::move(what)] {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (ec) diag::write(fmt::format("{}: could not remove {}: {}", what, folder.string(), ec.message()));
    std::lock_guard lock(removals().mutex);
    if (--removals().running == 0) removals().idle.notify_all();
  }).detach();
}

void wait_for_background_removals() {
  std::unique_lock lock(removals().mutex);
  removals().idle.wait(lock, [] { return removals().running == 0; });
}

}  // namespace quarnel::platform
