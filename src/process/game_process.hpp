#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// The game's own process: started in a process group of its own, writing straight into its
// launch log, and watched until it ends.
namespace quarnel::process {

struct GameSpawn {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::filesystem::path working_dir;
  std::vector<std::pair<std::string, std::string>> env;  // added to the launcher's environment
  std::filesystem::path log_file;                        // truncated; stdout and stderr
};

// The process id, or the failure text ("open <log>: ..." or "spawn <program>: ...").
struct SpawnFailed {
  std::string details;
  bool log_failed = false;  // the log file, not the program, could not be opened
};
std::variant<std::uint32_t, SpawnFailed> spawn_game(const GameSpawn& spawn);

// Blocks until the child `pid` has ended, without reaping it: its pid cannot be handed to
// another process while the caller still acts on it. The exit code, or -1 for a signal or a
// failed wait.
std::int32_t wait_game_exit(std::uint32_t pid);

// Releases the ended child's pid.
void reap_game(std::uint32_t pid);

}  // namespace quarnel::process
