#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "app/close/close_confirm_needed.hpp"
#include "app/close/close_labels.hpp"
#include "data_root/blockers/close_losses.hpp"
#include "error/error.hpp"

// Stands between the window's close button and the exit that kills games and servers.
namespace quarnel::app {

enum class Relocation { Idle, Running, RestartRequired };

// Everything the close flow reaches outside itself; the window shell implements it, tests fake
// it (with a clock they move by hand).
class CloseShell {
 public:
  virtual ~CloseShell() = default;
  virtual Relocation relocation() = 0;
  // What closing now would take down; blocking file work.
  virtual data_root::CloseLosses close_losses() = 0;
  // Runs `work` on the pool for blocking work.
  virtual void run_blocking(std::function<void()> work) = 0;
  // Runs `work` once `delay` has passed, on a runtime thread.
  virtual void after(std::chrono::milliseconds delay, std::function<void()> work) = 0;
  // Runs `work` on the user-interface thread; an error text when the loop is gone.
  virtual std::optional<std::string> post_ui(std::function<void()> work) = 0;
  // Shows, unminimises and focuses the window and leaves the tray; on the UI thread.
  virtual void restore_window() = 0;
  virtual Result<void> emit_ask(const CloseConfirmNeeded& ask) = 0;
  // Opens the warning dialog; `answer(true)` when the confirm button was pressed.
  virtual void native_dialog(const NativeCloseTexts& texts, std::function<void(bool)> answer) = 0;
  // Ends the application with exit code 0 through its exit handling.
  virtual void exit_app() = 0;
};

inline constexpr std::chrono::milliseconds kCloseCheckLimit{5000};
inline constexpr std::chrono::milliseconds kAskShownWait{3000};

class CloseFlow {
 public:
  explicit CloseFlow(CloseShell& shell) : shell_(shell) {}

  // A close request of the window, on the UI thread; true when the close is prevented.
  bool intercept_close_request();

  // The commands of the front end's dialog.
  bool ask_shown(std::uint32_t generation);
  void cancel(std::uint32_t generation);
  // `done` gets the outcome once the exit was requested or a new question raised.
  void confirm(std::uint32_t generation, data_root::CloseLosses shown,
               std::function<void(Result<void>)> done);
  void set_labels(CloseLabels labels);

  // Exits unless a data move runs; `what` names the caller in the log.
  Result<void> exit_unless_data_move(std::string_view what);

  bool question_open();
  // One close or quit task at a time (the tray's Quit shares it).
  bool try_begin_task() { return !task_running_.exchange(true); }
  void end_task() { task_running_.store(false); }

 private:
  void run_close_check(std::function<void(data_root::CloseLosses)> done);
  void ask_close(data_root::CloseLosses losses, std::function<void()> done);
  void decide_native(std::uint32_t generation, const data_root::CloseLosses& losses);
  void ask_natively(std::uint32_t generation, const data_root::CloseLosses& losses);
  void clear_pending(std::uint32_t generation);

  struct PendingAsk {
    std::uint32_t generation = 0;
    bool shown = false;
    bool native = false;
  };

  CloseShell& shell_;
  std::mutex mutex_;
  std::uint32_t next_generation_ = 0;
  std::optional<PendingAsk> pending_;
  std::mutex labels_mutex_;
  std::optional<CloseLabels> labels_;
  std::atomic<bool> task_running_{false};
};

}  // namespace quarnel::app
