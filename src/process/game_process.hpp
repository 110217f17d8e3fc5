#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// The game's own process: started in a process group of its own, writing into its launch log
// (straight, or through a pipe its caller reads), and watched until it ends.
namespace quarnel::process {

struct GameSpawn {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::filesystem::path working_dir;
  std::vector<std::pair<std::string, std::string>> env;  // added to the launcher's environment
  std::filesystem::path log_file;                        // truncated; stdout and stderr
  // stdout and stderr go to a pipe the caller reads and writes on into the log.
  bool capture_output = false;
};

// The process id; with capture_output the pipe's reading end and the open log, both the
// caller's to close.
struct SpawnedGame {
  std::uint32_t pid = 0;
  int output = -1;
  int log = -1;
};
// The failure text ("open <log>: ..." or "spawn <program>: ...").
struct SpawnFailed {
  std::string details;
  bool log_failed = false;  // the log file, not the program, could not be opened
};
std::variant<SpawnedGame, SpawnFailed> spawn_game(const GameSpawn& spawn);

// Blocks until the child `pid` has ended, without reaping it: its pid cannot be handed to
// another process while the caller still acts on it. The exit code, or -1 for a signal or a
// failed wait.
std::int32_t wait_game_exit(std::uint32_t pid);

// Releases the ended child's pid.
void reap_game(std::uint32_t pid);

}  // namespace quarnel::process
