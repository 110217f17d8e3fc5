/*
 * Holds the process-wide state of a data move behind one mutex. begin_move claims it and hands out
 * a guard; the phase then advances while Running, and the claim ends either in Idle, when the
 * armed guard is dropped, or in RestartRequired, which disarms it. Readers get copies of the
 * status, so they hold no lock while using it.
 */
#include "data_root/move/move_state.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "data_root/folders/measure.hpp"

namespace quarnel::data_root {

namespace {

// The mutex guards status; cancel is atomic so a running move can poll it without taking the lock.
struct MoveState {
  std::mutex mutex;
  RelocationStatus status{RelocationStatus::Idle{}};
  std::atomic<bool> cancel{false};
};

MoveState& state() {
  static MoveState s;
  return s;
}

}  // namespace

MoveGuard::~MoveGuard() {
  // A moved-from or disarmed guard must not touch the state, or it would wipe a claim held
  // elsewhere or a committed result.
  if (!armed_) return;
  std::lock_guard lock(state().mutex);
  state().status = {RelocationStatus::Idle{}};
}

std::optional<MoveGuard> begin_move() {
  std::lock_guard lock(state().mutex);
  if (!std::holds_alternative<RelocationStatus::Idle>(state().status.value)) return std::nullopt;
  state().status = {RelocationStatus::Running{MovePhase::Copying}};
  // Cleared in the same locked section as the claim, so a cancel left from an earlier move does
  // not stop this one.
  state().cancel.store(false);
  return MoveGuard(true);
}

void set_move_phase(MovePhase phase) {
  std::lock_guard lock(state().mutex);
  // Outside Running the call does nothing, so a late phase report cannot overwrite
  // RestartRequired.
  if (auto* running = std::get_if<RelocationStatus::Running>(&state().status.value)) {
    running->phase = phase;
  }
}

void request_move_cancel() {
  bool running = false;
  {
    std::lock_guard lock(state().mutex);
    running = std::holds_alternative<RelocationStatus::Running>(state().status.value);
  }
  if (running) state().cancel.store(true);
}

bool move_cancel_requested() { return state().cancel.load(); }

bool move_holds_root() {
  return !std::holds_alternative<RelocationStatus::Idle>(relocation_snapshot().value);
}

RelocationStatus relocation_snapshot() {
  std::lock_guard lock(state().mutex);
  return state().status;
}

bool retry_possible(bool old_root_intact, const std::vector<std::string>& leftovers) {
  // An empty list gives false, as does one with owned names only; a single name not owned is
  // enough for true.
  return !old_root_intact && std::any_of(leftovers.begin(), leftovers.end(),
                                         [](const auto& name) { return !is_quarnel_owned(name); });
}

void set_restart_required(MoveGuard& guard, std::string old_root, std::string new_root,
                          std::vector<std::string> leftovers, bool old_root_intact,
                          bool old_root_is_default) {
  RelocationStatus::RestartRequired r;
  // Must come before the leftovers are moved into r, which would leave the list unusable for this
  // test.
  r.retry_possible = retry_possible(old_root_intact, leftovers);
  r.old_root = std::move(old_root);
  r.new_root = std::move(new_root);
  r.leftovers = std::move(leftovers);
  r.old_root_intact = old_root_intact;
  r.old_root_is_default = old_root_is_default;
  std::lock_guard lock(state().mutex);
  state().status = {std::move(r)};
  // Disarmed after the status is stored; a guard still armed would put the state back to Idle when
  // it goes.
  guard.disarm();
}

RelocationStatus replace_leftovers(std::vector<std::string> leftovers) {
  std::lock_guard lock(state().mutex);
  if (auto* r = std::get_if<RelocationStatus::RestartRequired>(&state().status.value)) {
    // Recomputed from the new list before that list is moved; with an intact old root the stored
    // value stays.
    if (!r->old_root_intact) r->retry_possible = retry_possible(false, leftovers);
    r->leftovers = std::move(leftovers);
  }
  return state().status;
}

void reset_move_state_for_tests() {
  std::lock_guard lock(state().mutex);
  state().status = {RelocationStatus::Idle{}};
  state().cancel.store(false);
}

}  // namespace quarnel::data_root
