/*
 * Plays the window shell for close flow tests: some public fields set what it reports or which
 * calls fail, the others record what the flow did. Blocking work and user-interface posts share
 * one queue in order of arrival, while delayed work is filed under its due time. Nothing deferred
 * runs until a test calls drain() or advance().
 */
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "app/close/close_flow.hpp"

namespace quarnel::app::test {

using std::chrono::milliseconds;

// Everything runs on the test's thread: blocking work and posts when drained, timers when the
// clock is moved past them.
class FakeShell : public CloseShell {
 public:
  Relocation relocation_state = Relocation::Idle;
  data_root::CloseLosses losses;
  bool loop_gone = false;
  bool emit_fails = false;
  int restores = 0;
  int exits = 0;
  int checks = 0;
  std::vector<CloseConfirmNeeded> asks;
  std::vector<NativeCloseTexts> dialogs;
  // Each entry belongs to the dialog at the same index; calling it plays the button press.
  std::vector<std::function<void(bool)>> answers;

  Relocation relocation() override { return relocation_state; }
  data_root::CloseLosses close_losses() override {
    ++checks;
    return losses;
  }
  void run_blocking(std::function<void()> work) override { queue_.push_back(std::move(work)); }
  void after(milliseconds delay, std::function<void()> work) override {
    timers_.emplace(now_ + delay, std::move(work));
  }
  std::optional<std::string> post_ui(std::function<void()> work) override {
    if (loop_gone) return "closed";
    queue_.push_back(std::move(work));
    return std::nullopt;
  }
  void restore_window() override { ++restores; }
  Result<void> emit_ask(const CloseConfirmNeeded& ask) override {
    if (emit_fails) return error::fail(error::variants::Io{.path = "ipc", .details = "no channel"});
    asks.push_back(ask);
    return {};
  }
  void native_dialog(const NativeCloseTexts& texts, std::function<void(bool)> answer) override {
    dialogs.push_back(texts);
    answers.push_back(std::move(answer));
  }
  void exit_app() override { ++exits; }

  void drain() {
    while (!queue_.empty()) {
      // Taken off the queue before it runs, since the work may queue more, which this loop then
      // runs too.
      auto work = std::move(queue_.front());
      queue_.pop_front();
      work();
    }
  }
  void advance(milliseconds by) {
    // Runs before the clock moves, so a 3000 ms timer set here at 0 still fires within
    // advance(3000).
    drain();
    const auto until = now_ + by;
    while (!timers_.empty() && timers_.begin()->first <= until) {
      // The clock stops at each due time, so work fired at 5000 that sets a 3000 ms timer gets
      // 8000, even inside one larger step.
      now_ = timers_.begin()->first;
      auto work = std::move(timers_.begin()->second);
      timers_.erase(timers_.begin());
      work();
      drain();
    }
    now_ = until;
  }

 private:
  std::deque<std::function<void()>> queue_;
  // Timers due at the same moment are all kept and fire in the order they were set.
  std::multimap<milliseconds, std::function<void()>> timers_;
  milliseconds now_{0};
};

}  // namespace quarnel::app::test
