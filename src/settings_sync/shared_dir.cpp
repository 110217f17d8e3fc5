#include "settings_sync/shared_dir.hpp"

#include <condition_variable>
#include <mutex>
#include <set>

namespace quarnel::settings_sync {

namespace {

// Never destroyed: a sync point may still run on a detached thread while the process exits.
struct Registry {
  std::mutex mutex;
  std::condition_variable released;
  std::set<std::filesystem::path> held;
};

Registry& registry() {
  static auto& r = *new Registry;
  return r;
}

}  // namespace

SharedSyncDir::SharedSyncDir(std::filesystem::path folder) : path_(std::move(folder)) {
  auto& r = registry();
  std::unique_lock lock(r.mutex);
  r.released.wait(lock, [&] { return !r.held.contains(path_); });
  r.held.insert(path_);
}

SharedSyncDir::~SharedSyncDir() {
  auto& r = registry();
  {
    std::lock_guard lock(r.mutex);
    r.held.erase(path_);
  }
  r.released.notify_all();
}

SharedSyncDir shared_sync_dir(const std::filesystem::path& data_root) {
  return SharedSyncDir(data_root / "shared" / "settings");
}

}  // namespace quarnel::settings_sync
