/*
 * Starts an instance's game and follows it until it has exited. start() claims the instance, syncs
 * settings, gathers Java, jars, natives, assets and log configuration, builds the arguments and
 * spawns the process; it then registers the run and hands a Watch to a detached exit_watcher
 * thread. That thread waits for the exit, syncs again, removes the registry entry, reaps the child
 * and reports the result. The game registry is the shared state that decides who owns a run: work
 * after the exit goes ahead only while the entry still names the watcher's pid.
 */
#include "launch/spawn.hpp"

#include <fmt/format.h>
#include <sys/sysinfo.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "core/featured_server.hpp"
#include "diag/diag.hpp"
#include "forge/processors.hpp"
#include "instances/journal/journal.hpp"
#include "logs/retention.hpp"
#include "instances/settings/app_file.hpp"
#include "instances/settings/gpu_follow_up.hpp"
#include "ipc/events.hpp"
#include "java/defaults.hpp"
#include "java/paths.hpp"
#include "java/probe.hpp"
#include "jre/install.hpp"
#include "launch/console_xml.hpp"
#include "launch/natives.hpp"
#include "launch/playtime.hpp"
#include "launch/process_exited.hpp"
#include "launch/process_spawned.hpp"
#include "launch/settings_sync_exit_failed.hpp"
#include "settings_sync/marker.hpp"
#include "presence/presence.hpp"
#include "process/datapack_update_guard.hpp"
#include "process/game_process.hpp"
#include "process/game_registry.hpp"
#include "process/instance_claims.hpp"
#include "process/repair_flag.hpp"
#include "process/tree_kill.hpp"
#include "util/record_reader.hpp"
#include "util/record_writer.hpp"
#include "util/uuid.hpp"
#include "versions/assets.hpp"
#include "versions/libraries.hpp"
#include "versions/log_config.hpp"
#include "versions/version_json.hpp"
#include "worlds/servers_dat.hpp"

namespace quarnel::launch {

namespace fs = std::filesystem;
using error::variants::Io;

namespace {

// Guards both seams and window_hooks. Readers take a copy and call it after the lock is released,
// so a hook may itself call set_window_hooks without a deadlock.
std::mutex seams_mutex;
LaunchSeams seams;
WindowHooks window_hooks;

WindowHooks current_window_hooks() {
  std::lock_guard lock(seams_mutex);
  return window_hooks;
}

LaunchSeams current_seams() { return current_launch_seams(); }

std::optional<std::uint64_t> sysinfo_ram_mb() {
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return std::nullopt;
  // totalram counts units of mem_unit bytes, so the product is needed before the shift to MiB:
  // 17179869184 bytes >> 20 gives 16384.
  const auto bytes = static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
  return bytes >> 20;
}

// The journal entry of a run that ended, told by how it ended.
void record_run(const EndedSession& session, instances::journal::LaunchOutcome outcome,
                std::optional<std::int32_t> code, std::optional<std::string> log_path) {
  instances::journal::journal_record(
      session.instance_dir,
      instances::journal::JournalEvent{instances::journal::JournalEvent::Launch{
          outcome, code, static_cast<double>(session.seconds), std::move(log_path)}});
}

// The exit teardown at application exit stops games without waiting for their status.
void install_teardown_hook() {
  static std::once_flag once;
  // start() comes through here on each launch; the hook is set on the first one only.
  std::call_once(once, [] {
    process::set_teardown_hook([](const process::RunningGame& game) {
      // Ending the session yields a value once, so a run that exit_watcher has already recorded is
      // not journaled again. Neither an exit code nor a log path is at hand here.
      if (auto session = playtime_session_end(game.instance_id))
        record_run(*session, instances::journal::LaunchOutcome::Stopped, std::nullopt, std::nullopt);
    });
  });
}

struct JavaDecision {
  fs::path program;
  bool explicit_choice = false;
};

// Picks the Java program: a choice made for the instance or in the defaults comes first, otherwise
// the managed runtime for the component. A chosen Java that cannot be used fails the launch; there
// is no quiet fallback to the managed one.
Result<JavaDecision> choose_java(const data_root::DataRoot& root,
                                 const instances::InstanceFile& instance,
                                 const std::string& component, std::uint32_t major) {
  std::vector<instances::JavaDefault> rows;
  // With a Java set on the instance the defaults are not read at all, so an unreadable defaults
  // file cannot block that instance.
  if (!instance.java) {
    auto read = java::read_java_defaults(root);
    if (auto* failure = std::get_if<std::string>(&read))
      return error::fail(error::variants::JavaSettingsUnreadable{.details = *failure});
    rows = std::get<std::vector<instances::JavaDefault>>(std::move(read));
  }
  const fs::path managed = jre::managed_java_path(root, component);
  const auto chosen = java::resolve_java_choice(instance.java, false, rows, major);
  if (chosen) {
    const auto refuse = [&](const java::JavaUnusableReason& reason) {
      diag::write(fmt::format("java: the Java {} cannot be used: {} ({})",
                              java::java_origin_label(chosen->origin), chosen->path,
                              ipc::to_wire(reason).dump()));
      return error::fail(error::variants::JavaUnusable{
          .path = chosen->path, .origin = chosen->origin, .reason = reason});
    };
    auto normalized = java::normalize_java_path(chosen->path);
    if (auto* reason = std::get_if<java::JavaUnusableReason>(&normalized)) return refuse(*reason);
    const fs::path program = std::get<fs::path>(normalized);
    auto probe = java::probe_java(program, major);
    if (auto* reason = std::get_if<java::JavaUnusableReason>(&probe)) return refuse(*reason);
    const auto& report = std::get<java::JavaReport>(probe);
    // The verdict on the Java version is logged but not acted on here: any Java that yields a
    // report is accepted.
    diag::write(fmt::format("java: {}: {} (Java {}, {}, {}; this version needs Java {})",
                            java::java_origin_label(chosen->origin), program.string(),
                            report.version, report.arch, ipc::to_wire(report.verdict).dump(),
                            major));
    return JavaDecision{program, true};
  }
  std::error_code ec;
  const fs::path marker = jre::managed_runtime_marker_path(root, component);
  // The managed runtime counts as installed only when its marker exists too; a java file alone is
  // not enough. Without the marker the second lookup is skipped and ec stays clear, so the result
  // is ManagedJavaMissing and not an I/O error.
  const bool marker_there = fs::exists(marker, ec);
  if (ec)
    return error::fail(
        error::io_failure(managed, fmt::format("{}: {}", marker.string(), ec.message())));
  const bool java_there = marker_there && fs::exists(managed, ec);
  if (ec)
    return error::fail(
        error::io_failure(managed, fmt::format("{}: {}", managed.string(), ec.message())));
  if (!java_there) return error::fail(error::variants::ManagedJavaMissing{.component = component});
  diag::write(fmt::format("java: Quarnel's runtime {} (this version needs Java {})",
                          managed.string(), major));
  return JavaDecision{managed, false};
}

// PRIME offload for the game when Settings prefer a GPU; nothing here fails the launch.
std::vector<std::pair<std::string, std::string>> gpu_environment(const data_root::DataRoot& root) {
  auto settings = instances::read_app_json(root.app_file());
  if (!settings) {
    diag::write(fmt::format("gpu: cannot read the preference, applying nothing: {}",
                            error::error_display(settings.error())));
    return {};
  }
  return instances::gpu_launch_env(settings->general.gpu_preference);
}

// Where the game reads its assets by name. A pre-1.6 index's copies live in the game folder and
// are brought up to date at each launch, as the install makes them.
Result<fs::path> game_assets_dir(const fs::path& assets_dir, const versions::VersionDetails& record,
                                 const fs::path& game_dir) {
  if (!record.asset_index) return assets_dir;
  const std::string& id = record.asset_index->id;
  auto index = versions::read_asset_index(assets_dir, id);
  if (!index) {
    diag::write(fmt::format("launch: asset index {} unreadable, the game gets the assets folder ({})",
                            id, error::error_display(index.error())));
    return assets_dir;
  }
  auto target = versions::legacy_assets_dir(assets_dir, id, *index, game_dir);
  if (!target) return assets_dir;
  // Only an index that maps to resources is copied here. Any other legacy target is handed on as
  // it is.
  if (index->map_to_resources) {
    auto copied = versions::copy_legacy_assets(assets_dir, *index, *target);
    if (!copied) return error::fail(std::move(copied.error()));
  }
  return std::move(*target);
}

// What a watcher thread needs after start() has returned. Everything is held by value except app,
// which must outlive the detached thread.
struct Watch {
  core::App* app = nullptr;
  std::uint32_t pid = 0;
  std::string instance_id;
  std::string version_id;
  fs::path instance_dir;
  fs::path log_path;
  data_root::DataRoot root;
  std::optional<settings_sync::LaunchSyncContext> sync;
  std::shared_future<void> console;  // the decoded console written out
};

// The sync point after exit, only while the registry still names this run: a newer run of the
// instance, or the teardown at exit, owns the files otherwise.
void sync_after_game(const Watch& w) {
  if (!w.sync || process::games().running_pid(w.instance_id) != w.pid) return;
  try {
    auto failure = settings_sync::sync_after_exit(*w.sync, w.instance_dir);
    if (!failure) return;
    diag::write(fmt::format("settings sync after exit failed for {}: {}", w.instance_id,
                            settings_sync::describe(*failure)));
    // The inner try keeps a failed announcement apart from a failed sync in the log. The outer one
    // matters more: an exception leaving a detached thread would terminate the process.
    try {
      ipc::emit(w.app->events(), SettingsSyncExitFailed{w.instance_id, *failure});
    } catch (const std::exception& e) {
      diag::write(fmt::format("settings sync: could not announce the failure ({})", e.what()));
    }
  } catch (const std::exception& e) {
    diag::write(fmt::format("settings sync after exit did not finish ({})", e.what()));
  }
}

void run_log_retention(const Watch& w) {
  auto r = logs::apply_configured_retention(w.root, w.instance_id);
  if (!r)
    diag::write(fmt::format("log-retention: cleanup failed for {}: {}", w.instance_id,
                            error::error_display(r.error())));
}

// Raised in start() before the thread exists and lowered by Done as exit_watcher returns, on its
// early return too.
std::atomic<std::size_t> watchers{0};

// Runs on its own thread for one game, and its order matters: wait, sync, drop the registry entry,
// reap, then report.
void exit_watcher(Watch w) {
  struct Done {
    ~Done() { --watchers; }
  } done;
  const std::int32_t code = process::wait_game_exit(w.pid);
  // The launch log is whole before anyone is told to read it; a child the game left holding its
  // console does not hold the exit up for long.
  if (w.console.valid()) w.console.wait_for(std::chrono::seconds(10));
  // Must come before the entry is removed, because sync_after_game compares the registered pid
  // with its own and would otherwise do nothing.
  sync_after_game(w);
  auto& games = process::games();
  // The child is not reaped yet, so its pid still names it while the entry goes away.
  const bool ours = games.remove_running_if_pid(w.instance_id, w.pid);
  // Reaping frees the pid for reuse by the system. Were it done before the removal,
  // stop_instance_game could find the old pid in the registry and kill an unrelated process.
  process::reap_game(w.pid);
  // When the entry was already gone or named another pid, the child is still reaped, but reporting
  // is left to the entry's owner.
  if (!ours) return;
  const bool user_requested = games.take_stop_requested(w.instance_id);
  presence::presence_game_exited(w.instance_id);
  const std::string log_text = w.log_path.string();
  // Recorded before the event: the page re-reads play time and history when it arrives.
  if (auto session = playtime_session_end(w.instance_id)) {
    // The user's stop outranks the exit code, because killing a game usually leaves a nonzero one:
    // -1 after Stop is Stopped, -1 without it is Crashed, and 0 without it is Ok.
    const auto outcome = user_requested ? instances::journal::LaunchOutcome::Stopped
                         : code != 0    ? instances::journal::LaunchOutcome::Crashed
                                        : instances::journal::LaunchOutcome::Ok;
    record_run(*session, outcome, code, log_text);
  }
  // A failed emit is dropped so that log retention and the window hook still run.
  try {
    ipc::emit(w.app->events(), ProcessExited{w.instance_id, w.version_id, code, user_requested, log_text});
  } catch (const std::exception&) {
  }
  run_log_retention(w);
  if (const auto hooks = current_window_hooks(); hooks.exit_handled) hooks.exit_handled(*w.app);
}

// The sync point before launch; a job that throws did not finish.
Result<std::optional<settings_sync::LaunchSyncContext>> sync_before_launch(
    const settings_sync::BeforeLaunchInput& input) {
  try {
    return settings_sync::settings_sync_before_launch(input);
  } catch (const std::exception& e) {
    return error::fail(error::io_failure("<settings sync>", e.what()));
  }
}

}  // namespace

fs::path running_marker_path(const fs::path& instance_dir) {
  return settings_sync::running_marker_path(instance_dir);
}

Result<void> write_running_marker(const fs::path& instance_dir, std::uint32_t pid,
                                  std::uint64_t started_unix_ms) {
  return settings_sync::write_running_marker(instance_dir, pid, started_unix_ms);
}

void set_window_hooks(WindowHooks hooks) {
  std::lock_guard lock(seams_mutex);
  window_hooks = std::move(hooks);
}

LaunchSeams current_launch_seams() {
  std::lock_guard lock(seams_mutex);
  return seams;
}

LaunchSeams replace_launch_seams(LaunchSeams next) {
  std::lock_guard lock(seams_mutex);
  // Hands back the previous seams, so a caller can put them in place again later.
  return std::exchange(seams, std::move(next));
}

std::string launch_log_file_name() {
  static std::atomic<std::uint64_t> counter{0};
  // The counter separates launches within one second, for example launch-1700000000-0.log and
  // launch-1700000000-1.log. It starts again at 0 with each run of the application, where the
  // seconds keep the names apart.
  return fmt::format("launch-{}-{}.log", now_unix_ms() / 1000, counter++);
}

// Raises the setting to at least 512 MB, then caps it at the machine's memory. 256 becomes 512;
// 8192 on a 4096 MB machine becomes 4096. The cap comes last and so wins over the floor, and with
// the total unknown there is no cap.
std::uint32_t launch_heap_mb(std::uint32_t max_heap_mb, std::optional<std::uint64_t> total_mb) {
  std::uint32_t heap = std::max<std::uint32_t>(max_heap_mb, 512);
  if (total_mb) heap = static_cast<std::uint32_t>(std::min<std::uint64_t>(heap, *total_mb));
  return heap;
}

std::size_t exit_watchers_in_flight() { return watchers.load(); }

std::optional<std::uint64_t> machine_ram_mb() {
  const LaunchSeams seam = current_seams();
  // A seam replaces the system query entirely, including its empty result.
  return seam.total_ram_mb ? seam.total_ram_mb() : sysinfo_ram_mb();
}

void stop_instance_game(const std::string& instance_id) {
  auto& games = process::games();
  const auto pid = games.running_pid(instance_id);
  if (!pid) return;
  // The mark is set before the kill, since exit_watcher may wake at once and read it to tell a
  // stop from a crash.
  games.mark_stop_requested(instance_id);
  process::kill_process_tree(*pid);
}

// Returns the pid of the started game. Up to the spawn any failure returns an error and drops the
// claim; after it the game is running, so later trouble is logged or ignored and never turned into
// an error.
Result<std::uint32_t> start(core::App& app, const std::string& version_id,
                            const std::optional<QuickPlay>& quick_play,
                            const instances::InstanceFile& instance,
                            const accounts::Account& account, const LaunchOptions& options) {
  const LaunchSeams seam = current_seams();
  auto& games = process::games();
  // Held until the run is registered, so a second start of the same instance is refused while this
  // one is still preparing.
  auto claim = games.try_claim_start(instance.id);
  if (!claim) return error::fail(error::variants::AlreadyRunning{.instance_id = instance.id});
  const std::uint64_t processor_runs =
      seam.processor_runs ? seam.processor_runs() : forge::processor_runs_in_flight();
  if (process::DatapackUpdateGuard::is_held() || process::maintenance_is_active(instance.id) ||
      processor_runs > 0 || process::repair_in_progress().load())
    return error::fail(error::variants::InstanceBusy{});
  // Clears a stop mark left over from before. Otherwise a normal exit of this run could be
  // recorded as stopped by the user.
  games.take_stop_requested(instance.id);

  const data_root::DataRoot& root = app.data_root();
  auto instance_dir = root.instance_dir(instance.id);
  if (!instance_dir)
    return error::fail(
        error::io_failure("<instance_dir>", error::error_display(instance_dir.error())));
  const fs::path versions_dir = root.versions_dir();
  const fs::path libraries_dir = root.libraries_dir();
  const fs::path assets_dir = root.assets_dir();
  const fs::path game_dir = *instance_dir / ".minecraft";
  const fs::path natives_dir = *instance_dir / "natives";
  const fs::path logs_dir = *instance_dir / "logs";

  // Stays empty when the sync is skipped, and then neither the running marker is written nor the
  // sync after exit done.
  std::optional<settings_sync::LaunchSyncContext> sync;
  if (!options.skip_settings_sync) {
    auto before = sync_before_launch({root.app_dir(), *instance_dir, versions_dir,
                                      instance.mc_version, instance.loader,
                                      options.game_closed_confirmed});
    if (!before) return error::fail(std::move(before.error()));
    sync = std::move(*before);
  }
  // Always, also when the sync was skipped: every launch puts the featured server back on top.
  if (const auto& featured = core::featured_server())
    worlds::run_featured_pin(game_dir / "servers.dat", featured->name, featured->address);

  const fs::path record_path = versions::version_json_path(versions_dir, version_id);
  std::string bytes;
  if (auto ec = util::read_file_bytes(record_path, bytes))
    return error::fail(error::io_failure(record_path, ec.message()));
  auto record = versions::parse_version_details(bytes);
  if (!record) return error::fail(error::io_failure(record_path, "parse: " + record.error()));

  // A loader version builds on the instance's Minecraft version; any other id is its own base. The
  // base selects the client jar and is named in errors about it.
  const std::string base_id =
      parse_loader_version_id(version_id, instance.mc_version) ? instance.mc_version : version_id;
  auto plan = effective_version_paths(*record, versions_dir, version_id, base_id);
  if (!plan) return error::fail(std::move(plan.error()));

  // A record that names no Java gets the jre-legacy component and Java 8.
  const std::string component =
      record->java_version ? record->java_version->component : std::string("jre-legacy");
  const std::uint32_t major = record->java_version ? record->java_version->major_version : 8;
  auto java = choose_java(root, instance, component, major);
  if (!java) return error::fail(std::move(java.error()));

  auto version_jar = ensure_version_jar(*plan, base_id);
  if (!version_jar) return error::fail(std::move(version_jar.error()));
  const auto host = versions::host_platform();
  if (auto r = prepare_natives(record->libraries, libraries_dir, natives_dir, host.os, host.arch); !r)
    return error::fail(std::move(r.error()));
  // Both folders must exist before the steps below: assets may be copied into the game folder, and
  // the spawn is given the logs folder.
  for (const fs::path& dir : {game_dir, logs_dir}) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return error::fail(error::io_failure(dir, ec.message()));
  }

  auto game_assets = game_assets_dir(assets_dir, *record, game_dir);
  if (!game_assets) return error::fail(std::move(game_assets.error()));
  // The published log configuration keeps the game's logging from acting on what it logs: a
  // version that names one never starts without it.
  std::optional<std::string> logging_argument;
  bool xml_console = false;
  if (auto logging = versions::version_logging(versions_dir, *record, version_id)) {
    auto fetched = versions::ensure_log_config(app.events(), assets_dir, logging->file);
    if (!fetched)
      return error::fail(error::variants::LogConfigUnavailable{
          .mc_version = instance.mc_version,
          .file = logging->file.id,
          .cause = error::box(std::move(fetched.error()))});
    const fs::path file = *versions::log_config_path(assets_dir, logging->file);
    logging_argument = substitute_placeholders(logging->argument, {{"path", file.string()}});
    // Only this type makes the spawn below add console_command(); otherwise it passes an empty
    // command.
    xml_console = logging->type == "log4j2-xml";
  }

  // Filled by position, so the order must follow ArgumentContext's members. The record and the
  // account go in as pointers to objects that live until start() returns, and the two moved values
  // are not used afterwards.
  ArgumentContext context{libraries_dir, assets_dir, natives_dir, game_dir, *version_jar,
                          &*record,      &account,   host.os,     host.arch, quick_play,
                          seam.read_token, std::move(*game_assets), std::move(logging_argument)};
  auto game_args = build_game_arguments(context);
  if (!game_args) return error::fail(std::move(game_args.error()));
  const std::uint32_t heap = launch_heap_mb(instance.max_heap_mb, machine_ram_mb());
  std::vector<std::string> args = heap_arguments(instance.min_heap_mb, heap);
  // The instance's extra options go ahead of the built arguments, because java takes JVM options
  // only before the main class.
  for (auto& token : sanitize_extra_jvm_args(instance.extra_jvm_args)) args.push_back(std::move(token));
  args.insert(args.end(), std::make_move_iterator(game_args->begin()),
              std::make_move_iterator(game_args->end()));

  // The log name is passed as a function and not as a finished string, so a name is made only when
  // it is called.
  auto spawned = process::spawn_game(
      {java->program, std::move(args), game_dir, gpu_environment(root), logs_dir,
       &launch_log_file_name, xml_console ? console_command() : std::vector<std::string>{}});
  if (auto* failed = std::get_if<process::SpawnFailed>(&spawned)) {
    if (failed->log_failed) return error::fail(error::io_failure(failed->log_file, failed->details));
    return error::fail(error::variants::JavaSpawn{.details = failed->details});
  }
  auto& game = std::get<process::SpawnedGame>(spawned);
  const std::uint32_t pid = game.pid;
  const fs::path log_path = game.log_file;

  install_teardown_hook();
  // Read before this game is added; afterwards the answer would be true for each launch.
  const bool another_running = games.any_running();
  // Registering comes before the claim is released, so the instance is at no moment neither
  // claimed nor running. The heap recorded is the capped value that the game was given.
  games.add_running({instance.id, account.id, pid, heap});
  claim.reset();
  // A marker that cannot be written is only logged, as the game is already running.
  if (sync)
    if (auto marked = write_running_marker(*instance_dir, pid, static_cast<std::uint64_t>(
                                               std::max<std::int64_t>(0, now_unix_ms())));
        !marked)
      diag::write(fmt::format("settings sync: could not write the running-game marker ({})",
                              marked.error().message()));

  try {
    ipc::emit(app.events(), ProcessSpawned{instance.id, version_id, pid});
  } catch (const std::exception&) {
  }
  // The session must be open before the watcher thread starts. A game that exits at once would
  // otherwise find no session to end, and its run would be missing from play time and journal.
  playtime_session_begin(instance.id, *instance_dir);
  presence::presence_follow_log(instance.id, fmt::format("Minecraft {}", instance.mc_version),
                                now_unix_ms(), game_dir);
  if (const auto hooks = current_window_hooks(); hooks.game_started)
    hooks.game_started(app, instance.id, pid, another_running);
  // Counted before the thread is created, so exit_watchers_in_flight never reads 0 while a watcher
  // is about to begin.
  ++watchers;
  std::thread(exit_watcher, Watch{&app, pid, instance.id, version_id, *instance_dir, log_path,
                                  root, std::move(sync), std::move(game.output_written)})
      .detach();
  return pid;
}

}  // namespace quarnel::launch
