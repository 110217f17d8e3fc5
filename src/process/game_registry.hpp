#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::process {

// One game the launcher started and still supervises.
struct RunningGame {
  std::string instance_id;
  std::string account_id;
  std::uint32_t pid = 0;
  std::uint32_t max_heap_mb = 0;

  friend bool operator==(const RunningGame&, const RunningGame&) = default;
};

class GameRegistry;

// A launch's start slot: while it lives the instance counts as starting.
class StartClaim {
 public:
  StartClaim(GameRegistry& registry, std::string instance_id);
  StartClaim(StartClaim&& other) noexcept;
  StartClaim& operator=(StartClaim&&) = delete;
  StartClaim(const StartClaim&) = delete;
  ~StartClaim();
  const std::string& instance_id() const { return instance_id_; }

 private:
  GameRegistry* registry_;
  std::string instance_id_;
};

// The games that run and the launches that hold a start slot. Restart, close and the
// running-instances popover read it; the launch path fills it. Every call takes the lock only
// for its own read or update.
class GameRegistry {
 public:
  // Records a started game; a second game of the same instance replaces the first.
  void add_running(RunningGame game);
  // Forgets the instance's game; false when none was recorded.
  bool remove_running(std::string_view instance_id);

  // Forgets the game only while it is still the process `pid`: a newer run of the instance
  // keeps its entry.
  bool remove_running_if_pid(std::string_view instance_id, std::uint32_t pid);

  // The start slot of a launch: none when the instance runs or another launch of it is
  // starting. The running check and the insertion are one step against mark and remove.
  std::optional<StartClaim> try_claim_start(std::string_view instance_id);

  // Takes the instance's start slot; false when a launch of it is already starting.
  bool begin_start(std::string_view instance_id);
  void end_start(std::string_view instance_id);

  bool any_running() const;
  bool any_starting() const;
  bool is_starting(std::string_view instance_id) const;
  bool is_running(std::string_view instance_id) const;
  std::optional<std::uint32_t> running_pid(std::string_view instance_id) const;
  // Another running instance that plays with `account_id`, if any.
  std::optional<std::string> find_account_conflict(std::string_view account_id,
                                                   std::string_view instance_id) const;

  // The next exit of the instance's game was asked for (Stop, or the teardown at exit).
  void mark_stop_requested(std::string_view instance_id);
  // Clears the mark; true when it was set.
  bool take_stop_requested(std::string_view instance_id);
  // A copy, in no particular order.
  std::vector<RunningGame> running_snapshot() const;

 private:
  mutable std::mutex running_mutex_;
  std::vector<RunningGame> running_;
  mutable std::mutex starting_mutex_;
  std::set<std::string, std::less<>> starting_;
  mutable std::mutex stop_mutex_;
  std::set<std::string, std::less<>> stop_requested_;
};

// The registry of this process.
GameRegistry& games();

// What the launcher does for a game the exit teardown killed (its play time and journal entry);
// the launch subsystem fills it when it starts its first game.
using TeardownHook = std::function<void(const RunningGame&)>;
void set_teardown_hook(TeardownHook hook);

// At application exit: marks each running game as stopped, forgets it, kills its process tree
// without a graceful stop and runs the teardown hook. Never fails.
void kill_all_running(GameRegistry& registry = games());

}  // namespace quarnel::process
