#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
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

  enum class Role { HandedOver, Running, Alone };
  // Hands `argv` to the running copy, or becomes the running copy and takes hand-overs from
  // now on. A copy that is still starting holds the folder's lock before it listens, so a start
  // that finds the lock held tries the hand-over again for a few seconds. Alone: neither worked
  // (`problem` says why); this copy runs without taking hand-overs.
  Role start(const std::vector<std::string>& argv, std::string& problem);

  // Every command line handed over goes to `on_second`, on the guard's own thread; those that
  // came before this call first, in order.
  void deliver_to(OnSecond on_second);

  // Becomes the running copy and delivers to `on_second` at once. Fails while another copy
  // holds the folder's lock.
  Result<void> listen(OnSecond on_second);

  const std::filesystem::path& socket_path() const { return socket_; }

 private:
  Result<void> claim();
  void serve();
  void take_one(int fd);

  std::filesystem::path dir_;
  std::filesystem::path socket_;
  std::mutex deliver_mutex_;  // held while a command line is delivered or kept
  OnSecond on_second_;
  std::vector<std::vector<std::string>> kept_;  // handed over before deliver_to()
  bool held_elsewhere_ = false;                 // the last claim met another copy's lock
  int lock_fd_ = -1;                            // held while this copy runs
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace quarnel::app
