#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <system_error>
#include <thread>

// For tests of readers of files from outside: how much memory a call takes at its peak, a FIFO
// that no one writes to, and large files that cost no disk.
namespace quarnel::testing {

// The growth of this process's resident memory at its peak, from the moment the meter is made:
// the kernel's high-water mark is reset then (Linux 4.0 and later).
class PeakMemory {
 public:
  PeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
    start_ = status_kib("VmRSS:");
  }
  // In MiB, rounded down.
  std::uint64_t growth_mib() const {
    const std::uint64_t peak = status_kib("VmHWM:");
    return peak > start_ ? (peak - start_) / 1024 : 0;
  }

 private:
  static std::uint64_t status_kib(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
      if (line.starts_with(key)) return std::stoull(line.substr(key.size()));
    return 0;
  }
  std::uint64_t start_ = 0;
};

inline void make_fifo(const std::filesystem::path& path) {
  if (::mkfifo(path.c_str(), 0600) != 0) throw std::system_error(errno, std::generic_category(), "mkfifo");
}

// A file of `size` bytes that holds `head` and then a hole: big to every reader, nothing on disk.
inline void make_sparse_file(const std::filesystem::path& path, std::uint64_t size, const std::string& head = {}) {
  std::filesystem::create_directories(path.parent_path());
  { std::ofstream(path, std::ios::binary) << head; }
  std::filesystem::resize_file(path, size);
}

// `levels` folders "d" each inside the last under `top`, then a file "f.txt" at the bottom, made by
// relative steps: no path reaches past about 2,000 of them.
inline void make_deep_chain(const std::filesystem::path& top, std::size_t levels) {
  const auto fail = [](const char* what) { throw std::system_error(errno, std::generic_category(), what); };
  std::filesystem::create_directories(top);
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail("open");
  for (std::size_t i = 0; i < levels; ++i) {
    if (::mkdirat(fd, "d", 0755) != 0) fail("mkdirat");
    const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    if (next < 0) fail("openat");
    fd = next;
  }
  const int file = ::openat(fd, "f.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ::close(fd);
  if (file < 0) fail("openat");
  ::close(file);
}

// Runs `call` on its own thread; true when it returned within `limit`. A call still waiting on
// `fifo` is then let go by opening the FIFO's writing end, so the test ends either way.
inline bool returns_without_writer(const std::filesystem::path& fifo, const std::function<void()>& call,
                                   std::chrono::seconds limit = std::chrono::seconds(20)) {
  std::packaged_task<void()> task(call);
  auto done = task.get_future();
  std::thread runner(std::move(task));
  const bool returned = done.wait_for(limit) == std::future_status::ready;
  while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
  runner.join();
  return returned;
}

}  // namespace quarnel::testing
