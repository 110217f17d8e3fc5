/*
 * Answers the requests that report, plan, adopt, move, clean up and restart around the data root,
 * and registers them with the command registry. The plans read and report; adoption rewrites the
 * pointer and restarts, while a move also hands the files to the move engine through hooks.
 * Adoption and moves first claim the shared move state with begin_move, and a claim that is
 * neither disarmed nor turned into a finished move falls back to idle when its guard is dropped. A
 * committed move that leaves entries behind is recorded there as restart required, which the
 * retry, open and restart requests then read.
 */
#include "data_root/move_commands/move_commands.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <exception>

#include "data_root/blockers/blockers.hpp"
#include "data_root/folders/folder_actions.hpp"
#include "data_root/log.hpp"
#include "data_root/folders/measure.hpp"
#include "data_root/move_commands/migration_progress.hpp"
#include "data_root/move/move_engine.hpp"
#include "data_root/move/move_note.hpp"
#include "platform/test_stop.hpp"
#include "data_root/move/move_hooks.hpp"
#include "data_root/cleanup/pending_cleanup.hpp"
#include "data_root/location/pointer.hpp"
#include "data_root/location/resolve.hpp"
#include "data_root/move_commands/targets.hpp"
#include "ipc/events.hpp"
#include "platform/restart.hpp"
#include "platform/shell.hpp"

namespace quarnel::data_root {

namespace fs = std::filesystem;
namespace dr = data_root;
using error::variants::DataLocationBusy;
using error::variants::Io;

namespace {

// Growth in bytes, 16777216, that a phase must show since its last event before another one goes
// out.
constexpr std::uint64_t kProgressStep = 16ull * 1024 * 1024;

// Reasons are short codes such as "same" or "fallback_adopt_only" that reach the caller in the
// answer, so a changed code changes the interface.
Error location_invalid(std::string reason) {
  return error::variants::DataLocationInvalid{.reason = std::move(reason)};
}

// The label fills the path slot because there is no path to report; "<default>" and "<redirect>"
// tell which lookup came back empty.
Error unknown_folder(std::string label) {
  return Io{.path = std::move(label), .details = "no home folder is known"};
}

// Runs file work that may throw; a throw is reported like a task that died.
template <class F>
auto guarded(std::string_view label, F&& body) -> decltype(body()) {
  // The body has to return a Result, since the catch branch answers with error::fail as that same
  // type. An error the body returns passes through untouched; only a std::exception is turned into
  // an Io error under the label.
  try {
    return body();
  } catch (const std::exception& e) {
    return error::fail(
        Io{.path = std::string(label), .details = fmt::format("task panicked: {}", e.what())});
  }
}

// Asked afresh on each call, because a block can appear between the first check of a move and the
// later ones made through its nothing_blocks hook.
bool blocked(const dr::DataRoot& root) {
  return dr::current_restart_block(root) != dr::RestartBlock::None;
}

// Hands over to the new process; comes back only when that failed, or under a test's restarter.
Result<std::monostate> restart_now() {
  // An empty string means the restart went through; any other text is the reason it did not.
  if (std::string why = platform::restart_process(); !why.empty()) {
    dr::log_line("[data-location] restart failed: " + why);
    return error::fail(Io{.path = "<restart>", .details = std::move(why)});
  }
  return std::monostate{};
}

// Yields the redirect's path, or an empty optional when there is no redirect. An unreadable or
// corrupt pointer is an error instead, which ends set_data_location before it has written its note
// or started a copy.
Result<std::optional<fs::path>> previous_pointer(const fs::path& pointer) {
  const dr::PointerState state = dr::read_pointer(pointer);
  if (const auto* r = std::get_if<dr::PointerState::Redirect>(&state.value)) return r->path;
  if (const auto* u = std::get_if<dr::PointerState::Unreadable>(&state.value)) {
    return error::fail(Io{.path = pointer.string(), .details = u->details});
  }
  if (std::holds_alternative<dr::PointerState::Corrupt>(state.value)) {
    return error::fail(Io{.path = pointer.string(), .details = "not a usable data-location file"});
  }
  return std::optional<fs::path>{};
}

// Serves the case where the move task died after the switch and no engine result carries a list.
// Names that is_quarnel_owned accepts are dropped from it. A listing that fails is logged and
// gives an empty list, so the committed move can still be reported.
std::vector<std::string> list_old_root_leftovers(const fs::path& old_root) {
  auto names = dr::list_extra_entries(old_root, {});
  if (!names) {
    dr::log_line("[data-move] cannot list what is left in the old root: " +
                 error::error_display(names.error()));
    return {};
  }
  std::erase_if(*names, [](const std::string& n) { return dr::is_quarnel_owned(n); });
  return std::move(*names);
}

// The old web-view folder stays when the note that would remove it at the next start is missing.
void add_webview_leftover(std::vector<std::string>& leftovers, const dr::MoveContext& ctx) {
  // The error_code overload does not throw: a folder that is missing or cannot be checked reads as
  // false, and nothing is added.
  std::error_code ec;
  if (ctx.note_failed->load() && fs::is_directory(ctx.old_root / "webview", ec)) {
    leftovers.push_back("webview");
  }
}

// Ends a committed move without restarting, so the caller can show what was left behind. Once the
// state is recorded, begin_move refuses further moves and adoptions in this process.
Result<DataMoveOutcome> restart_required(dr::MoveGuard& guard, const dr::MoveContext& ctx,
                                         std::vector<std::string> leftovers, bool intact,
                                         bool old_is_default) {
  dr::set_restart_required(guard, ctx.old_root.string(), ctx.new_root.string(),
                           std::move(leftovers), intact, old_is_default);
  return DataMoveOutcome{DataMoveOutcome::RestartRequired{}};
}

// Goes back to the default without copying anything: it only takes the pointer away and restarts.
// Returning early leaves the guard armed, so the claim is released with the error.
Result<DataMoveOutcome> reset_in_recovery(core::App& app, dr::MoveGuard& guard,
                                          const fs::path& pointer) {
  if (blocked(app.data_root())) return error::fail(DataLocationBusy{});
  // A corrupt pointer is set aside before the removal, which would otherwise destroy its content.
  if (auto q = dr::quarantine_corrupt_pointer(pointer); !q)
    return error::fail(std::move(q.error()));
  if (auto r = dr::remove_pointer(pointer); !r) return error::fail(std::move(r.error()));
  // From here the claim outlives this function: the pointer is gone, and the running session no
  // longer matches what the next start will open.
  guard.disarm();
  if (auto r = restart_now(); !r) return error::fail(std::move(r.error()));
  return DataMoveOutcome{DataMoveOutcome::RestartRequired{}};
}

}  // namespace

void ProgressReporter::operator()(dr::MovePhase phase, std::uint64_t copied_bytes) {
  // The first call ever finds last_phase_ empty, so it takes the other branch and sends an event
  // even for zero bytes.
  if (last_phase_ == phase) {
    // A count below the last reported one is taken as no growth; the unsigned subtraction would
    // otherwise wrap to a huge number and let the event through.
    const std::uint64_t since = copied_bytes > last_count_ ? copied_bytes - last_count_ : 0;
    if (since < kProgressStep) return;
    // The next step is measured from the count just reported, not from a multiple of the step:
    // after an event at 20 MiB the next one waits for 36 MiB.
    last_count_ = copied_bytes;
  } else {
    last_phase_ = phase;
    last_count_ = copied_bytes;
    // The shared state is updated before the event goes out, so a listener that asks for the
    // status on receiving it already finds the new phase.
    dr::set_move_phase(phase);
  }
  // The result of the emit is discarded, so it has no influence on the running move.
  static_cast<void>(ipc::emit(hub_, DataMigrationProgress{static_cast<double>(copied_bytes),
                                                          static_cast<double>(total_), phase}));
}

// Fails only when no default folder is known; a recovery session is a normal answer, with
// fell_back set and the cause in fallback.
Result<DataLocationStatus> get_data_location(core::App& app) {
  const auto default_folder = dr::default_dir();
  if (!default_folder) return error::fail(unknown_folder("<default>"));
  const dr::DataRoot& root = app.data_root();
  DataLocationStatus status;
  status.effective = root.app_dir().string();
  // Stays unset when the root carries no configured path, and the caller then sees null.
  if (root.configured()) status.configured = root.configured()->string();
  status.fell_back = root.in_recovery();
  status.fallback = root.fallback();
  status.default_dir = default_folder->string();
  status.relocation = dr::relocation_snapshot();
  return status;
}

// The order of the checks decides the answer when several apply: a bad path first, then the
// recovery folder, the limits of a recovery session, the current root, adoption and last a
// migration.
Result<DataLocationPlan> plan_data_location_change(core::App& app, std::string picked) {
  const fs::path current = app.data_root().app_dir();
  const bool fell_back = app.data_root().in_recovery();
  const fs::path recovery = dr::recovery_dir();
  return guarded("<plan_data_location>", [&]() -> Result<DataLocationPlan> {
    // A typed path is refused for what is wrong with it before any plan is made.
    if (auto problem = dr::check_picked_path(picked))
      return error::fail(location_invalid(*problem));
    const dr::PickedFolder pick = dr::resolve_picked_folder(picked);
    const std::string path = pick.target.string();
    if (dr::same_or_inside(recovery, pick.target))
      return error::fail(location_invalid("recovery_session_dir"));
    // A recovery session can only adopt, as set_data_location refuses a new path there; offering a
    // migration would lead the caller into that refusal.
    if (!pick.existing && fell_back) return error::fail(location_invalid("fallback_adopt_only"));
    // Stands before the adopt case because the current root is itself an existing data folder and
    // would otherwise be offered for adoption.
    if (dr::same_folder(pick.target, current)) {
      return DataLocationPlan{DataLocationPlan::AlreadyCurrent{path}};
    }
    if (pick.existing) return DataLocationPlan{DataLocationPlan::Adopt{path}};
    // On success this holds the bytes to copy, which become required_bytes. The last argument is
    // false since the target is a picked folder; set_data_location passes true when it moves to
    // the default one.
    auto required = dr::validate_move_target(pick.target, current, false);
    if (!required) return error::fail(std::move(required.error()));
    // Free space that cannot be found out stays empty and does not fail the plan.
    std::optional<double> free;
    if (auto bytes = dr::free_space_near(pick.target)) free = static_cast<double>(*bytes);
    return DataLocationPlan{DataLocationPlan::Migrate{path, static_cast<double>(*required), free}};
  });
}

// Mirrors the two ways set_data_location handles a null path: dropping the pointer in a recovery
// session, and a full move to the default folder otherwise.
Result<DataResetPlan> plan_data_location_reset(core::App& app) {
  const dr::DataRoot& root = app.data_root();
  if (root.in_recovery()) {
    // The configured folder is not in use: a reset only drops the redirect.
    const dr::ResolveEnv env = dr::current_resolve_env();
    if (!env.pointer_path) return error::fail(unknown_folder("<redirect>"));
    return guarded("<plan_data_location_reset>", [&]() -> Result<DataResetPlan> {
      // Resolves as if the pointer were already gone, which names the folder the next start would
      // open. Zero bytes and no free space figure go with it because nothing is copied.
      const dr::Resolution next = dr::resolve_data_root(env, {dr::PointerState::Absent{}});
      return DataResetPlan{next.root.string(), true, 0, std::nullopt, {}};
    });
  }
  const auto default_folder = dr::default_dir();
  if (!default_folder) return error::fail(unknown_folder("<default>"));
  const fs::path current = root.root();
  return guarded("<plan_data_location_reset>", [&]() -> Result<DataResetPlan> {
    if (dr::same_folder(current, *default_folder)) return error::fail(location_invalid("same"));
    // Entries in the default folder that are not on the allowed list do not fail the plan; their
    // names travel in it so the caller can show what has to go first.
    auto blocking = dr::list_extra_entries(*default_folder, dr::kOsDefaultEntries);
    if (!blocking) return error::fail(std::move(blocking.error()));
    auto required = dr::measure_root(current);
    if (!required) return error::fail(std::move(required.error()));
    std::optional<double> free;
    if (auto bytes = dr::free_space_near(*default_folder)) free = static_cast<double>(*bytes);
    return DataResetPlan{default_folder->string(), false, static_cast<double>(*required), free,
                         std::move(*blocking)};
  });
}

// Switches to a folder that already holds data: claim, check, rewrite the pointer, restart. Each
// error up to the disarm drops the claim, so the session can go on or try again.
Result<std::monostate> adopt_data_location(core::App& app, std::string path) {
  auto guard = dr::begin_move();
  if (!guard) return error::fail(DataLocationBusy{});
  const dr::DataRoot& root = app.data_root();
  const bool fell_back = root.in_recovery();
  if (blocked(root)) return error::fail(DataLocationBusy{});
  const fs::path current = root.app_dir();
  const auto default_folder = dr::default_dir();
  if (!default_folder) return error::fail(unknown_folder("<default>"));
  const fs::path recovery = dr::recovery_dir();

  auto is_default = guarded("<adopt_data_location>", [&]() -> Result<bool> {
    // A success carries a bool that tells whether the path is the default folder; a refusal
    // carries the reason code for the caller.
    auto checked = dr::check_adopt_target(recovery, path, *default_folder, current);
    if (!checked) return error::fail(location_invalid(checked.error()));
    return *checked;
  });
  if (!is_default) return error::fail(std::move(is_default.error()));

  const auto pointer = dr::data_location_pointer_path();
  if (!pointer) return error::fail(unknown_folder("<redirect>"));
  // Done before either branch, since both the removal and the write would lose the content of a
  // corrupt pointer.
  if (auto q = dr::quarantine_corrupt_pointer(*pointer); !q)
    return error::fail(std::move(q.error()));
  // The default folder is reached by having no pointer at all, so the file is removed and not
  // written with that path.
  if (*is_default) {
    if (auto r = dr::remove_pointer(*pointer); !r) return error::fail(std::move(r.error()));
  } else {
    if (auto r = dr::write_pointer(*pointer, path); !r) return error::fail(std::move(r.error()));
    // The web-view folder of the recovery session is noted so that it can be cleaned up later. The
    // pointer has already been written at this point, so a failure here is logged and the adoption
    // goes on.
    if (fell_back) {
      if (auto noted = dr::record_pending_webview_cleanup(*default_folder, root.webview_dir());
          !noted) {
        dr::log_line("[data-location] recovery webview not noted for cleanup: " +
                     error::error_display(noted.error()));
      }
    }
  }
  // The claim stays: nothing may be created in the old root before the restart.
  guard->disarm();
  return restart_now();
}

// Carries out a whole move, with a null path meaning back to the default folder. It claims the
// state, checks the target, writes the note, runs the engine and then turns its result into an
// outcome. A failure or a cancel releases the claim, while a committed move keeps it or records
// that a restart is required.
Result<DataMoveOutcome> set_data_location(core::App& app, std::optional<std::string> new_path) {
  auto guard = dr::begin_move();
  if (!guard) return error::fail(DataLocationBusy{});
  const dr::DataRoot& root = app.data_root();
  const dr::ResolveEnv env = dr::current_resolve_env();
  if (!env.pointer_path) return error::fail(unknown_folder("<redirect>"));
  if (root.in_recovery()) {
    // With no move possible in a recovery session, a new path is turned away and only the reset
    // remains.
    if (new_path) return error::fail(DataLocationBusy{});
    return reset_in_recovery(app, *guard, *env.pointer_path);
  }
  if (blocked(root)) return error::fail(DataLocationBusy{});
  if (!env.default_dir) return error::fail(unknown_folder("<default>"));

  dr::MoveContext ctx;
  ctx.old_root = root.app_dir();
  ctx.new_root = new_path ? fs::path(*new_path) : *env.default_dir;
  ctx.env = env;
  // An empty new_pointer stands for the default folder: after such a move the pointer file is
  // gone, not rewritten.
  ctx.new_pointer = new_path;
  // Has to be read before the engine runs, because the switch replaces or removes the pointer.
  auto previous = previous_pointer(*env.pointer_path);
  if (!previous) return error::fail(std::move(previous.error()));
  ctx.previous_pointer = *previous;

  // Checked again here even if a plan was made, because the folders may have changed since. The
  // value is the size in bytes that the progress events report as the total.
  auto total = guarded("<set_data_location>", [&] {
    return dr::validate_move_target(ctx.new_root, ctx.old_root, !new_path);
  });
  if (!total) return error::fail(std::move(total.error()));
  const bool old_is_default = dr::same_folder(ctx.old_root, *env.default_dir);
  // Noted beside the pointer while the copy runs: a kill leaves the next start a way to find the
  // partial copy. Every return of this function takes the note away.
  const fs::path note_folder = env.pointer_path->parent_path();
  // Without the note a kill would leave the partial copy for good: no move starts.
  if (auto noted = dr::write_move_note(note_folder, ctx.new_root); !noted) {
    dr::log_line("[data-move] could not note the move's target: " + noted.error().message());
    return error::fail(std::move(noted.error()));
  }
  // Declared after the guard and so destroyed before it: on a failure or a cancel the note is gone
  // before the claim is released and a later move can write its own.
  struct NoteGone {
    fs::path folder;
    ~NoteGone() { dr::remove_move_note(folder); }
  } note_gone{note_folder};

  ProgressReporter reporter(app.events(), *total);
  dr::MoveHooks rest;
  // Holds the reporter by reference, which works because relocate runs and ends while the reporter
  // is still on this stack frame.
  rest.progress = [&reporter](dr::MovePhase p, std::uint64_t c) {
    // Calls that report zero bytes pass by, so the stop point is reached only once some of the
    // copy has been made.
    if (p == dr::MovePhase::Copying && c > 0) platform::stop_point_for_tests("data-move-copying");
    reporter(p, c);
  };
  rest.cancel_requested = [] { return dr::move_cancel_requested(); };
  rest.nothing_blocks = [&root] { return !blocked(root); };
  // The log file sits in the folder being emptied; later lines reach standard error only.
  rest.close_log = [] { diag::close(); };
  // The engine sees ctx only through these hooks; its switched and note_failed flags are read
  // below, after relocate has ended.
  const dr::MoveHooks hooks = dr::pointer_hooks(ctx, std::move(rest));

  // Stays empty only when relocate threw. Failures the engine reports itself arrive as a
  // MoveFailure inside the result.
  std::optional<dr::MoveResult> result;
  std::string died;
  try {
    result = dr::relocate(ctx.old_root, ctx.new_root, dr::system_move_fs(), hooks);
  } catch (const std::exception& e) {
    died = e.what();
  }
  if (!result) {
    // Past the switch the new root is already the configured one, so the move counts as committed.
    // The old root is reported as not intact, since the deletion may have stopped anywhere.
    if (ctx.switched->load()) {
      dr::log_line("[data-move] the move task stopped after the switch: " + died);
      auto leftovers = list_old_root_leftovers(ctx.old_root);
      add_webview_leftover(leftovers, ctx);
      return restart_required(*guard, ctx, std::move(leftovers), false, old_is_default);
    }
    std::error_code ec;
    std::optional<std::string> partial;
    // symlink_status does not follow links, so a dangling link at the target still counts as
    // something left there. If the check itself fails, no partial copy is reported.
    if (fs::symlink_status(ctx.new_root, ec).type() != fs::file_type::not_found && !ec) {
      partial = ctx.new_root.string();
    }
    return error::fail(error::variants::DataLocationMigrationFailed{
        .reason = "the move task stopped unexpectedly: " + died,
        .partial_copy_left = partial,
        .restore_incomplete = false});
  }
  if (const auto* failure = std::get_if<dr::MoveFailure>(&result->value)) {
    std::optional<std::string> partial;
    if (failure->partial_copy_left) partial = failure->partial_copy_left->string();
    // The phase name leads the reason, as in "Copying: IO error at ...", so the caller can tell
    // how far the move came.
    return error::fail(error::variants::DataLocationMigrationFailed{
        .reason = fmt::format("{}: {}", util::enum_name(failure->phase), failure->reason),
        .partial_copy_left = partial,
        .restore_incomplete = failure->restore_incomplete});
  }
  if (std::holds_alternative<dr::MoveResult::Cancelled>(result->value)) {
    return DataMoveOutcome{DataMoveOutcome::Cancelled{}};
  }
  auto& moved = std::get<dr::MoveResult::Moved>(result->value);
  std::vector<std::string> leftovers = moved.leftovers.value_or(std::vector<std::string>{});
  add_webview_leftover(leftovers, ctx);
  // The list must be absent, not merely empty, for an immediate restart: an empty list from the
  // engine still ends as restart required. A web-view folder added just above holds the restart
  // back in the same way.
  if (!moved.leftovers && leftovers.empty()) {
    // The claim is kept across the restart, so that nothing is created in the emptied root in the
    // meantime.
    guard->disarm();
    if (auto r = restart_now(); !r) return error::fail(std::move(r.error()));
    return DataMoveOutcome{DataMoveOutcome::RestartRequired{}};
  }
  return restart_required(*guard, ctx, std::move(leftovers), moved.old_root_intact, old_is_default);
}

// Only raises a request and returns at once; the engine learns of it when it next calls the
// cancel_requested hook.
void cancel_data_location_move(core::App&) { dr::request_move_cancel(); }

Result<dr::RelocationStatus> retry_data_move_cleanup(core::App&) {
  const dr::RelocationStatus status = dr::relocation_snapshot();
  const auto* done = std::get_if<dr::RelocationStatus::RestartRequired>(&status.value);
  // Hands back the current status unchanged when no move has finished or when none of its
  // leftovers may be removed in this session.
  if (!done || !done->retry_possible) return status;
  return guarded("<retry_data_move_cleanup>", [&]() -> Result<dr::RelocationStatus> {
    // Names that is_quarnel_owned accepts are kept out of the removal; only the others are tried
    // again.
    std::vector<std::string> owned;
    std::vector<std::string> others;
    for (const auto& name : done->leftovers) {
      (dr::is_quarnel_owned(name) ? owned : others).push_back(name);
    }
    auto left =
        dr::retry_leftover_removal(done->old_root, done->new_root, others, dr::system_move_fs());
    // The owned names were not tried, so they join whatever the removal could not take. Without
    // this the new state would report them as gone.
    left.insert(left.end(), owned.begin(), owned.end());
    return dr::replace_leftovers(std::move(left));
  });
}

Result<std::monostate> open_data_move_leftovers(core::App&) {
  const dr::RelocationStatus status = dr::relocation_snapshot();
  const auto* done = std::get_if<dr::RelocationStatus::RestartRequired>(&status.value);
  if (!done) {
    return error::fail(
        Io{.path = "<open_data_move_leftovers>", .details = "no finished move in this session"});
  }
  const fs::path old_root = done->old_root;
  dr::ProbeConfig config;
  // Only whether the folder is there: an emptied old root no longer looks like a data root.
  config.probe = [](const fs::path& folder) -> std::optional<dr::FolderProblem> {
    // Anything that stat can reach passes, whatever its type. errno is read straight after the
    // call, before another one can change it; ENOENT means missing and other values mean
    // unreadable.
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) return std::nullopt;
    if (errno == ENOENT) return dr::FolderProblem{dr::FolderProblem::Missing{}};
    return dr::FolderProblem{dr::FolderProblem::Unreadable{std::strerror(errno)}};
  };
  config.failure_label = "<data_move_leftovers>";
  // The folder is checked before the file manager is asked, so one that is gone gives a clear
  // error here.
  if (auto checked = dr::run_bounded_probe(old_root, "leftovers check", nullptr, config);
      !checked) {
    return error::fail(std::move(checked.error()));
  }
  if (auto opened = platform::current_shell()->open_path(old_root); !opened) {
    return error::fail(platform::opener_error(old_root, opened.error()));
  }
  return std::monostate{};
}

Result<std::monostate> restart_rorodozu(core::App& app) {
  const dr::RelocationStatus status = dr::relocation_snapshot();
  // Tested first, since a restart during the copy would cut it off. The flag is false because the
  // move is still running, not waiting for a restart.
  if (std::holds_alternative<dr::RelocationStatus::Running>(status.value)) {
    return error::fail(error::variants::DataRelocationInProgress{.restart_required = false});
  }
  // After a committed move nothing can have started, and the emptied root cannot be scanned.
  if (std::holds_alternative<dr::RelocationStatus::Idle>(status.value) &&
      blocked(app.data_root())) {
    return error::fail(DataLocationBusy{});
  }
  return restart_now();
}

// Kept apart from the move commands so that the caller can register it ahead of them.
void register_data_location_status_command(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&get_data_location>(
      "get_data_location", ipc::Mode::Sync, {"app"},
      " Where the data lives now, what is configured, whether this is a recovery session, the\n"
      " default folder and the state of a move. Reads in-process state only."));
}

void register_data_move_commands(ipc::CommandRegistry& registry) {
  // The names follow the order of the function's parameters, and callers send new_path as newPath.
  registry.add(ipc::def_command<&set_data_location>(
      "set_data_location", ipc::Mode::Async, {"app", "new_path"},
      " Moves the data folder to `newPath` (null: back to the default folder): copy, verify,\n"
      " switch, delete, then restart. Answers only when cancelled or when a restart is needed."));
  registry.add(ipc::def_command<&plan_data_location_change>(
      "plan_data_location_change", ipc::Mode::Async, {"app", "picked"},
      " What choosing `picked` would mean: adopt an existing data folder, migrate into a new one,\n"
      " or nothing. Writes nothing."));
  registry.add(ipc::def_command<&adopt_data_location>(
      "adopt_data_location", ipc::Mode::Async, {"app", "path"},
      " Points the data folder at the existing data folder `path` and restarts; nothing is\n"
      " copied or deleted."));
  registry.add(ipc::def_command<&plan_data_location_reset>(
      "plan_data_location_reset", ipc::Mode::Async, {"app"},
      " What \"Reset to default\" would do, with the names in the default folder that stand in\n"
      " its way. Writes nothing."));
  // Runs as Sync, like the status command, because it only raises a request and does not wait for
  // the move to stop.
  registry.add(ipc::def_command<&cancel_data_location_move>(
      "cancel_data_location_move", ipc::Mode::Sync, {"app"},
      " Asks a running move to stop; honoured while copying or verifying."));
  registry.add(ipc::def_command<&retry_data_move_cleanup>(
      "retry_data_move_cleanup", ipc::Mode::Async, {"app"},
      " Tries again to remove what a committed move left in the old folder."));
  registry.add(ipc::def_command<&open_data_move_leftovers>(
      "open_data_move_leftovers", ipc::Mode::Async, {"app"},
      " Shows the old data folder of a committed move in the file manager."));
}

void register_restart_rorodozu_command(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&restart_rorodozu>(
      "restart_rorodozu", ipc::Mode::Async, {"app"},
      " Restarts Quarnel when nothing would be interrupted; never answers on success."));
}

}  // namespace quarnel::data_root
