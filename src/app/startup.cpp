#include "app/startup.hpp"

#include <fmt/format.h>

#include "app/url_scheme.hpp"
#include "data_root/pending_cleanup.hpp"
#include "diag/diag.hpp"
#include "ipc/events.hpp"
#include "quarnel/build_config.hpp"

namespace quarnel::app {

// The steps are listed here in the order they run. Later subsystems put their step at its
// marked place; none of them may stop start-up.
Result<void> run_startup(const data_root::StartUp& up, const StartupHooks& hooks) {
  const data_root::DataRoot& root = up.root;

  // Launcher log, then the data-root lines gathered before it was open.
  diag::init(root.app_logs_dir(), build::kVersion);
  for (const auto& line : up.lines) diag::write(line);

  // Main window and its icon (desktop mode only).
  if (hooks.create_window) {
    if (auto made = hooks.create_window(); !made) return made;
  }
  if (hooks.set_window_icon) {
    if (auto failed = hooks.set_window_icon()) {
      diag::write(fmt::format("[setup] set window icon failed: {}", *failed));
    }
  }

  // Heal a root hidden by an unfinished data move, then seed the instances.
  if (root.in_recovery()) {
    diag::write("[setup] recovery session: nothing is seeded or healed");
  } else {
    // restore_hidden_root: with the data move.
    // migrate_or_seed: with instance management.
  }

  // Typed events can be emitted from here on.
  ipc::EventRegistry::shared().install(ipc::payload_types());

  // Retire the old quarnel:// registration.
  {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
      diag::write(
          fmt::format("[setup] quarnel:// retirement skipped: current_exe: {}", ec.message()));
    } else if (auto at = scheme_locations()) {
      log_url_scheme_outcome(url_scheme_retire(root.app_file(), registered_scheme_command(*at, exe),
                                               [&at] { return delete_scheme_registration(*at); }));
    }
  }
  // Discord presence: with presence.
  // Server backup schedules: with server administration.
  // Trash purge: with the mod store.
  // Modpack staging sweep: with modpack sources.
  // Update recovery: with self-update.

  // Deferred clean-ups, 10 seconds later on their own thread.
  data_root::start_delayed_cleanup(data_root::startup_cleanup_for(root));

  // CurseForge key read: with the mod catalogues.
  // Microsoft account refresh: with accounts.
  return {};
}

}  // namespace quarnel::app
