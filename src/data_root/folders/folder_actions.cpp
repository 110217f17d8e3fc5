/*
 * Runs checks of the data folder on a detached thread and waits for the answer no longer than the
 * configured limit, so a drive that hangs does not hold up the waiting caller. run_bounded_probe
 * does this for the public checks: the probe first, then an optional follow-up that yields a byte
 * count. A thread given up on keeps running and keeps its place in g_outstanding until its work
 * returns. The size check uses the probe only as a gate and then walks the tree on the caller's
 * thread.
 */
#include "data_root/folders/folder_actions.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "data_root/log.hpp"
#include "data_root/folders/measure.hpp"

namespace quarnel::data_root {

namespace fs = std::filesystem;

namespace {

// Probes stuck on a dead share, each holding a thread. Past this many a new check is not
// started: the share has not answered the earlier ones either.
constexpr int kMaxStuckProbes = 8;
std::atomic<int> g_outstanding{0};

// Shared by the waiting caller and its thread, through a shared_ptr since either may finish last.
struct Pending {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<Result<std::uint64_t>> result;
};

Error panicked(std::string_view label, std::string_view what) {
  return error::variants::Io{.path = std::string(label),
                             .details = fmt::format("task panicked: {}", what)};
}

std::uint32_t whole_seconds(std::chrono::milliseconds limit) {
  // Rounds up, so 1500 ms reads as 2 s and 200 ms as 1 s, not 0; a negative limit gives 0.
  const auto s = std::chrono::ceil<std::chrono::seconds>(limit).count();
  return s < 0 ? 0 : static_cast<std::uint32_t>(s);
}

}  // namespace

Result<std::uint64_t> run_bounded_probe(const fs::path& folder, std::string_view label,
                                        std::function<Result<std::uint64_t>()> then,
                                        const ProbeConfig& config) {
  const std::uint32_t seconds = whole_seconds(config.limit);
  auto timed_out = [&]() -> Result<std::uint64_t> {
    log_line(fmt::format("data folder: the {} got no answer within {}s ({})", label, seconds,
                         folder.string()));
    return error::fail(error::variants::DataRootUnreachable{
        .path = folder.string(), .problem = FolderProblem{FolderProblem::TimedOut{seconds}}});
  };

  // Taking a place before testing keeps two callers from both getting the last one. With 8 in
  // flight the ninth reads 8, gives its place back and reports a timeout at once.
  if (g_outstanding.fetch_add(1) >= kMaxStuckProbes) {
    g_outstanding.fetch_sub(1);
    return timed_out();
  }
  auto pending = std::make_shared<Pending>();
  try {
    // Everything is captured by value because the thread can outlive this call and the arguments
    // it was given.
    std::thread([pending, folder, probe = config.probe, label = std::string(config.failure_label),
                 then = std::move(then)] {
      // Stays 0 when the probe finds no problem and there is no follow-up.
      Result<std::uint64_t> result = std::uint64_t{0};
      try {
        if (auto problem = probe(folder)) {
          result = error::fail(error::variants::DataRootUnreachable{
              .path = folder.string(), .problem = std::move(*problem)});
        } else if (then) {
          result = then();
        }
      } catch (const std::exception& e) {
        result = error::fail(panicked(label, e.what()));
      } catch (...) {
        result = error::fail(panicked(label, "unknown exception"));
      }
      // Released before the result is published, so a caller holding its answer no longer finds
      // this probe counted.
      g_outstanding.fetch_sub(1);
      std::lock_guard lock(pending->mutex);
      pending->result = std::move(result);
      pending->done.notify_all();
    }).detach();
  } catch (const std::exception& e) {
    // The thread never started, so its own decrement will not run.
    g_outstanding.fetch_sub(1);
    return error::fail(panicked(config.failure_label, e.what()));
  }

  std::unique_lock lock(pending->mutex);
  // The predicate also covers a result stored before the wait began.
  if (!pending->done.wait_for(lock, config.limit, [&] { return pending->result.has_value(); })) {
    lock.unlock();
    return timed_out();
  }
  return std::move(*pending->result);
}

int probes_in_flight() { return g_outstanding.load(); }

Result<std::uint64_t> data_folder_free_bytes(const fs::path& folder, const ProbeConfig& config) {
  return run_bounded_probe(
      folder, "free-space check", [folder] { return volume_free_bytes(folder); }, config);
}

Result<std::uint64_t> data_folder_size_bytes(const fs::path& folder, const ProbeConfig& config) {
  if (auto checked = run_bounded_probe(folder, "size check", nullptr, config); !checked) {
    return checked;
  }
  try {
    auto size = tree_size_estimate(folder);
    if (size) return size;
    // A walk cut short would be a wrong size; the page shows the size as unknown instead.
    const auto* io = size.error().get<error::variants::Io>();
    return error::fail(error::variants::DataRootUnreachable{
        .path = folder.string(),
        .problem = FolderProblem{FolderProblem::Unreadable{io ? io->details : size.error().message()}}});
  } catch (const std::exception& e) {
    return error::fail(panicked("<data_root_size>", e.what()));
  }
}

Result<void> check_data_folder_for_open(const fs::path& folder, const ProbeConfig& config) {
  if (auto checked = run_bounded_probe(folder, "open check", nullptr, config); !checked) {
    return error::fail(std::move(checked.error()));
  }
  return {};
}

}  // namespace quarnel::data_root
