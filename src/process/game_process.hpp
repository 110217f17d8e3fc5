#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// The game's own process: started in a process group of its own, writing into its launch log
// (straight, or through a filter process of ours), and watched until it ends.
namespace quarnel::process {

struct GameSpawn {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::filesystem::path working_dir;
  std::vector<std::pair<std::string, std::string>> env;  // added to the launcher's environment
  // stdout and stderr go into a new file of `log_dir` under the first free name `log_name` gives;
  // a name already taken, by a link as much as by a file, is passed over, never written through.
  std::filesystem::path log_dir;
  std::function<std::string()> log_name;
  // When given, the program (and its arguments) that stdout and stderr pass through on their
  // way into the log: it reads them on its stdin and writes the log on its stdout. It runs in a
  // session of its own, so neither a stop of the game nor the launcher's end, however it comes,
  // ends it before the output does: the game never waits on the launcher, and no line is lost.
  std::vector<std::string> output_filter;
};

struct SpawnedGame {
  std::uint32_t pid = 0;
  std::filesystem::path log_file;
  // With a filter: ready once the filter has ended, the last of the output in the log.
  std::shared_future<void> output_written;
};
// The failure text ("open <log>: ..." or "spawn <program>: ..."). Neither child holds any of the
// launcher's descriptors besides the three it is given.
struct SpawnFailed {
  std::string details;
  bool log_failed = false;  // the log file, not the program, could not be opened
  std::filesystem::path log_file;  // with log_failed: the file, or the folder, that could not be
};
std::variant<SpawnedGame, SpawnFailed> spawn_game(const GameSpawn& spawn);

// Blocks until the child `pid` has ended, without reaping it: its pid cannot be handed to
// another process while the caller still acts on it. The exit code, or -1 for a signal or a
// failed wait.
std::int32_t wait_game_exit(std::uint32_t pid);

// Releases the ended child's pid.
void reap_game(std::uint32_t pid);

}  // namespace quarnel::process
