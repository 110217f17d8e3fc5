#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// Waiting for a started game to show its window, so that the launcher steps aside only once
// there is something to look at.
namespace quarnel::app {

inline constexpr std::chrono::milliseconds kGameWindowWaitLimit{30000};

enum class GameWindowWait { NoDisplay, Shown, ProcessEnded, TimedOut, DisplayLost };

// Finds top-level windows on an X display by the pid their client put in _NET_WM_PID.
class WindowFinder {
 public:
  virtual ~WindowFinder() = default;
  // A viewable top-level window (a child of the root, or of a window manager's frame) of `pid`.
  virtual bool has_window_of(std::uint32_t pid) = 0;
  // False once the connection to the display broke.
  virtual bool usable() = 0;
};

// The X display named by `display` ($DISPLAY when none); none when there is no display to open.
std::unique_ptr<WindowFinder> open_x11_window_finder(const std::optional<std::string>& display);

// Whether the process still runs (an exited process waiting for its parent counts as ended).
bool process_alive(std::uint32_t pid);

// Blocking; never on the UI thread. Waits at most `limit` for a window of `pid` to appear, or
// for the process to end. Without a display it returns at once.
GameWindowWait wait_for_game_window(std::uint32_t pid,
                                    std::chrono::milliseconds limit = kGameWindowWaitLimit);

// The same wait over the finder given (none: no display) and a liveness check.
GameWindowWait wait_for_game_window_with(std::uint32_t pid, std::chrono::milliseconds limit,
                                         WindowFinder* finder,
                                         const std::function<bool(std::uint32_t)>& alive);

}  // namespace quarnel::app
