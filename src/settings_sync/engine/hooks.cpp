/*
 * Ties settings sync to the launcher's events. A launch, an exit and a servers edit all end in
 * apply_settings_sync_to_instance, which runs the requested kinds through run_sync_point and
 * stores changed state in the instance's record. Launch and edit first consult the running-game
 * marker; the exit path removes it once its sync is done. The facts read before a launch travel in
 * the launch context to the exit, so both syncs judge the same game version. install_settings_sync
 * registers the callbacks and has to run before the first event that should sync.
 */
#include "settings_sync/engine/hooks.hpp"

#include <fmt/format.h>

#include "diag/diag.hpp"
#include "instances/clone/clone.hpp"
#include "instances/settings/app_file.hpp"
#include "mods/modpack/update/reimport.hpp"
#include "process/process_image.hpp"
#include "settings_sync/edit_sync.hpp"
#include "settings_sync/engine/engine.hpp"
#include "settings_sync/file_ops.hpp"
#include "settings_sync/launch_points.hpp"
#include "settings_sync/marker.hpp"
#include "settings_sync/shared_dir.hpp"

namespace quarnel::settings_sync {

namespace fs = std::filesystem;
namespace v = error::variants;

std::string_view marker_state_name(MarkerState state) {
  switch (state) {
    case MarkerState::Clear: return "Clear";
    case MarkerState::Alive: return "Alive";
    case MarkerState::Unknown: return "Unknown";
  }
  return "Unknown";
}

// A process that cannot be inspected is CannotTell, not Gone: Gone would let running_marker_read
// delete the marker without asking the user.
ProbeAnswer is_java_process(std::uint32_t pid) {
  switch (process::pid_is_java(pid)) {
    case process::ImageCheck::Matches: return ProbeAnswer::Alive;
    case process::ImageCheck::NotMatching: return ProbeAnswer::Gone;
    case process::ImageCheck::Inaccessible: return ProbeAnswer::CannotTell;
  }
  return ProbeAnswer::CannotTell;
}

// Reading can delete: a marker found stale is removed before Clear is returned, and a failed
// removal is an error instead of Clear. A marker that does not parse gives Unknown and stays on
// disk.
Result<MarkerState> running_marker_read(const fs::path& instance_dir, const ProcessProbe& probe) {
  auto bytes = read_file_if_exists(SyncFile::Records, std::nullopt, running_marker_path(instance_dir));
  if (!bytes) return error::fail(std::move(bytes.error()));
  if (!*bytes) return MarkerState::Clear;
  auto marker = parse_marker(**bytes);
  if (!marker) return MarkerState::Unknown;
  // The pid is probed only for a marker from another launcher session; one carrying this session's
  // id is stale whatever its pid.
  if (marker->session != launcher_session_id()) {
    switch (probe(marker->pid)) {
      case ProbeAnswer::Alive: return MarkerState::Alive;
      case ProbeAnswer::CannotTell: return MarkerState::Unknown;
      case ProbeAnswer::Gone: break;
    }
  }
  if (auto r = running_marker_remove(instance_dir); !r) return error::fail(std::move(r.error()));
  return MarkerState::Clear;
}

// The user's confirmation settles only Unknown. A process the probe reports Alive is refused even
// when game_closed_confirmed is true.
Result<void> apply_marker_policy(const fs::path& instance_dir, bool game_closed_confirmed, const ProcessProbe& probe) {
  auto state = running_marker_read(instance_dir, probe);
  if (!state) return error::fail(std::move(state.error()));
  switch (*state) {
    case MarkerState::Clear: return {};
    case MarkerState::Alive: return error::fail(v::SettingsSyncGameRunning{});
    case MarkerState::Unknown:
      if (!game_closed_confirmed) return error::fail(v::SettingsSyncAskGameClosed{});
      // With the marker gone the next check reads Clear, so the user is not asked again about the
      // same game.
      return running_marker_remove(instance_dir);
  }
  return {};
}

namespace {

// Whether a run over these kinds without a failure settles the stored error. An error without a
// kind is settled by any such run; a Hotbars error survives a run over Servers alone.
bool clears(const std::optional<SyncFailure>& last, std::span<const Kind> kinds) {
  if (!last) return false;
  if (!last->kind) return true;
  return std::find(kinds.begin(), kinds.end(), *last->kind) != kinds.end();
}

}  // namespace

// Does not look at the marker, so callers must know that no game is using the files. Kinds run in
// the given order up to the first failure, which is returned; an instance without a record is left
// alone.
std::optional<SyncFailure> apply_settings_sync_to_instance(const fs::path& data_root, const fs::path& instance_dir,
                                                           const GameVersionFacts& facts,
                                                           std::span<const Kind> kinds, bool record_failure) {
  auto read = read_sync_settings(instance_dir);
  if (!read) return failure_from_error(std::nullopt, read.error());
  if (!*read) return std::nullopt;
  const Sidecar& record = **read;
  const auto shared = shared_sync_dir(data_root);
  // Changes go into a copy, so comparing it with the record as read shows whether anything needs
  // writing.
  Sidecar working = record;
  std::optional<SyncFailure> failed;
  const auto env = standard_environment();
  for (Kind kind : kinds) {
    const KindState state = record.state(kind);
    if (!record.has(kind) || !state.enabled) continue;
    auto outcome = run_sync_point(instance_dir, shared, facts, kind, state.join, env);
    if (!outcome) {
      failed = failure_from_error(kind, outcome.error());
      // Without record_failure the previously stored error stays as it was, and the failure
      // reaches only the caller.
      if (record_failure) working.last_error = failed;
      // Later kinds are not tried and keep their join state, while joins completed earlier in the
      // loop are still written below.
      break;
    }
    if (outcome_completes_join(*outcome)) working.set(kind, {true, Join::Done});
  }
  // The test uses the requested kinds, not the enabled ones, so an error of a kind switched off
  // since then is cleared too.
  if (!failed && clears(working.last_error, kinds)) working.last_error.reset();
  if (!(working == record))
    if (auto w = write_sync_settings(instance_dir, working); !w) {
      auto failure = failure_from_error(std::nullopt, w.error());
      // A sync failure outranks a failed write of the record, which is returned only when the
      // kinds themselves went through.
      if (!failed) failed = failure;
    }
  return failed;
}

// An empty optional means the instance syncs nothing: the launch goes on, without a context for
// the exit.
Result<std::optional<GameVersionFacts>> sync_before_launch(const BeforeLaunchArgs& args, const ProcessProbe& probe) {
  auto read = read_sync_settings(args.instance_dir);
  // A failed read does not return here. The marker policy still gets its say first, then
  // apply_settings_sync_to_instance reads the record again and reports the failure.
  if (read && (!*read || !(*read)->any_enabled())) return std::optional<GameVersionFacts>();
  if (auto policy = apply_marker_policy(args.instance_dir, args.game_closed_confirmed, probe); !policy)
    return error::fail(std::move(policy.error()));
  auto facts = read_game_version_facts(args.versions_dir, args.mc_version, args.loader);
  if (auto failure = apply_settings_sync_to_instance(args.data_root, args.instance_dir, facts, kAllKinds, false))
    return error::fail(v::SettingsSyncFailed{.sync_kind = failure->kind, .file = failure->file, .reason = failure->reason});
  return std::optional<GameVersionFacts>(std::move(facts));
}

// The marker goes last and whether or not the sync failed, so it stays in place while files are
// being written. Failing to remove it is logged and does not change the result.
std::optional<SyncFailure> sync_after_exit(const fs::path& data_root, const fs::path& instance_dir,
                                           const GameVersionFacts& facts) {
  auto failure = apply_settings_sync_to_instance(data_root, instance_dir, facts, kAllKinds, true);
  if (auto removed = running_marker_remove(instance_dir); !removed)
    diag::write(fmt::format("settings sync: could not remove the running-game marker ({})",
                            error::error_display(removed.error())));
  return failure;
}

std::optional<SyncFailure> sync_servers_after_edit(const fs::path& data_root, const fs::path& instance_dir,
                                                   const fs::path& versions_dir, const std::string& mc_version,
                                                   LoaderKind loader, const ProcessProbe& probe) {
  auto read = read_sync_settings(instance_dir);
  if (read && (!*read || !(*read)->state(Kind::Servers).enabled)) return std::nullopt;
  auto state = running_marker_read(instance_dir, probe);
  if (!state) return failure_from_error(Kind::Servers, state.error());
  // Not returned as a failure, since the edit itself is already on disk. The empty result
  // therefore does not prove that a sync took place.
  if (*state != MarkerState::Clear) {
    diag::write(fmt::format(
        "settings sync: {} not synced after an edit: a game started before Quarnel restarted may still run ({})",
        game_file_name(Kind::Servers), marker_state_name(*state)));
    return std::nullopt;
  }
  const auto facts = read_game_version_facts(versions_dir, mc_version, loader);
  constexpr Kind kServers[] = {Kind::Servers};
  return apply_settings_sync_to_instance(data_root, instance_dir, facts, kServers, true);
}

// A clone follows its source's enabled kinds alone; the app setting is asked only when there is no
// source. False means no record was written.
Result<bool> join_new_instance(const fs::path& app_json, const fs::path& instance_dir,
                               const std::optional<fs::path>& clone_source) {
  std::vector<Kind> kinds;
  if (!clone_source) {
    auto app = instances::read_app_json(app_json);
    if (!app) return error::fail(std::move(app.error()));
    if (!app->general.settings_sync_new_instances) return false;
    kinds.assign(std::begin(kAllKinds), std::end(kAllKinds));
  } else {
    auto source = read_sync_settings(*clone_source);
    if (!source) return error::fail(std::move(source.error()));
    if (!*source) return false;
    for (Kind kind : kAllKinds)
      if ((*source)->state(kind).enabled) kinds.push_back(kind);
    if (kinds.empty()) return false;
  }
  Sidecar record;
  // UseShared whatever the source's own join says: copying Done would claim a join the new
  // instance never made. The source's last error is not carried over either.
  for (Kind kind : kinds) record.set(kind, {true, Join::UseShared});
  if (auto w = write_sync_settings(instance_dir, record); !w) return error::fail(std::move(w.error()));
  return true;
}

// An unreadable record is an error, not an empty list, so a caller can tell it from an instance
// that syncs nothing.
Result<std::vector<std::string>> enabled_kind_files(const fs::path& instance_dir) {
  auto read = read_sync_settings(instance_dir);
  if (!read) return error::fail(std::move(read.error()));
  std::vector<std::string> out;
  if (!*read) return out;
  for (Kind kind : kAllKinds)
    if ((*read)->state(kind).enabled) out.emplace_back(game_file_name(kind));
  return out;
}

namespace {

struct LaunchState {
  fs::path data_root;
  GameVersionFacts facts;
};

}  // namespace

void install_settings_sync() {
  replace_launch_sync_points(
      {[](const BeforeLaunchInput& in) -> Result<std::optional<LaunchSyncContext>> {
         auto facts = sync_before_launch(
             {in.app_dir, in.instance_dir, in.versions_dir, in.mc_version, in.loader, in.game_closed_confirmed},
             is_java_process);
         if (!facts) return error::fail(std::move(facts.error()));
         if (!*facts) return std::optional<LaunchSyncContext>();
         return std::optional<LaunchSyncContext>(
             LaunchSyncContext{std::make_shared<const LaunchState>(LaunchState{in.app_dir, std::move(**facts)})});
       },
       [](const LaunchSyncContext& context, const fs::path& instance_dir) -> std::optional<SyncFailure> {
         // The cast is unchecked, so the type here must stay the one the launch callback stores in
         // the context.
         const auto* state = static_cast<const LaunchState*>(context.state.get());
         if (!state) return std::nullopt;
         return sync_after_exit(state->data_root, instance_dir, state->facts);
       }});
  replace_edit_sync_hook([](const EditSyncInput& in, Kind kind) -> Result<void> {
    if (kind != Kind::Servers) return {};
    auto failure = sync_servers_after_edit(in.app_dir, in.instance_dir, in.versions_dir, in.instance.mc_version,
                                           in.instance.loader, is_java_process);
    if (failure)
      return error::fail(v::SettingsSyncFailed{.sync_kind = failure->kind, .file = failure->file, .reason = failure->reason});
    return {};
  });
  // A pack's files re-imported leave the game files of the kinds this instance syncs alone.
  mods::modpack::set_shared_sync_files_hook(
      [](const fs::path& instance_dir) { return enabled_kind_files(instance_dir); });
  // The callback returns nothing, so a failed join is only logged and the instance simply starts
  // without a sync record.
  instances::set_settings_sync_enrol(
      [](const data_root::DataRoot& root, std::string_view new_id, const std::optional<fs::path>& source) {
        auto dir = root.instance_dir(new_id);
        if (!dir) return;
        if (auto joined = join_new_instance(root.app_file(), *dir, source); !joined)
          diag::write(fmt::format("settings sync: {} did not join ({})", new_id,
                                  error::error_display(joined.error())));
      });
}

}  // namespace quarnel::settings_sync
