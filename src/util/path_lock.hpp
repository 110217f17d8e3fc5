#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>

// Locks for files that writers read, change and write back whole: one mutex per file while
// anyone holds it, so a writer never writes over a change it did not read.
namespace quarnel::util {

// The path as written, only tidied: doubled separators and "." parts go; ".." is not resolved.
std::filesystem::path path_lock_key(const std::filesystem::path& file);

// The file's mutex; every spelling with the same key shares it while one of them is held. Its
// entry goes when the last holder lets go.
std::shared_ptr<std::mutex> path_lock(const std::filesystem::path& file);

// The paths the table holds an entry for.
std::size_t path_lock_entries();

// Held while a file is rewritten; dropping it lets the next writer in.
class PathGuard {
 public:
  explicit PathGuard(std::shared_ptr<std::mutex> mutex) : mutex_(std::move(mutex)), lock_(*mutex_) {}

 private:
  std::shared_ptr<std::mutex> mutex_;
  std::unique_lock<std::mutex> lock_;
};

// Waits for the file's mutex. Not re-entrant: never call it while holding the same file's guard.
inline PathGuard lock_path(const std::filesystem::path& file) { return PathGuard(path_lock(file)); }

}  // namespace quarnel::util
