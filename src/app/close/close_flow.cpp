/*
 * Decides what happens when the window is asked to close, so that running games, servers and
 * operations are not ended without a question. A time-limited check looks for losses; with none
 * the app exits, otherwise the page is asked to show its dialog, and a native one steps in if the
 * page does not confirm it in time. The open question lives in pending_ under mutex_ with a
 * generation number, so a late cancel or acknowledgement of an older question leaves it alone.
 * Callbacks handed to shell_ hold `this`, so the CloseFlow must outlive them.
 */
#include "app/close/close_flow.hpp"

#include <fmt/format.h>

#include <memory>

#include "diag/diag.hpp"

namespace quarnel::app {
namespace {

using data_root::CloseLosses;

bool usable(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") != std::string::npos;
}

const std::string& or_default(const std::string& sent, const std::string& fallback) {
  return usable(sent) ? sent : fallback;
}

// Stands in for a check that failed or took too long: not knowing still leads to a question, never
// to a silent exit.
CloseLosses only_unchecked() {
  CloseLosses l;
  l.unchecked = true;
  return l;
}

Error moving() {
  return error::Error(error::variants::DataRelocationInProgress{.restart_required = false});
}

}  // namespace

CloseLabels default_close_labels() {
  // Filled by position, so the order must match the members of CloseLabels; two swapped texts
  // would still compile.
  return {
      "Close Quarnel?",
      "Close everything",
      "Close Quarnel",
      "Cancel",
      "Minecraft is still running. Closing Quarnel forces it to close \u2014 unsaved progress may "
      "be lost.",
      "A server is still running. Closing Quarnel forces it to stop \u2014 recent world changes "
      "may be lost.",
      "Servers are still running. Closing Quarnel forces them to stop \u2014 recent world changes "
      "may be lost.",
      "An operation is still running, such as an update, a backup, an upload or a translation. "
      "Closing Quarnel interrupts it.",
      "Quarnel couldn't check whether a server from an earlier session is still running. If one "
      "is, it keeps running after Quarnel closes.",
  };
}

NativeCloseTexts native_close_texts(const CloseLosses& losses, const CloseLabels& labels) {
  const CloseLabels en = default_close_labels();
  std::string message;
  // Puts a blank line between paragraphs. A game and two servers give the games text, a blank line
  // and the servers_many text.
  auto line = [&](const std::string& sent, const std::string& fallback) {
    if (!message.empty()) message += "\n\n";
    message += or_default(sent, fallback);
  };
  if (losses.games) line(labels.games, en.games);
  if (losses.servers == 1) line(labels.servers_one, en.servers_one);
  if (losses.servers >= 2) line(labels.servers_many, en.servers_many);
  if (losses.operation) line(labels.operation, en.operation);
  if (losses.unchecked) line(labels.unchecked, en.unchecked);
  // An unchecked server keeps running after the close, so on its own it does not justify the
  // "Close everything" button.
  const bool stops = losses.games || losses.operation || losses.servers > 0;
  NativeCloseTexts texts;
  texts.title = labels.title.empty() ? en.title : labels.title;
  texts.message = std::move(message);
  texts.confirm = stops ? labels.close_everything : labels.close_quarnel;
  texts.cancel = labels.cancel;
  // Both buttons are replaced together, so a sent label is not mixed with an English one. If both
  // were sent as "OK", the user could not tell them apart.
  if (texts.confirm.empty() || texts.cancel.empty() || texts.confirm == texts.cancel) {
    texts.confirm = stops ? en.close_everything : en.close_quarnel;
    texts.cancel = en.cancel;
  }
  return texts;
}

// Returns true when the window must stay open for now, and false to let the close go ahead.
bool CloseFlow::intercept_close_request() {
  switch (shell_.relocation()) {
    case Relocation::Running:
      return true;
    case Relocation::RestartRequired:
      return false;
    case Relocation::Idle:
      break;
  }
  if (!try_begin_task()) return true;  // a check or a quit is under way
  run_close_check([this](CloseLosses losses) {
    if (losses.empty()) {
      // The request was already intercepted, so the app has to be ended explicitly here.
      if (auto exited = exit_unless_data_move("window close"); !exited) {
        diag::write(fmt::format("close: {}", exited.error().message()));
      }
      end_task();
      return;
    }
    // The task is held until the question has been handed over, which keeps repeated clicks on
    // close from starting a second check meanwhile.
    ask_close(losses, [this] { end_task(); });
  });
  return true;
}

void CloseFlow::run_close_check(std::function<void(CloseLosses)> done) {
  // Shared by the worker and the timer. Whichever sets `settled` first calls `done`, so it runs
  // exactly once; the shared pointer keeps the state alive for the slower one.
  struct Race {
    std::atomic<bool> settled{false};
    std::function<void(CloseLosses)> done;
  };
  auto race = std::make_shared<Race>();
  race->done = std::move(done);
  shell_.run_blocking([this, race] {
    CloseLosses losses;
    std::optional<std::string> failed;
    try {
      losses = shell_.close_losses();
    } catch (const std::exception& e) {
      failed = e.what();
    } catch (...) {
      failed = "unknown failure";
    }
    if (race->settled.exchange(true)) return;  // too late: the question was already asked
    if (failed) {
      diag::write(fmt::format("close: the check failed ({}) \u2014 asking as unchecked", *failed));
      losses = only_unchecked();
    }
    race->done(losses);
  });
  // The timer does not stop a slow check. That check runs on and its result is discarded.
  shell_.after(kCloseCheckLimit, [race] {
    if (race->settled.exchange(true)) return;
    diag::write(fmt::format("close: the check took longer than {}s \u2014 asking as unchecked",
                            kCloseCheckLimit.count() / 1000));
    race->done(only_unchecked());
  });
}

// Each path calls `done` once: at once when asking fails or goes native straight away, otherwise
// after the wait for the page.
void CloseFlow::ask_close(CloseLosses losses, std::function<void()> done) {
  std::uint32_t generation;
  {
    std::lock_guard lock(mutex_);
    // The new number replaces the open question, so answers that carry an older one no longer
    // match.
    generation = ++next_generation_;
    pending_ = PendingAsk{generation, false, false};
  }
  // A returned text means failure. Without an event loop no dialog can appear, so the question is
  // withdrawn.
  if (auto gone = shell_.post_ui([this] { shell_.restore_window(); })) {
    diag::write(fmt::format("close: cannot ask \u2014 the event loop is gone: {}", *gone));
    clear_pending(generation);
    done();
    return;
  }
  if (auto sent = shell_.emit_ask(CloseConfirmNeeded{generation, losses}); !sent) {
    diag::write(fmt::format("close: the in-app ask was not sent ({}) \u2014 asking natively",
                            sent.error().message()));
    decide_native(generation, losses);
    done();
    return;
  }
  // The timer fires even if the page has answered; decide_native then finds the question shown or
  // gone and does nothing.
  shell_.after(kAskShownWait, [this, generation, losses, done = std::move(done)] {
    decide_native(generation, losses);
    done();
  });
}

void CloseFlow::decide_native(std::uint32_t generation, const CloseLosses& losses) {
  {
    // `shown` and `native` are set under the same lock, and each is refused once the other is set,
    // so the page and the native dialog cannot both claim a question. The lock ends before the
    // dialog opens because a refusal there calls clear_pending, which takes the same mutex.
    std::lock_guard lock(mutex_);
    if (!pending_ || pending_->generation != generation || pending_->shown) return;
    pending_->native = true;
  }
  diag::write("close: the in-app ask was not confirmed on screen \u2014 asking natively");
  ask_natively(generation, losses);
}

void CloseFlow::ask_natively(std::uint32_t generation, const CloseLosses& losses) {
  CloseLabels labels;
  {
    std::lock_guard lock(labels_mutex_);
    // Copied under the lock, so set_labels can replace the labels while the dialog is being built.
    labels = labels_ ? *labels_ : default_close_labels();
  }
  shell_.native_dialog(native_close_texts(losses, labels), [this, generation, losses](bool ok) {
    if (!ok) return clear_pending(generation);
    // Moves the confirmation off the dialog's callback. No page call waits for the outcome, so a
    // failure is just logged.
    shell_.run_blocking([this, generation, losses] {
      confirm(generation, losses, [](Result<void> closed) {
        if (!closed) {
          diag::write(
              fmt::format("close: the native confirm did not close: {}", closed.error().message()));
        }
      });
    });
  });
}

void CloseFlow::clear_pending(std::uint32_t generation) {
  std::lock_guard lock(mutex_);
  if (pending_ && pending_->generation == generation) pending_.reset();
}

// False tells the page that its question is outdated, withdrawn or already taken over by the
// native dialog.
bool CloseFlow::ask_shown(std::uint32_t generation) {
  std::lock_guard lock(mutex_);
  if (!pending_ || pending_->generation != generation || pending_->native) return false;
  pending_->shown = true;
  return true;
}

void CloseFlow::cancel(std::uint32_t generation) { clear_pending(generation); }

// Closes after a yes, but first checks again, because something may have started while the dialog
// was up. `shown` is what the user agreed to lose.
void CloseFlow::confirm(std::uint32_t generation, CloseLosses shown,
                        std::function<void(Result<void>)> done) {
  switch (shell_.relocation()) {
    case Relocation::Running:
      clear_pending(generation);
      return done(error::fail(moving()));
    case Relocation::RestartRequired:
      clear_pending(generation);
      return done(exit_unless_data_move("confirmed close"));
    case Relocation::Idle:
      break;
  }
  run_close_check([this, generation, shown, done = std::move(done)](CloseLosses now) {
    // Only a new kind of loss counts. Going from one server to two does not ask again, but a
    // server appearing after a question about a game does.
    const bool is_new = (now.games && !shown.games) || (now.servers > 0 && shown.servers == 0) ||
                        (now.operation && !shown.operation) || (now.unchecked && !shown.unchecked);
    if (is_new) {
      // Merges by position, keeping what was shown: a game shown before and two servers now give a
      // question about both.
      CloseLosses merged{now.games || shown.games, std::max(now.servers, shown.servers),
                         now.operation || shown.operation, now.unchecked || shown.unchecked};
      shell_.run_blocking([this, merged] { ask_close(merged, [] {}); });
      // Reports success although the app is still running; the new question takes over from here.
      return done({});
    }
    clear_pending(generation);
    done(exit_unless_data_move("confirmed close"));
  });
}

void CloseFlow::set_labels(CloseLabels labels) {
  std::lock_guard lock(labels_mutex_);
  labels_ = std::move(labels);
}

// Looks at the data move once more right before exiting, since one can start during the check or
// while the dialog is open. `what` serves the log line alone.
Result<void> CloseFlow::exit_unless_data_move(std::string_view what) {
  if (shell_.relocation() == Relocation::Running) {
    diag::write(fmt::format("close: not exiting ({}) \u2014 a data move started meanwhile", what));
    return error::fail(moving());
  }
  shell_.exit_app();
  return {};
}

bool CloseFlow::question_open() {
  std::lock_guard lock(mutex_);
  return pending_.has_value();
}

}  // namespace quarnel::app
