#pragma once

#include <filesystem>

// The shared settings folder of a data root (`shared/settings`) and its process-wide lock: every
// sync point, section read and repair holds it, so none sees a shared copy half replaced.
namespace quarnel::settings_sync {

class SharedSyncDir {
 public:
  explicit SharedSyncDir(std::filesystem::path folder);
  ~SharedSyncDir();
  SharedSyncDir(const SharedSyncDir&) = delete;
  SharedSyncDir& operator=(const SharedSyncDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Blocks while another thread holds the folder of this data root. Not re-entrant.
[[nodiscard]] SharedSyncDir shared_sync_dir(const std::filesystem::path& data_root);

}  // namespace quarnel::settings_sync
