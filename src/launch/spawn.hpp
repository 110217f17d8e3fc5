#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "accounts/account.hpp"
#include "core/app.hpp"
#include "error/error.hpp"
#include "instances/instance_file.hpp"
#include "launch/args.hpp"
#include "launch/launch_options.hpp"
#include "launch/quick_play.hpp"
#include "settings_sync/launch_points.hpp"

// Starting an installed instance's game and supervising it until it ends.
namespace quarnel::launch {

// What a launch can be told apart from the machine by: tests replace them.
struct LaunchSeams {
  TokenReader read_token;                                // empty: the credential store
  std::function<std::optional<std::uint64_t>()> total_ram_mb;  // empty: sysinfo
  std::function<std::uint64_t()> processor_runs;         // empty: the Forge processor counter
  // Whether Java receives a path intact. Java on Linux takes the bytes as they are, so the
  // answer is always yes; the check stays for systems with a narrower code page.
  std::function<bool(const std::filesystem::path&)> path_fits;
};
LaunchSeams current_launch_seams();

// What the launcher window does around a game; the shell fills them at start-up (the window
// sits above the launch). Empty: the window is left alone.
struct WindowHooks {
  // After the game is registered; `another_running`: a game ran before this one.
  std::function<void(core::App&, const std::string& instance_id, std::uint32_t pid,
                     bool another_running)>
      game_started;
  // After every handled exit.
  std::function<void(core::App&)> exit_handled;
};
void set_window_hooks(WindowHooks hooks);
LaunchSeams replace_launch_seams(LaunchSeams seams);

// Takes the start slot, checks what stands in the way, picks and checks the Java, places the
// version jar and the natives, builds the command line and starts the game with its output in a
// launch log. Answers the game's pid once it is registered as running.
Result<std::uint32_t> start(core::App& app, const std::string& version_id,
                            const std::optional<QuickPlay>& quick_play,
                            const instances::InstanceFile& instance,
                            const accounts::Account& account, const LaunchOptions& options);

// "launch-<unix seconds>-<counter>.log"; the counter tells apart names made in one second.
std::string launch_log_file_name();

// The heap the game gets: at least 512 MiB, at most the machine's memory when known.
std::uint32_t launch_heap_mb(std::uint32_t max_heap_mb, std::optional<std::uint64_t> total_mb);

// The machine's memory in MiB (the seam's answer in tests), none when it cannot be read.
std::optional<std::uint64_t> machine_ram_mb();

// Exit watchers that have not finished their work yet.
std::size_t exit_watchers_in_flight();

// The running-game marker settings sync reads: `<instance>/quarnel/settings-sync/running.json`
// with the game's pid, its start and this launcher run's session token.
std::filesystem::path running_marker_path(const std::filesystem::path& instance_dir);
Result<void> write_running_marker(const std::filesystem::path& instance_dir, std::uint32_t pid,
                                  std::uint64_t started_unix_ms);

// Kills the instance's game, if one runs, and marks the exit as asked for. Never fails.
void stop_instance_game(const std::string& instance_id);

}  // namespace quarnel::launch
