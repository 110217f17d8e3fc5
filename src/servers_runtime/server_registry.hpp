#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarnel::servers_runtime {

// The local servers this process runs and the ones whose start is under way. Each call takes
// the lock only for its own read or update.
class ServerRegistry {
 public:
  void add_running(std::string_view server_id, std::uint32_t pid);
  bool remove_running(std::string_view server_id);
  // Forgets every running server at once.
  void clear_running();

  // Takes the server's start slot; false when its start is already under way.
  bool begin_start(std::string_view server_id);
  void end_start(std::string_view server_id);

  // (server id, process id), ordered by id.
  std::vector<std::pair<std::string, std::uint32_t>> running_servers() const;
  std::vector<std::string> starting_servers() const;
  bool any_server_starting() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::uint32_t, std::less<>> running_;
  std::set<std::string, std::less<>> starting_;
};

ServerRegistry& servers();

// At application exit: kills every running server's process tree, without a graceful stop (no
// "stop", no wait for the world to be saved), then forgets them all. Pid files are left for the
// orphan reaping that follows. Never fails.
void kill_all_servers(ServerRegistry& registry = servers());

// Claims that long operations hold on a server's folder (maintenance, content writes, tree
// reads). Only whether any is held is asked so far, so claims are counted, not typed.
class ServerClaims {
 public:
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
    Claim(ServerClaims* owner, std::string server_id);
    void release();
    ServerClaims* owner_ = nullptr;
    std::string server_id_;
  };

  Claim hold(std::string_view server_id);
  bool any_active() const;

 private:
  void drop(const std::string& server_id);
  mutable std::mutex mutex_;
  std::map<std::string, std::uint32_t, std::less<>> held_;
};

ServerClaims& server_claims();

// SFTP uploads that run now, one per server at most.
class Uploads {
 public:
  // False when the server already has an upload running.
  bool begin(std::string_view server_id);
  void end(std::string_view server_id);
  bool any_active() const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> active_;
};

Uploads& uploads();

}  // namespace quarnel::servers_runtime
