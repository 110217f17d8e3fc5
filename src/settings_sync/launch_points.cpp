/*
 * Holds the process-wide pair of launch callbacks and forwards the calls before a launch and after
 * an exit to them. A mutex guards the installed pair, and each call works on its own copy.
 */
#include "settings_sync/launch_points.hpp"

#include <fmt/format.h>

#include <mutex>
#include <utility>

namespace quarnel::settings_sync {

namespace {

std::mutex points_mutex;
LaunchSyncPoints installed;

// Returns a copy so that the callbacks, which may block, run without the lock.
LaunchSyncPoints current() {
  std::lock_guard lock(points_mutex);
  return installed;
}

}  // namespace

LaunchSyncPoints replace_launch_sync_points(LaunchSyncPoints points) {
  std::lock_guard lock(points_mutex);
  return std::exchange(installed, std::move(points));
}

Result<std::optional<LaunchSyncContext>> settings_sync_before_launch(const BeforeLaunchInput& in) {
  const auto points = current();
  // An empty function means no engine is installed: no context and no error.
  if (!points.before_launch) return std::optional<LaunchSyncContext>();
  return points.before_launch(in);
}

std::optional<SyncFailure> sync_after_exit(const LaunchSyncContext& context,
                                           const std::filesystem::path& instance_dir) {
  const auto points = current();
  if (!points.after_exit) return std::nullopt;
  return points.after_exit(context, instance_dir);
}

std::string describe(const SyncFailure& failure) {
  const auto name = [](auto value) { return std::string(util::to_token(value)); };
  // Without a kind and a file the line starts "sync settings, no file: ", then the reason.
  return fmt::format("{}, {} file: {}", failure.kind ? name(*failure.kind) : "sync settings",
                     failure.file ? name(*failure.file) : "no", name(failure.reason));
}

}  // namespace quarnel::settings_sync
