#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "error/error.hpp"

// One running copy per user: a second start hands its command line to the first over a Unix
// socket in a private runtime folder, then ends.
namespace quarnel::app {

// $XDG_RUNTIME_DIR/com.quarnel.app, else a per-user folder under /tmp.
std::filesystem::path instance_socket_dir();

class InstanceGuard {
 public:
  using OnSecond = std::function<void(std::vector<std::string> argv)>;

  explicit InstanceGuard(std::filesystem::path dir);
  ~InstanceGuard();
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  // Hands `argv` (program path first) to a running copy of this user; true once it has
  // taken it.
  bool forward(const std::vector<std::string>& argv);

  // Becomes the running copy: every command line a later start forwards goes to `on_second`,
  // on the guard's own thread. Fails while another copy holds the folder's lock.
  Result<void> listen(OnSecond on_second);

  const std::filesystem::path& socket_path() const { return socket_; }

 private:
  void serve();
  void take_one(int fd);

  std::filesystem::path dir_;
  std::filesystem::path socket_;
  OnSecond on_second_;
  int lock_fd_ = -1;  // held while this copy runs
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace quarnel::app
