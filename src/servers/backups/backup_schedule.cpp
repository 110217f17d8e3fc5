/*
 * Keeps a running server's files still while they are archived, and runs one detached thread per
 * active policy. A loop sleeps for its interval, makes a pass if the server is running, and sleeps
 * again. Arming a server raises its generation number in a shared table, which wakes and ends the
 * loop holding the older number. Console trouble is logged and never stops a snapshot; within a
 * pass the order is claim, save-off and flush, snapshot, claim given back, save-on.
 */
#include "servers/backups/backup_schedule.hpp"

#include <fmt/format.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "diag/diag.hpp"
#include "servers/records/server_file.hpp"
#include "servers/running/runtime.hpp"
#include "servers_runtime/server_registry.hpp"
#include "util/ascii.hpp"

namespace quarnel::servers {

namespace fs = std::filesystem;
using servers_runtime::servers;

// One object for the whole process. A change counts from the next read; a loop already asleep
// keeps the interval it worked out before.
BackupTiming& backup_timing() {
  static BackupTiming timing;
  return timing;
}

bool is_save_confirmation(std::string_view line) {
  // Lower-cased first, so "Saved the game" matches; the search texts must therefore stay in lower
  // case.
  const std::string lower = util::ascii_lower(line);
  return lower.find("saved the game") != std::string::npos || lower.find("saved the world") != std::string::npos;
}

void backup_running_server(std::string_view id) {
  if (auto sent = send_server_command(id, "save-off"); !sent)
    diag::write(fmt::format("server backup: {}: save-off failed — snapshot may be torn: {}", id, sent.error().message()));
  // Watching before the flush is sent, so its confirmation cannot be missed.
  const auto watcher = servers().watch_server_log_line(id);
  // Without a flush no confirmation would come, so this returns at once instead of waiting out
  // `save_wait`.
  if (auto sent = send_server_command(id, "save-all flush"); !sent) {
    diag::write(fmt::format("server backup: {}: save-all flush failed: {}", id, sent.error().message()));
    return;
  }
  const auto wait = backup_timing().save_wait;
  // One deadline for the whole wait: a chatty console cannot extend it line by line.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    auto next = watcher->next(deadline);
    if (const auto* line = std::get_if<std::string>(&next)) {
      if (is_save_confirmation(*line)) return;
      continue;
    }
    if (std::holds_alternative<servers_runtime::LineWatcher::Closed>(next)) {
      diag::write(fmt::format(
          "server backup: {}: console closed before save confirmation (server stopping?) — proceeding", id));
    } else {
      diag::write(fmt::format("server backup: {}: no save confirmation within {}s — proceeding", id,
                              std::chrono::duration_cast<std::chrono::seconds>(wait).count()));
    }
    return;
  }
}

void resume_server_autosave(std::string_view id) {
  if (auto sent = send_server_command(id, "save-on"); !sent)
    diag::write(fmt::format("server backup: {}: save-on failed — autosave may stay off: {}", id, sent.error().message()));
}

namespace {

// Each server's generation; a loop whose generation is no longer the server's ends. Waiting
// loops are woken at a bump, so a superseded loop ends at once rather than an interval later.
class Schedules {
 public:
  // The first bump of a server gives 1, as a missing entry starts at 0. All waiting loops wake,
  // but those of other servers find their number unchanged and sleep on towards the same deadline.
  std::uint64_t bump(const std::string& id) {
    std::lock_guard lock(mutex_);
    const std::uint64_t gen = ++generations_[id];
    changed_.notify_all();
    return gen;
  }
  // False once `gen` is superseded; true when `interval` passed first.
  bool wait(const std::string& id, std::uint64_t gen, std::chrono::milliseconds interval) {
    // If a loop waits with 1 and a bump makes it 2, the wait ends and answers false. Testing again
    // after the wait also catches a bump that comes just as the interval runs out.
    std::unique_lock lock(mutex_);
    const auto current = [&] { return generations_[id] == gen; };
    changed_.wait_for(lock, interval, [&] { return !current(); });
    return current();
  }
  void started() {
    std::lock_guard lock(mutex_);
    ++live_;
  }
  void ended() {
    std::lock_guard lock(mutex_);
    --live_;
  }
  std::size_t live() const {
    std::lock_guard lock(mutex_);
    return live_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::uint64_t> generations_;
  std::size_t live_ = 0;
};

// Never destroyed: detached loops may still wait on it while the program exits.
Schedules& schedules() {
  static auto* s = new Schedules;
  return *s;
}

// One round of a loop. It returns without an archive when the server is down or its tree is
// claimed; the loop then tries again an interval later.
void auto_backup_pass(const fs::path& app_dir, const util::SafeName& id) {
  const std::string& name = id.str();
  if (!servers().is_running(name)) return;
  auto claim = servers_runtime::server_claims().claim_tree_read(name);
  if (!claim) {
    diag::write(fmt::format("auto-backup: {}: tick skipped: {}", name, claim.error().message()));
    return;
  }
  // One clock reading serves both the file name and the stored last run, so the two agree.
  const auto now = std::chrono::system_clock::now();
  const double now_ms =
      static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
  backup_running_server(name);
  auto made = snapshot_if_due(app_dir, id, "auto-" + utc_stamp(now), now_ms);
  *claim = servers_runtime::ServerClaims::Claim{};  // given back before "save-on"
  resume_server_autosave(name);
  if (!made) diag::write(fmt::format("auto-backup: {}: {}", name, made.error().message()));
}

void auto_backup_tick(fs::path app_dir, util::SafeName id, std::uint32_t interval_minutes, std::uint64_t gen) {
  // Keeps the wait above zero, since a zero interval would make the loop spin.
  const std::uint32_t minutes = interval_minutes == 0 ? 1 : interval_minutes;
  while (schedules().wait(id.str(), gen, backup_timing().minute * minutes)) auto_backup_pass(app_dir, id);
  schedules().ended();
}

}  // namespace

std::uint64_t arm_backup_schedule(const fs::path& app_dir, const util::SafeName& id, const BackupPolicy& policy) {
  const std::uint64_t gen = schedules().bump(id.str());
  if (policy.active()) {
    // Counted before the thread exists, so `live_backup_loops` never misses a loop that has yet to
    // run.
    schedules().started();
    std::thread(auto_backup_tick, app_dir, id, policy.interval_minutes, gen).detach();
  }
  return gen;
}

void rearm_backup_schedulers(const fs::path& app_dir) {
  auto all = records::list_servers(app_dir);
  if (!all) {
    diag::write(fmt::format("rearm_backup_schedulers: list servers failed: {}", all.error().message()));
    return;
  }
  for (const auto& record : *all) {
    const auto id = util::SafeName::from(record.id);
    // A record whose id is no safe folder name is passed over; the remaining servers are still
    // armed.
    if (!id) continue;
    const BackupPolicy policy = load_backup_policy(app_dir, *id);
    if (policy.active()) arm_backup_schedule(app_dir, *id, policy);
  }
}

std::size_t live_backup_loops() { return schedules().live(); }

}  // namespace quarnel::servers
