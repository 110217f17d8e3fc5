#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "error/error.hpp"
#include "instances/instance_file.hpp"
#include "settings_sync/sync_failure.hpp"

// The two sync points a game run passes: before its launch and after its exit. Until the
// settings-sync engine fills them, no instance takes part in a sync and both do nothing.
namespace quarnel::settings_sync {

// What the sync point before launch answered for an instance that takes part in a sync; the
// exit watcher hands it back after the game. Its content is the engine's own.
struct LaunchSyncContext {
  std::shared_ptr<const void> state;
};

struct BeforeLaunchInput {
  std::filesystem::path app_dir;
  std::filesystem::path instance_dir;
  std::filesystem::path versions_dir;
  std::string mc_version;
  instances::LoaderKind loader = instances::LoaderKind::Vanilla;
  bool game_closed_confirmed = false;
};

// Blocking, both. Before launch: the context (none when the instance takes part in no sync) or
// the refusal (SettingsSyncGameRunning, SettingsSyncAskGameClosed, SettingsSyncFailed). After
// exit: the failure, if any; the running-game marker is removed either way.
struct LaunchSyncPoints {
  std::function<Result<std::optional<LaunchSyncContext>>(const BeforeLaunchInput&)> before_launch;
  std::function<std::optional<SyncFailure>(const LaunchSyncContext&,
                                           const std::filesystem::path& instance_dir)>
      after_exit;
};

// Installs the engine's points and answers the previous ones (tests put them back).
LaunchSyncPoints replace_launch_sync_points(LaunchSyncPoints points);

Result<std::optional<LaunchSyncContext>> settings_sync_before_launch(const BeforeLaunchInput& in);
std::optional<SyncFailure> sync_after_exit(const LaunchSyncContext& context,
                                           const std::filesystem::path& instance_dir);

// The failure as one line of the launcher log.
std::string describe(const SyncFailure& failure);

}  // namespace quarnel::settings_sync
