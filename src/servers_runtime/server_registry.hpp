#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "error/error.hpp"

namespace quarnel::servers_runtime {

// A running server's standard input. Each line is written whole under the handle's own lock, so
// two commands never interleave their bytes and a slow write never holds the registry.
class ServerStdin {
 public:
  explicit ServerStdin(int fd) : fd_(fd) {}
  ~ServerStdin();
  ServerStdin(const ServerStdin&) = delete;
  ServerStdin& operator=(const ServerStdin&) = delete;

  // `line` without its trailing white space, then LF. ServerSpawnFailed {"stdin write: ..."}.
  Result<void> write_line(std::string_view line);

 private:
  std::mutex mutex_;
  int fd_;
};

// One subscription to a running server's console lines. It gets every line sent after it
// subscribed; one that falls more than 256 lines behind loses the oldest.
class LineWatcher {
 public:
  struct Closed {};
  struct TimedOut {};
  using Next = std::variant<std::string, Closed, TimedOut>;

  // The next line, or Closed once the server has ended and every buffered line was taken.
  Next next(std::chrono::steady_clock::time_point deadline);
  std::size_t missed() const;

 private:
  friend class ServerRegistry;
  void push(const std::string& line);
  void close();
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> lines_;
  std::size_t missed_ = 0;
  bool closed_ = false;
};

inline constexpr std::size_t kLineWatcherCapacity = 256;

// The local servers this process runs and the ones whose start is under way, with their console
// line watchers and the servers whose datapack update is being applied. Each call takes its lock
// only for its own read or change.
class ServerRegistry {
 public:
  // Held while a start is under way; releases the slot when dropped.
  class StartSlot {
   public:
    StartSlot(StartSlot&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), id_(std::move(other.id_)) {}
    StartSlot(const StartSlot&) = delete;
    StartSlot& operator=(const StartSlot&) = delete;
    StartSlot& operator=(StartSlot&& other) noexcept {
      std::swap(owner_, other.owner_);
      std::swap(id_, other.id_);
      return *this;
    }
    ~StartSlot();
    const std::string& id() const { return id_; }

   private:
    friend class ServerRegistry;
    StartSlot(ServerRegistry* owner, std::string id) : owner_(owner), id_(std::move(id)) {}
    ServerRegistry* owner_;
    std::string id_;
  };

  // None when the server runs or its start is already under way: the running check and the
  // insertion are one step, so two starts never both proceed.
  std::optional<StartSlot> claim_start_slot(std::string_view server_id);

  void add_running(std::string_view server_id, std::uint32_t pid,
                   std::shared_ptr<ServerStdin> stdin_handle = nullptr);
  bool remove_running(std::string_view server_id);
  // Removes the entry only while it still holds this process: an older process's end never
  // removes a newer one.
  bool remove_running_if(std::string_view server_id, std::uint32_t pid);
  // Forgets every running server at once.
  void clear_running();

  bool is_running(std::string_view server_id) const;
  bool is_starting(std::string_view server_id) const;
  std::optional<std::uint32_t> running_pid(std::string_view server_id) const;
  std::shared_ptr<ServerStdin> running_stdin(std::string_view server_id) const;

  // (server id, process id), ordered by id.
  std::vector<std::pair<std::string, std::uint32_t>> running_servers() const;
  std::vector<std::string> starting_servers() const;
  bool any_server_starting() const;

  // A subscription to the server's console lines; one that is closed at once when it does not run.
  std::shared_ptr<LineWatcher> watch_server_log_line(std::string_view server_id);
  // Offers console lines, in order, to the server's watchers, if any.
  void publish_lines(std::string_view server_id, std::span<const std::string> lines);
  void publish_line(std::string_view server_id, const std::string& line) {
    publish_lines(server_id, std::span(&line, 1));
  }
  // Closes every watcher of the server.
  void clear_line_watchers(std::string_view server_id);

  // The servers whose datapack update is being applied; a start refuses them.
  bool begin_datapack_update(std::string_view server_id);
  void end_datapack_update(std::string_view server_id);
  bool is_datapack_update_active(std::string_view server_id) const;

 private:
  struct Running {
    std::uint32_t pid = 0;
    std::shared_ptr<ServerStdin> stdin_handle;
  };
  void release_start(const std::string& server_id);

  mutable std::mutex mutex_;  // running_ and starting_
  std::map<std::string, Running, std::less<>> running_;
  std::set<std::string, std::less<>> starting_;

  mutable std::mutex watchers_mutex_;
  std::map<std::string, std::vector<std::weak_ptr<LineWatcher>>, std::less<>> watchers_;

  mutable std::mutex datapack_mutex_;
  std::set<std::string, std::less<>> datapack_updates_;
};

ServerRegistry& servers();

// At application exit: kills every running server's process tree, without a graceful stop (no
// "stop", no wait for the world to be saved), closes their line watchers, then forgets them all.
// Pid files are left for the orphan reaping that follows; nothing is emitted. Never fails.
void kill_all_servers(ServerRegistry& registry = servers());

// Claims that long operations hold on a server's folder. Maintenance (a restore, an import
// commit rewriting runtime/) is exclusive; content writers and tree readers are counted and
// exclude only maintenance.
class ServerClaims {
 public:
  enum class Kind { Maintenance, ContentWrite, TreeRead };

  // Held until destroyed or moved from.
  class Claim {
   public:
    Claim() = default;
    Claim(Claim&& other) noexcept;
    Claim& operator=(Claim&& other) noexcept;
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    ~Claim();

   private:
    friend class ServerClaims;
    Claim(ServerClaims* owner, Kind kind, std::string server_id);
    void release();
    ServerClaims* owner_ = nullptr;
    Kind kind_ = Kind::ContentWrite;
    std::string server_id_;
  };

  // ServerMaintenanceInProgress, else ServerContentBusy, else ServerTreeBusy, checked in order.
  Result<Claim> claim_maintenance(std::string_view server_id);
  // ServerMaintenanceInProgress while a maintenance claim is held.
  Result<Claim> claim_content_write(std::string_view server_id);
  Result<Claim> claim_tree_read(std::string_view server_id);

  bool under_maintenance(std::string_view server_id) const;
  bool content_writes_active(std::string_view server_id) const;
  // Any claim of any server.
  bool any_active() const;

 private:
  void drop(Kind kind, const std::string& server_id);
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> maintenance_;
  std::map<std::string, std::size_t, std::less<>> content_writers_;
  std::map<std::string, std::size_t, std::less<>> tree_readers_;
};

ServerClaims& server_claims();

// SFTP uploads that run now, one per server at most, each with the flag that cancels it.
class Uploads {
 public:
  using CancelFlag = std::shared_ptr<std::atomic<bool>>;
  // The run's fresh cancel flag; null when the server already has an upload running.
  CancelFlag begin(std::string_view server_id);
  void end(std::string_view server_id);
  // Sets the running upload's flag; nothing when none runs.
  void cancel(std::string_view server_id);
  bool is_active(std::string_view server_id) const;
  bool any_active() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, CancelFlag, std::less<>> active_;
};

Uploads& uploads();

}  // namespace quarnel::servers_runtime
