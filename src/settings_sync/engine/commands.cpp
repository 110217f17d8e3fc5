/*
 * Turns kinds of shared game settings on and off for an instance and repairs them when a file does
 * not parse. The registered commands take a write claim where they change something, resolve the
 * instance's folders and game facts, and hand over to blocking bodies that work on folders alone.
 * Those bodies keep the instance's settings record in step with the engine: the wanted join is
 * saved first, a sync point runs, and finish marks the join done only when the outcome completes
 * it.
 */
#include "settings_sync/engine/commands.hpp"

#include "instances/store.hpp"
#include "process/instance_claims.hpp"
#include "settings_sync/damaged_copy.hpp"
#include "settings_sync/engine/records.hpp"
#include "settings_sync/shared_dir.hpp"

namespace quarnel::settings_sync {

namespace fs = std::filesystem;

namespace {

// A failure recorded without a kind concerns the instance as a whole, so a change to whichever
// kind clears it; one recorded for Options survives a change to Servers.
bool clears(const std::optional<SyncFailure>& last, Kind kind) { return last && (!last->kind || *last->kind == kind); }

// A missing record reads as a default one, but an unreadable one stays an error, so callers never
// overwrite it with defaults.
Result<Sidecar> record_or_empty(const fs::path& instance_dir) {
  auto read = read_sync_settings(instance_dir);
  if (!read) return error::fail(std::move(read.error()));
  return read->value_or(Sidecar{});
}

// Saves the end of a join. The record passed in is the caller's copy, so it must match what the
// caller last read or wrote, or the write here would undo that change.
Result<std::optional<KindOutcome>> finish(const SyncFolders& at, Sidecar record, Kind kind,
                                          Result<KindOutcome> outcome) {
  if (!outcome) return error::fail(std::move(outcome.error()));
  // Waiting, unsupported or older than shared: nothing is written, so the join choice on disk
  // stays pending for a later sync point.
  if (!outcome_completes_join(*outcome)) return std::optional<KindOutcome>(*outcome);
  record.set(kind, {true, Join::Done});
  if (clears(record.last_error, kind)) record.last_error.reset();
  if (auto w = write_sync_settings(at.instance_dir, record); !w) return error::fail(std::move(w.error()));
  return std::optional<KindOutcome>(*outcome);
}

}  // namespace

Result<std::optional<KindOutcome>> set_kind_membership(const SyncFolders& at, Kind kind, bool enabled,
                                                       std::optional<Join> join, bool game_closed_confirmed,
                                                       const ProcessProbe& probe) {
  if (!enabled) {
    auto record = record_or_empty(at.instance_dir);
    if (!record) return error::fail(std::move(record.error()));
    // The merge records go before the toggle is saved. If the save then fails, the kind is still
    // on but has no baseline, and the next sync point joins again instead of merging against stale
    // data.
    if (auto r = reset_kind_records(at.instance_dir, kind); !r) return error::fail(std::move(r.error()));
    record->set(kind, {false, Join::Done});
    if (clears(record->last_error, kind)) record->last_error.reset();
    if (auto w = write_sync_settings(at.instance_dir, *record); !w) return error::fail(std::move(w.error()));
    return std::optional<KindOutcome>();
  }
  // Comes before the record is read or changed, so a refusal leaves the toggle as it was.
  if (auto policy = apply_marker_policy(at.instance_dir, game_closed_confirmed, probe); !policy)
    return error::fail(std::move(policy.error()));
  auto record = record_or_empty(at.instance_dir);
  if (!record) return error::fail(std::move(record.error()));
  const Join chosen = join.value_or(Join::UseShared);
  record->set(kind, {true, chosen});
  // Saved before the sync point runs: if that fails or has to wait, the record still says the kind
  // is on and which join was chosen.
  if (auto w = write_sync_settings(at.instance_dir, *record); !w) return error::fail(std::move(w.error()));
  const auto shared = shared_sync_dir(at.data_root);
  return finish(at, std::move(*record), kind,
                run_sync_point(at.instance_dir, shared, at.facts, kind, chosen, standard_environment()));
}

// Turns kinds off without running a sync point, so neither the game files nor the shared copies
// change.
Result<void> stop_kinds(const fs::path& instance_dir, std::optional<Kind> kind, const CopyStep& recycle) {
  auto read = read_sync_settings(instance_dir);
  Sidecar record;
  std::vector<Kind> kinds;
  if (!read) {
    // The unreadable record goes to the Trash and the instance starts over with nothing on.
    const fs::path path = sync_settings_path(instance_dir);
    if (const auto ec = recycle(path)) return error::fail(sync_io_error(SyncFile::Settings, std::nullopt, path, ec));
    // With the record gone, nothing tells which kinds were on, so they are all reset even when the
    // caller named one.
    kinds.assign(std::begin(kAllKinds), std::end(kAllKinds));
  } else if (!*read) {
    return {};
  } else {
    record = std::move(**read);
    if (kind) kinds.push_back(*kind);
    else kinds.assign(std::begin(kAllKinds), std::end(kAllKinds));
  }
  // Resets finish for the whole list before the settings record is written, so a failed reset
  // returns without marking a kind as off.
  for (Kind k : kinds)
    if (auto r = reset_kind_records(instance_dir, k); !r) return r;
  for (Kind k : kinds) {
    record.set(k, {false, Join::Done});
    if (clears(record.last_error, k)) record.last_error.reset();
  }
  return write_sync_settings(instance_dir, record);
}

// Picks which side survives. ReplaceShared pushes the instance's file over the shared copy;
// ReplaceOwn moves the instance's file aside and joins from the shared copy; another value only
// resets the records and joins again.
Result<std::optional<KindOutcome>> repair_kind(const SyncFolders& at, Kind kind, Repair repair,
                                               bool game_closed_confirmed, const ProcessProbe& probe,
                                               const CopyStep& recycle) {
  if (auto policy = apply_marker_policy(at.instance_dir, game_closed_confirmed, probe); !policy)
    return error::fail(std::move(policy.error()));
  auto read = read_sync_settings(at.instance_dir);
  if (!read) return error::fail(std::move(read.error()));
  // No record, or the kind is off: there is nothing to repair, which is a success with an empty
  // outcome.
  if (!*read || !(*read)->state(kind).enabled) return std::optional<KindOutcome>();
  Sidecar record = std::move(**read);
  const auto shared = shared_sync_dir(at.data_root);
  // No reset is needed on this path, because replace_shared_copy writes a new baseline and drops
  // the pending record itself.
  if (repair == Repair::ReplaceShared)
    return finish(at, std::move(record), kind, replace_shared_copy(at.instance_dir, shared, at.facts, kind));
  if (repair == Repair::ReplaceOwn)
    if (auto r = set_aside_damaged_game_file(at.instance_dir, kind, recycle); !r) return error::fail(std::move(r.error()));
  // Without a baseline the sync point below treats the instance as joining, so old records cannot
  // steer the result.
  if (auto r = reset_kind_records(at.instance_dir, kind); !r) return error::fail(std::move(r.error()));
  record.set(kind, {true, Join::UseShared});
  if (auto w = write_sync_settings(at.instance_dir, record); !w) return error::fail(std::move(w.error()));
  SyncEnvironment env = standard_environment();
  // Copies the join sets aside go through the same disposal step as the damaged file, rather than
  // the standard one.
  env.dispose = recycle;
  return finish(at, std::move(record), kind,
                run_sync_point(at.instance_dir, shared, at.facts, kind, Join::UseShared, env));
}

namespace {

// Loads the instance file first, because its game version and loader decide which facts are read;
// an instance that cannot be loaded fails here, before a sync file is touched.
Result<SyncFolders> folders(core::App& app, const std::string& instance_id) {
  const auto& root = app.data_root();
  auto instance = instances::load_instance_file(root, instance_id);
  if (!instance) return error::fail(std::move(instance.error()));
  auto dir = root.instance_dir(instance_id);
  if (!dir) return error::fail(error::io_failure("<instance_dir>", error::error_display(dir.error())));
  return SyncFolders{root.app_dir(), *dir,
                     read_game_version_facts(root.versions_dir(), instance->mc_version, instance->loader)};
}

std::optional<SyncOutcome> wire(const std::optional<KindOutcome>& outcome) {
  if (!outcome) return std::nullopt;
  return to_wire(*outcome);
}

}  // namespace

Result<SectionState> settings_sync_state(core::App& app, std::string instance_id) {
  auto at = folders(app, instance_id);
  if (!at) return error::fail(std::move(at.error()));
  return read_sync_state(at->data_root, at->instance_dir, at->facts);
}

Result<std::optional<SyncOutcome>> settings_sync_set_kind(core::App& app, std::string instance_id, Kind kind,
                                                          bool enabled, std::optional<Join> join,
                                                          bool game_closed_confirmed) {
  // Claimed before the folders are resolved, so a refused claim ends the command before it reads
  // or changes the instance.
  auto claim = process::claim_write(instance_id);
  if (!claim) return error::fail(std::move(claim.error()));
  auto at = folders(app, instance_id);
  if (!at) return error::fail(std::move(at.error()));
  auto outcome = set_kind_membership(*at, kind, enabled, join, game_closed_confirmed, is_java_process);
  if (!outcome) return error::fail(std::move(outcome.error()));
  return wire(*outcome);
}

// Resolves only the folder and skips the instance file, so syncing can be stopped even when that
// file does not load.
Result<std::monostate> settings_sync_stop(core::App& app, std::string instance_id, std::optional<Kind> kind) {
  auto claim = process::claim_write(instance_id);
  if (!claim) return error::fail(std::move(claim.error()));
  auto dir = app.data_root().instance_dir(instance_id);
  if (!dir) return error::fail(error::io_failure("<instance_dir>", error::error_display(dir.error())));
  if (auto r = stop_kinds(*dir, kind, recycle_file); !r) return error::fail(std::move(r.error()));
  return std::monostate{};
}

Result<std::optional<SyncOutcome>> settings_sync_repair(core::App& app, std::string instance_id, Kind kind,
                                                        Repair repair, bool game_closed_confirmed) {
  auto claim = process::claim_write(instance_id);
  if (!claim) return error::fail(std::move(claim.error()));
  auto at = folders(app, instance_id);
  if (!at) return error::fail(std::move(at.error()));
  auto outcome = repair_kind(*at, kind, repair, game_closed_confirmed, is_java_process, recycle_file);
  if (!outcome) return error::fail(std::move(outcome.error()));
  return wire(*outcome);
}

// The name lists follow the parameter order of the functions they describe; keep both in step when
// a parameter is added or moved.
void register_settings_sync_commands(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&settings_sync_state>(
      "settings_sync_state", ipc::Mode::Async, {"app", "instance_id"},
      " What the Shared game settings section shows: each kind's toggle, pending join and\n"
      " availability, and the last failure. Only reads."));
  registry.add(ipc::def_command<&settings_sync_set_kind>(
      "settings_sync_set_kind", ipc::Mode::Async,
      {"app", "instance_id", "kind", "enabled", "join", "game_closed_confirmed"},
      " Turns one kind on (joining now when the version allows) or off; null when turned off."));
  registry.add(ipc::def_command<&settings_sync_stop>(
      "settings_sync_stop", ipc::Mode::Async, {"app", "instance_id", "kind"},
      " Stops syncing a kind in this instance, or everything without a kind; an unreadable\n"
      " settings-sync.json goes to the Trash."));
  registry.add(ipc::def_command<&settings_sync_repair>(
      "settings_sync_repair", ipc::Mode::Async, {"app", "instance_id", "kind", "repair", "game_closed_confirmed"},
      " The way out of a sync file that does not parse; null when there was nothing to repair."));
}

}  // namespace quarnel::settings_sync
