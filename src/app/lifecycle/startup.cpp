#include "app/lifecycle/startup.hpp"

#include <fmt/format.h>

#include <thread>

#include "app/lifecycle/leftover_sweep.hpp"
#include "app/integration/url_scheme.hpp"
#include "core/featured_server.hpp"
#include "data_root/cleanup/pending_cleanup.hpp"
#include "diag/diag.hpp"
#include "instances/seed.hpp"
#include "instances/settings/app_file.hpp"
#include "ipc/events.hpp"
#include "mods/modpack/source/stage.hpp"
#include "mods/trash/trash.hpp"
#include "mods/txn/update_recovery.hpp"
#include "platform/current_exe.hpp"
#include "presence/presence.hpp"
#include "quarnel/build_config.hpp"
#include "servers/backups/backup.hpp"
#include "servers/backups/backup_schedule.hpp"

namespace quarnel::app {

// The steps are listed here in the order they run. A step whose subsystem is not built yet is
// marked "Not yet present" at its place; that subsystem puts it there. None may stop start-up.
Result<LaterStartup> run_startup(const data_root::StartUp& up, const StartupHooks& hooks) {
  const data_root::DataRoot& root = up.root;

  // Launcher log, then the data-root lines gathered before it was open.
  diag::init(root.app_logs_dir(), build::kVersion);
  for (const auto& line : up.lines) diag::write(line);

  // Main window and its icon (desktop mode only).
  if (hooks.create_window) {
    if (auto made = hooks.create_window(); !made) return tl::unexpected(std::move(made.error()));
  }
  if (hooks.set_window_icon) {
    if (auto failed = hooks.set_window_icon()) {
      diag::write(fmt::format("[setup] set window icon failed: {}", *failed));
    }
  }

  // Seed the instances. The data root's own start-up has already healed a root hidden by an
  // unfinished data move, or noted that a recovery session heals and seeds nothing.
  if (!root.in_recovery()) {
    if (auto seeded = instances::migrate_or_seed(root); !seeded) {
      diag::write(fmt::format("[setup] instances::migrate_or_seed failed: {}",
                              seeded.error().message()));
    }
  }

  // The featured server's override is read now, once, so nothing later sees another value.
  (void)core::featured_server();

  // Typed events can be emitted from here on.
  ipc::EventRegistry::shared().install(hooks.event_types);

  // Retire the old quarnel:// registration.
  {
    std::error_code ec;
    const auto exe = platform::current_exe(ec);
    if (ec) {
      diag::write(
          fmt::format("[setup] quarnel:// retirement skipped: current_exe: {}", ec.message()));
    } else if (auto at = scheme_locations()) {
      log_url_scheme_outcome(url_scheme_retire(root.app_file(), registered_scheme_command(*at, exe),
                                               [&at] { return delete_scheme_registration(*at); }));
    }
  }
  // Discord presence, with the stored settings or the defaults.
  {
    auto settings = instances::read_app_json(root.app_file());
    if (!settings)
      diag::write(fmt::format("[setup] presence: using default settings ({})",
                              settings.error().message()));
    presence::start_presence(settings ? settings->general : instances::default_app_file().general);
  }
  // What an exit cut off of a server restore: a runtime set aside put back, the rest deleted.
  servers::clean_restore_leftovers(root.app_dir());
  // Server backup schedules, armed from the stored policies; they live while the program runs.
  servers::rearm_backup_schedulers(root.app_dir());
  // One "now" for the trash purge and the update recovery: everything made before this start goes.
  const auto startup_now = std::chrono::system_clock::now();
  // Pack files staged a day ago or more that nobody consumed; on its own thread, not waited for.
  mods::modpack::start_staging_sweep(root);
  // Not yet present: self-update recovery (self-update).
  // Content changes a crash or an exit cut off: open ones undone, closed ones finished, the
  // report kept for the page (mod store). The instances are claimed here, before any command.
  // Then, on the same thread, the sweep of what an exit cut off mid-write (start-up sweep).
  mods::txn::run_update_recovery(mods::txn::UpdateRecovery::shared(), hooks.events,
                                 std::optional(root.instances_dir()), !root.in_recovery(),
                                 startup_now, [root, startup_now] { sweep_leftovers(root, startup_now); });
  return LaterStartup{startup_now};
}

void run_later_startup(const data_root::StartUp& up, const StartupHooks& hooks,
                       const LaterStartup& later) {
  const data_root::DataRoot& root = up.root;
  // Expired mod trash, purged on its own thread (mod store).
  if (!root.in_recovery())
    mods::trash::trash_purge_on_start(root.instances_dir(), later.startup_now);

  // Deferred clean-ups, 10 seconds later on their own thread.
  data_root::start_delayed_cleanup(data_root::startup_cleanup_for(root));

  // The CurseForge key, read once on its own thread so a slow credential store holds nothing up.
  if (hooks.read_curseforge_key) std::thread(hooks.read_curseforge_key).detach();
  // Not yet present: Microsoft account refresh (accounts).
}

}  // namespace quarnel::app
