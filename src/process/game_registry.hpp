#pragma once

#include <cstdint>
#include <mutex>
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

// The games that run and the launches that hold a start slot. Restart, close and the
// running-instances popover read it; the launch path fills it. Every call takes the lock only
// for its own read or update.
class GameRegistry {
 public:
  // Records a started game; a second game of the same instance replaces the first.
  void add_running(RunningGame game);
  // Forgets the instance's game; false when none was recorded.
  bool remove_running(std::string_view instance_id);

  // Takes the instance's start slot; false when a launch of it is already starting.
  bool begin_start(std::string_view instance_id);
  void end_start(std::string_view instance_id);

  bool any_running() const;
  bool any_starting() const;
  bool is_starting(std::string_view instance_id) const;
  // A copy, in no particular order.
  std::vector<RunningGame> running_snapshot() const;

 private:
  mutable std::mutex running_mutex_;
  std::vector<RunningGame> running_;
  mutable std::mutex starting_mutex_;
  std::set<std::string, std::less<>> starting_;
};

// The registry of this process.
GameRegistry& games();

// At application exit: kills every running game's process tree, without a graceful stop, and
// forgets it. Never fails.
void kill_all_running(GameRegistry& registry = games());

}  // namespace quarnel::process
