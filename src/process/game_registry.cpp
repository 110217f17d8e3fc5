#include "process/game_registry.hpp"

#include <algorithm>

#include "process/tree_kill.hpp"

namespace quarnel::process {

void GameRegistry::add_running(RunningGame game) {
  std::lock_guard lock(running_mutex_);
  auto it = std::find_if(running_.begin(), running_.end(),
                         [&](const RunningGame& g) { return g.instance_id == game.instance_id; });
  if (it != running_.end()) {
    *it = std::move(game);
  } else {
    running_.push_back(std::move(game));
  }
}

bool GameRegistry::remove_running(std::string_view instance_id) {
  std::lock_guard lock(running_mutex_);
  auto it = std::find_if(running_.begin(), running_.end(),
                         [&](const RunningGame& g) { return g.instance_id == instance_id; });
  if (it == running_.end()) return false;
  running_.erase(it);
  return true;
}

bool GameRegistry::begin_start(std::string_view instance_id) {
  std::lock_guard lock(starting_mutex_);
  return starting_.emplace(instance_id).second;
}

void GameRegistry::end_start(std::string_view instance_id) {
  std::lock_guard lock(starting_mutex_);
  if (auto it = starting_.find(instance_id); it != starting_.end()) starting_.erase(it);
}

bool GameRegistry::any_running() const {
  std::lock_guard lock(running_mutex_);
  return !running_.empty();
}

bool GameRegistry::any_starting() const {
  std::lock_guard lock(starting_mutex_);
  return !starting_.empty();
}

bool GameRegistry::is_starting(std::string_view instance_id) const {
  std::lock_guard lock(starting_mutex_);
  return starting_.find(instance_id) != starting_.end();
}

std::vector<RunningGame> GameRegistry::running_snapshot() const {
  std::lock_guard lock(running_mutex_);
  return running_;
}

GameRegistry& games() {
  static GameRegistry registry;
  return registry;
}

void kill_all_running(GameRegistry& registry) {
  // The table is not held while killing; an exit watcher that runs meanwhile may find its entry
  // already gone.
  for (const RunningGame& game : registry.running_snapshot()) {
    kill_process_tree(game.pid);
    registry.remove_running(game.instance_id);
  }
}

}  // namespace quarnel::process
