/*
 * Hides the window to the tray, brings it back, and decides whether the tray's Quit may end the
 * application. Shell calls report failure by returning a text, which becomes an error or a log
 * line here. Quit looks at the data move first, then runs the restart check on the blocking pool
 * against a time limit, and whichever finishes first decides. The outcome is an exit requested
 * through the close flow, or a refusal that restores the window and notifies the front end.
 */
#include "app/close/tray.hpp"

#include <fmt/format.h>

#include <atomic>
#include <memory>

#include "diag/diag.hpp"

namespace quarnel::app {
namespace {

Error tray_io(std::string details) {
  return Error(error::variants::TrayIo{.details = std::move(details)});
}

std::string_view block_name(data_root::RestartBlock block) {
  switch (block) {
    case data_root::RestartBlock::None:
      return "None";
    case data_root::RestartBlock::Running:
      return "Running";
    case data_root::RestartBlock::Busy:
      return "Busy";
    case data_root::RestartBlock::Unknown:
      return "Unknown";
  }
  return "Unknown";
}

}  // namespace

TrayLabels default_tray_labels() {
  return {"Open Quarnel", "Quit", "Quarnel \u2014 Minecraft running"};
}

Result<void> Tray::hide_to_tray() {
  if (!shell_.tray_host_available()) {
    // No notification area to come back from: the window is minimised instead of hidden.
    if (auto failed = shell_.minimize()) return error::fail(tray_io("hide window: " + *failed));
    return {};
  }
  if (shell_.has_window()) {
    if (auto failed = shell_.hide_window()) return error::fail(tray_io("hide window: " + *failed));
  }
  // An icon left from an earlier hide is reused with the labels it was built with, so hiding twice
  // adds no second one.
  if (shell_.icon_exists()) return {};
  if (!shell_.has_default_icon()) {
    return error::fail(tray_io("no default window icon to use for tray"));
  }
  if (auto failed = shell_.build_icon(current_labels())) {
    return error::fail(tray_io("tray build: " + *failed));
  }
  return {};
}

// A missing window or a failed show returns before the icons are removed, so the tray remains as
// the way back. Once the window is shown, failing to unminimise or focus it is logged and the call
// still succeeds.
Result<void> Tray::restore_from_tray() {
  if (!shell_.has_window()) return error::fail(tray_io("no main window to show; the tray stays"));
  if (auto failed = shell_.show_window()) return error::fail(tray_io("show window: " + *failed));
  if (auto failed = shell_.unminimize()) {
    diag::write(fmt::format("tray: the window is shown but could not be unminimized: {}", *failed));
  }
  if (auto failed = shell_.focus()) {
    diag::write(fmt::format("tray: the window is shown but could not take focus: {}", *failed));
  }
  while (shell_.icon_exists()) shell_.remove_icon();
  return {};
}

void Tray::restore_window_for(std::string_view reason) {
  if (auto restored = restore_from_tray(); !restored) {
    diag::write(fmt::format("tray: could not restore the window ({}): {}", reason,
                            restored.error().message()));
  }
}

void Tray::request_quit() {
  switch (runtime_.relocation()) {
    case Relocation::Running:
      return refuse(data_root::RestartBlock::Busy);
    case Relocation::RestartRequired:
      if (auto exited = close_.exit_unless_data_move("tray quit"); !exited) {
        diag::write(fmt::format("close: {}", exited.error().message()));
        refuse(data_root::RestartBlock::Busy);
      }
      return;
    case Relocation::Idle:
      break;
  }
  // A close or quit already under way makes this one a no-op. From here on the slot is given back
  // by decide().
  if (!close_.try_begin_task()) return;
  // Shared by the check and the time limit: the first to set it decides, the other returns. Both
  // callbacks can run after this function has returned, so they own it jointly.
  auto settled = std::make_shared<std::atomic<bool>>(false);
  auto decide = [this](data_root::RestartBlock block) {
    if (block == data_root::RestartBlock::None) {
      // The data move is looked at again, because one may have begun while the check ran.
      if (auto exited = close_.exit_unless_data_move("tray quit"); !exited) {
        diag::write(fmt::format("close: {}", exited.error().message()));
        refuse(data_root::RestartBlock::Busy);
      }
    } else {
      refuse(block);
    }
    close_.end_task();
  };
  runtime_.run_blocking([this, settled, decide] {
    data_root::RestartBlock block = data_root::RestartBlock::Unknown;
    std::optional<std::string> failed;
    // A throwing check is turned into a refusal here, so it settles like any other result instead
    // of waiting for the limit.
    try {
      block = shell_.restart_block();
    } catch (const std::exception& e) {
      failed = e.what();
    } catch (...) {
      failed = "unknown failure";
    }
    // A result that comes after the limit is dropped, even None: the quit has already been
    // refused.
    if (settled->exchange(true)) return;
    if (failed) {
      diag::write(fmt::format("tray: the quit check failed ({}) \u2014 refusing", *failed));
      block = data_root::RestartBlock::Unknown;
    }
    decide(block);
  });
  runtime_.after(kCloseCheckLimit, [settled, decide] {
    if (settled->exchange(true)) return;
    diag::write(fmt::format("tray: the quit check took longer than {}s \u2014 refusing",
                            kCloseCheckLimit.count() / 1000));
    decide(data_root::RestartBlock::Unknown);
  });
}

void Tray::refuse(data_root::RestartBlock block) {
  // Can be reached from a pool or timer thread, so the window is restored by a post to the
  // user-interface thread. If that fails, the notice is still sent.
  if (auto gone = runtime_.post_ui([this] { restore_window_for("quit refused"); })) {
    diag::write(fmt::format("tray: quit refused ({}) but the window could not be restored: {}",
                            block_name(block), *gone));
  }
  if (auto failed = shell_.emit_refused(block)) {
    diag::write(fmt::format("tray: quit refused ({}) but the notice was not sent: {}",
                            block_name(block), *failed));
  }
}

// Applies to the next icon built; one already in the tray is not changed.
void Tray::set_labels(TrayLabels labels) {
  std::lock_guard lock(labels_mutex_);
  labels_ = std::move(labels);
}

TrayLabels Tray::current_labels() {
  std::lock_guard lock(labels_mutex_);
  // Returns a copy, so the lock is not held while the icon is built. The defaults apply as a whole
  // until labels are sent; a single empty text is not replaced.
  return labels_ ? *labels_ : default_tray_labels();
}

}  // namespace quarnel::app
