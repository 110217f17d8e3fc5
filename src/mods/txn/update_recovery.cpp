/*
 * Settles at start-up the content changes that an earlier run left open and keeps the result for
 * one reader. The instances folder is walked on the caller's thread, which takes the claims, and
 * the jobs then go to a detached thread that settles several at once. UpdateRecovery joins the two
 * sides: take blocks until a report is stored, the latch is set without one, or the task is
 * abandoned. Any new way out of the recovery must end in one of these three, or a waiting caller
 * never returns.
 */
#include "mods/txn/update_recovery.hpp"

#include <fmt/format.h>

#include <exception>
#include <thread>

#include "core/app.hpp"
#include "data_root/data_root.hpp"
#include "diag/diag.hpp"
#include "instances/instance_file.hpp"
#include "instances/store.hpp"
#include "ipc/events.hpp"
#include "mods/installed/mods_reconciled.hpp"
#include "mods/txn/leftovers.hpp"
#include "platform/fs_entry.hpp"
#include "util/parallel_for.hpp"

namespace quarnel::mods::txn {

namespace fs = std::filesystem;

// Turns the flat result into two tagged values, copying only the fields that each case has. Both
// variants start as their first alternative, Restored and Update, so an enumerator added without a
// case here would be reported as those.
RecoveredUpdate to_recovered_update(std::string instance_id, std::string instance_name,
                                    const RecoveredTxn& e) {
  RecoveredUpdate out{std::move(instance_id), std::move(instance_name), {}, {}};
  switch (e.outcome) {
    case RecoveredTxn::Outcome::Restored:
      out.outcome.value = RecoveryOutcome::Restored{};
      break;
    case RecoveredTxn::Outcome::Incomplete:
      out.outcome.value = RecoveryOutcome::Incomplete{e.folder, e.details};
      break;
    case RecoveredTxn::Outcome::KeptAside:
      out.outcome.value = RecoveryOutcome::KeptAside{e.folder};
      break;
    case RecoveredTxn::Outcome::KeptInPlace:
      out.outcome.value = RecoveryOutcome::KeptInPlace{e.folder, e.details};
      break;
  }
  switch (e.operation) {
    case RecoveredTxn::Operation::Update:
      out.operation.value = RecoveredOperation::Update{};
      break;
    case RecoveredTxn::Operation::DataCopy:
      out.operation.value = RecoveredOperation::DataCopy{e.source};
      break;
    case RecoveredTxn::Operation::Unknown:
      out.operation.value = RecoveredOperation::Unknown{};
      break;
  }
  return out;
}

UpdateRecovery& UpdateRecovery::shared() {
  // Never destroyed: the recovery thread may still report into it while the process exits.
  static auto& state = *new UpdateRecovery;
  return state;
}

void UpdateRecovery::store(std::vector<RecoveredUpdate> report) {
  std::lock_guard lock(mutex_);
  report_ = std::move(report);
  // Not cleared again, not even by take, which is why later calls do not wait.
  done_ = true;
  changed_.notify_all();
}

void UpdateRecovery::send_recovery_report() {
  std::lock_guard lock(mutex_);
  done_ = true;
  changed_.notify_all();
}

void UpdateRecovery::abandon() {
  std::lock_guard lock(mutex_);
  // A flag of its own, so that take can tell a task that failed from one that reported, and log
  // it.
  abandoned_ = true;
  changed_.notify_all();
}

std::vector<RecoveredUpdate> UpdateRecovery::take() {
  std::unique_lock lock(mutex_);
  // The condition is checked before sleeping and after each wake-up, so a latch set earlier is not
  // missed and a spurious wake-up does no harm. There is no timeout.
  changed_.wait(lock, [this] { return done_ || abandoned_; });
  if (!done_) diag::write("[update-recovery] the recovery task ended without signalling");
  std::vector<RecoveredUpdate> out;
  if (report_) out = std::move(*report_);
  // Moving the vector out leaves the optional engaged; the reset makes the slot truly empty for
  // the next call.
  report_.reset();
  return out;
}

void recover_instances(std::vector<RecoveryJob> jobs, std::uint64_t cutoff_ms, ipc::EventHub* events,
                       UpdateRecovery& state) {
  // Instances share nothing here, and an instance whose mods changed is listed, about a
  // millisecond each: a few are settled at once, and the report keeps the walk's order.
  std::vector<std::vector<RecoveredTxn>> found(jobs.size());
  util::parallel_for(jobs.size(), util::worker_count(8), [&](std::size_t i) {
    RecoveryJob& job = jobs[i];
    // A job without a claim is one where the walk found no open transaction.
    const bool claimed = job.claim.has_value();
    const Leftovers leftovers = job.linked ? Leftovers::Kept : Leftovers::Swept;
    found[i] = recover_txn(job.dir, cutoff_ms, claimed, leftovers);
    settle_mod_leftovers(job.dir, leftovers);
    if (claimed) {
      if (events) {
        // The event goes out while the claim is still held. A failure to send is only logged, as
        // the files are already settled.
        if (auto sent = ipc::emit(*events, ModsReconciled{job.id}); !sent) {
          diag::write(fmt::format("[update-recovery] could not announce {}: {}", job.id, sent.error()));
        }
      }
      // Released as soon as this instance is done, so it need not wait for the slower ones.
      job.claim.reset();
    }
    return true;
  });
  std::vector<RecoveredUpdate> report;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    for (const auto& entry : found[i]) {
      diag::write(recovery_entry_line(jobs[i].name, jobs[i].id, entry));
      report.push_back(to_recovered_update(jobs[i].id, jobs[i].name, entry));
    }
  }
  state.store(std::move(report));
}

std::vector<RecoveryJob> recovery_jobs(const fs::path& instances_dir) {
  std::vector<RecoveryJob> jobs;
  std::error_code ec;
  fs::directory_iterator it(instances_dir, ec);
  if (ec) {
    // A missing folder just means there are no instances yet, so it is not logged. Either way the
    // empty job list leads to an empty report.
    if (ec != std::errc::no_such_file_or_directory) {
      diag::write(fmt::format("[update-recovery] cannot list {}: {}", instances_dir.string(),
                              platform::os_error_text(ec)));
    }
    return jobs;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) {
      diag::write(fmt::format("[update-recovery] cannot read {}: {}", instances_dir.string(),
                              platform::os_error_text(ec)));
      break;
    }
    // A folder the player linked in from elsewhere is an instance as any other: the operations
    // they asked of it that an exit cut off are finished or undone here, on the files their own
    // records name. Only the sweeps of what no record names (stages that never began, the
    // store's temporaries) skip it, since no clean-up deletes through a link.
    if (data_root::folder_entry(it->path()) != data_root::FolderEntry::Own) continue;
    std::error_code kind_error;
    const bool linked = it->is_symlink(kind_error);
    const fs::path dir = it->path();
    // For a linked folder this is the name of the link, not of the folder it points to.
    const std::string id = dir.filename().string();
    // A dot name is a folder on its way out or in, never an instance.
    if (id.starts_with('.')) continue;
    auto open = open_txns(dir);
    if (!open) {
      diag::write(fmt::format("[update-recovery] {}: cannot tell whether an update is pending ({})",
                              id, platform::os_error_text(open.error())));
    }
    std::optional<process::MaintenanceClaim> claim;
    // An instance whose state cannot be read is treated as if something were pending. One with
    // nothing open takes no claim and stays free for other work.
    if (!open || !open->empty()) {
      auto taken = process::claim_write(id);
      if (!taken) {
        diag::write(fmt::format("[update-recovery] {}: claim refused ({}); left for the next start",
                                id, taken.error().message()));
        // Without the claim the instance is left alone entirely; its transactions stay on disk for
        // the next walk to find.
        continue;
      }
      claim.emplace(std::move(*taken));
    }
    // The folder name stands in when instance.json cannot be read, so a damaged file does not keep
    // the instance from being settled.
    std::string name = id;
    if (auto record = instances::read_instance_json(dir / "instance.json")) {
      name = record->name;
    } else {
      diag::write(fmt::format("[update-recovery] no name for {}: {}", dir.string(),
                              record.error().message()));
    }
    jobs.push_back(RecoveryJob{id, std::move(name), dir, std::move(claim), linked});
  }
  return jobs;
}

void run_update_recovery(UpdateRecovery& state, ipc::EventHub* events,
                         const std::optional<fs::path>& instances_dir, bool normal_session,
                         std::chrono::system_clock::time_point start, std::function<void()> then) {
  if (!normal_session) {
    state.send_recovery_report();
    return;
  }
  if (!instances_dir) {
    diag::write("[update-recovery] skipped: the instances folder could not be resolved");
    state.send_recovery_report();
    return;
  }
  const std::uint64_t cutoff = unix_millis(start);
  // Done before the thread starts, so the claims are already held when this function returns.
  auto jobs = recovery_jobs(*instances_dir);
  // The thread is detached and keeps `state` by reference and `events` as a plain pointer, so both
  // must outlive it. The folder is copied because the caller's value may be gone by then.
  std::thread([jobs = std::move(jobs), folder = *instances_dir, cutoff, events, &state,
               then = std::move(then)]() mutable {
    try {
      sweep_unfinished_instances(folder, cutoff);
      recover_instances(std::move(jobs), cutoff, events, state);
    } catch (const std::exception& e) {
      diag::write(fmt::format("[update-recovery] the recovery failed: {}", e.what()));
      // Without this, a caller of take would wait for a report that no longer comes. The catch
      // also matters because an exception leaving a thread ends the process.
      state.abandon();
    }
    if (!then) return;
    // Runs even after a failed recovery. By now the waiters are released, so an exception here is
    // only logged.
    try {
      then();
    } catch (const std::exception& e) {
      diag::write(fmt::format("[update-recovery] the step after the recovery failed: {}", e.what()));
    }
  }).detach();
}

Result<std::vector<RecoveredUpdate>> take_update_recovery_report(core::App&) {
  // May block until the start-up recovery has ended, which is why the command is registered as
  // async.
  return UpdateRecovery::shared().take();
}

void register_update_recovery_command(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&take_update_recovery_report>(
      "take_update_recovery_report", ipc::Mode::Async, {"app"},
      " What start-up undid or finished of the content changes a crash or an exit cut off,\n"
      " told once: waits for the start-up recovery, returns its report and clears it; every\n"
      " later call returns an empty list."));
}

}  // namespace quarnel::mods::txn
