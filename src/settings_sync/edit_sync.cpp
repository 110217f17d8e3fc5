/*
 * Keeps one process-wide hook behind a mutex; with none installed, a sync succeeds without work.
 */
#include "settings_sync/edit_sync.hpp"

#include <mutex>
#include <utility>

namespace quarnel::settings_sync {

namespace {

std::mutex hook_mutex;
EditSyncHook installed_hook;

}  // namespace

EditSyncHook replace_edit_sync_hook(EditSyncHook hook) {
  std::lock_guard lock(hook_mutex);
  return std::exchange(installed_hook, std::move(hook));
}

Result<void> sync_kind_if_shared(const EditSyncInput& in, Kind kind) {
  EditSyncHook hook;
  {
    // Copied out so the hook runs unlocked and may itself replace the hook.
    std::lock_guard lock(hook_mutex);
    hook = installed_hook;
  }
  if (!hook) return {};
  return hook(in, kind);
}

}  // namespace quarnel::settings_sync
