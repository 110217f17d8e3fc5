/*
 * Keeps one process-wide table of claims per instance id: long exclusive ones, counted shared ones
 * and brief ones, all behind a single mutex. A claim function enters the id and returns a handle
 * whose destructor takes it out again. Launches have their slots in GameRegistry instead, so
 * claim_write and admit_launch each enter their own side first and check the other afterwards. The
 * table's mutex is not held during those calls into GameRegistry.
 */
#include "process/instance_claims.hpp"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>

namespace quarnel::process {

namespace {

struct Registry {
  std::mutex mutex;
  std::set<std::string, std::less<>> maintenance;
  // Counts the shared claims per id. An entry exists only while its count is at least 1, because
  // the exclusive claims test for the key and not for the number.
  std::map<std::string, std::uint64_t, std::less<>> shared_writers;
  std::set<std::string, std::less<>> brief;
  std::condition_variable brief_ended;
  std::size_t brief_waiters = 0;
};

Registry& registry() {
  static Registry r;
  return r;
}

// Waits out a brief claim of `id`; true when one still holds it after the patience.
bool wait_out_brief(Registry& r, std::unique_lock<std::mutex>& lock, std::string_view id) {
  if (!r.brief.contains(id)) return false;
  ++r.brief_waiters;
  // The wait releases the mutex, so the other sets may change meanwhile. Callers must test them
  // after this returns, when the lock is held again.
  const bool ended = r.brief_ended.wait_for(lock, kBriefClaimPatience, [&] { return !r.brief.contains(id); });
  --r.brief_waiters;
  return !ended;
}

bool is_running(std::string_view id, GameRegistry& games) {
  for (const auto& game : games.running_snapshot()) {
    if (game.instance_id == id) return true;
  }
  return false;
}

}  // namespace

MaintenanceClaim::~MaintenanceClaim() {
  if (!held_) return;
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  (brief_ ? r.brief : r.maintenance).erase(id_);
  // Waiters for different ids share this condition variable, so all are woken and each tests its
  // own id again.
  if (brief_) r.brief_ended.notify_all();
}

SharedWriteClaim::~SharedWriteClaim() {
  if (!held_) return;
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.shared_writers.find(id_);
  if (it == r.shared_writers.end()) return;
  if (it->second <= 1) {
    r.shared_writers.erase(it);
  } else {
    --it->second;
  }
}

std::optional<MaintenanceClaim> claim_instance_write(std::string_view id) {
  auto& r = registry();
  std::unique_lock lock(r.mutex);
  // The wait has to stand first: the two tests after it and the insertion below then run under one
  // unbroken hold of the lock.
  if (wait_out_brief(r, lock, id) || r.maintenance.contains(id) || r.shared_writers.contains(id))
    return std::nullopt;
  r.maintenance.emplace(id);
  return MaintenanceClaim(std::string(id));
}

std::optional<MaintenanceClaim> claim_brief_write(std::string_view id) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // Unlike the other claims this one never waits for a brief claim; it gives up at once.
  if (r.brief.contains(id) || r.maintenance.contains(id) || r.shared_writers.contains(id))
    return std::nullopt;
  r.brief.emplace(id);
  return MaintenanceClaim(std::string(id), true);
}

std::size_t brief_claim_waiters() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return r.brief_waiters;
}

bool game_busy(std::string_view id, GameRegistry& games) {
  return is_running(id, games) || games.is_starting(id);
}

Result<MaintenanceClaim> claim_write(std::string_view id, GameRegistry& games,
                                     const std::function<void()>& between) {
  auto claim = claim_instance_write(id);
  if (!claim) return error::fail(error::variants::InstanceBusy{});
  if (between) between();
  if (game_busy(id, games)) return error::fail(error::variants::InstanceBusy{});  // claim dropped
  return std::move(*claim);
}

Result<SharedWriteClaim> claim_shared_write(std::string_view id) {
  auto& r = registry();
  std::unique_lock lock(r.mutex);
  if (wait_out_brief(r, lock, id) || r.maintenance.contains(id))
    return error::fail(error::variants::InstanceBusy{});
  auto [it, inserted] = r.shared_writers.try_emplace(std::string(id), 0);
  ++it->second;
  return SharedWriteClaim(std::string(id));
}

bool maintenance_is_active(std::string_view id) {
  auto& r = registry();
  std::unique_lock lock(r.mutex);
  // Shared writers are left out on purpose of this test: a launch may go ahead beside them.
  return wait_out_brief(r, lock, id) || r.maintenance.contains(id);
}

bool instance_claims_active() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return !r.maintenance.empty() || !r.shared_writers.empty() || !r.brief.empty();
}

Result<void> admit_launch(std::string_view id, GameRegistry& games,
                          const std::function<void()>& between) {
  if (is_running(id, games) || !games.begin_start(id)) {
    return error::fail(error::variants::InstanceBusy{});
  }
  if (between) between();
  if (maintenance_is_active(id)) {
    // Without this the refused launch would leave the instance marked as starting. On success the
    // slot stays taken, and the caller has to end it.
    games.end_start(id);
    return error::fail(error::variants::InstanceBusy{});
  }
  return {};
}

}  // namespace quarnel::process
