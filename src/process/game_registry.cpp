/*
 * Tracks which game instances are starting, which are running and which were asked to stop, each
 * group behind its own mutex. A launch takes a StartClaim, whose destructor clears the starting
 * mark, and the game is entered with add_running. Entering it before the claim goes away leaves no
 * gap in which a second launch could claim the same instance. kill_all_running works from a
 * snapshot to mark, unregister and kill the running games.
 */
#include "process/game_registry.hpp"

#include <algorithm>
#include <utility>

#include "process/tree_kill.hpp"

namespace quarnel::process {

// Keeps one entry per instance: a game registered under an id already present replaces the old
// entry.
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

// The pid guards against removing a successor. If instance "a" was registered with pid 10 and
// later with pid 20, a late call for pid 10 returns false and leaves the new entry in place.
bool GameRegistry::remove_running_if_pid(std::string_view instance_id, std::uint32_t pid) {
  std::lock_guard lock(running_mutex_);
  auto it = std::find_if(running_.begin(), running_.end(), [&](const RunningGame& g) {
    return g.instance_id == instance_id && g.pid == pid;
  });
  if (it == running_.end()) return false;
  running_.erase(it);
  return true;
}

StartClaim::StartClaim(GameRegistry& registry, std::string instance_id)
    : registry_(&registry), instance_id_(std::move(instance_id)) {}

// The moved-from claim loses its registry pointer, so only the final holder ends the start.
StartClaim::StartClaim(StartClaim&& other) noexcept
    : registry_(std::exchange(other.registry_, nullptr)),
      instance_id_(std::move(other.instance_id_)) {}

StartClaim::~StartClaim() {
  if (registry_) registry_->end_start(instance_id_);
}

// The running lock is held until the starting mark is set, so no game can be registered between
// the two checks. Code that needs both locks must take them in this order, running before
// starting, or two threads could deadlock.
std::optional<StartClaim> GameRegistry::try_claim_start(std::string_view instance_id) {
  std::lock_guard running(running_mutex_);
  if (std::any_of(running_.begin(), running_.end(),
                  [&](const RunningGame& g) { return g.instance_id == instance_id; }))
    return std::nullopt;
  std::lock_guard starting(starting_mutex_);
  if (!starting_.emplace(instance_id).second) return std::nullopt;
  return std::optional<StartClaim>(std::in_place, *this, std::string(instance_id));
}

bool GameRegistry::is_running(std::string_view instance_id) const {
  return running_pid(instance_id).has_value();
}

std::optional<std::uint32_t> GameRegistry::running_pid(std::string_view instance_id) const {
  std::lock_guard lock(running_mutex_);
  for (const auto& g : running_)
    if (g.instance_id == instance_id) return g.pid;
  return std::nullopt;
}

// Looks only at running games, in list order, and returns the first other instance using the
// account. The instance asked about never conflicts with itself.
std::optional<std::string> GameRegistry::find_account_conflict(
    std::string_view account_id, std::string_view instance_id) const {
  for (const auto& g : running_snapshot())
    if (g.instance_id != instance_id && g.account_id == account_id) return g.instance_id;
  return std::nullopt;
}

void GameRegistry::mark_stop_requested(std::string_view instance_id) {
  std::lock_guard lock(stop_mutex_);
  stop_requested_.emplace(instance_id);
}

// Taking the mark also erases it, so a stop request is not seen again when the same instance runs
// later.
bool GameRegistry::take_stop_requested(std::string_view instance_id) {
  std::lock_guard lock(stop_mutex_);
  auto it = stop_requested_.find(instance_id);
  if (it == stop_requested_.end()) return false;
  stop_requested_.erase(it);
  return true;
}

bool GameRegistry::begin_start(std::string_view instance_id) {
  std::lock_guard lock(starting_mutex_);
  return starting_.emplace(instance_id).second;
}

// Ending a start that is not recorded does nothing.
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

namespace {
std::mutex teardown_mutex;
TeardownHook teardown_hook;
}  // namespace

void set_teardown_hook(TeardownHook hook) {
  std::lock_guard lock(teardown_mutex);
  teardown_hook = std::move(hook);
}

void kill_all_running(GameRegistry& registry) {
  TeardownHook hook;
  {
    std::lock_guard lock(teardown_mutex);
    // The hook is copied under the lock and called outside it, so a hook that calls
    // set_teardown_hook does not deadlock.
    hook = teardown_hook;
  }
  // Looping over a copy allows entries to be removed on the way and keeps the running lock free
  // during the kills.
  for (const RunningGame& game : registry.running_snapshot()) {
    // The mark is set before the kill, so it is already there when the game's end is noticed.
    registry.mark_stop_requested(game.instance_id);
    // Unregistered before the kill, so the game's exit watcher, woken by the kill, finds no
    // entry of its pid and reports nothing: the teardown is recorded once, here.
    registry.remove_running_if_pid(game.instance_id, game.pid);
    kill_process_tree(game.pid);
    if (hook) hook(game);
  }
}

}  // namespace quarnel::process
