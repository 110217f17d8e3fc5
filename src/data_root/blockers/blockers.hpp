#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data_root/blockers/close_losses.hpp"
#include "data_root/data_root.hpp"
#include "model/restart_block.hpp"

// What a restart or a close would take down right now: games, servers (also those left
// running by an earlier launcher whose pid file is still in the server's folder) and long
// operations that hold a claim. Both answers are computed afresh on every call.
namespace quarnel::data_root {

// What one server folder's runtime/server.pid says.
enum class PidFileState {
  Absent,   // no file, or no number in it
  Stale,    // the process is gone or is not a Java runtime
  Live,     // a Java runtime runs under that pid
  Unknown,  // the file or the process could not be examined
};

enum class ImageMatch { Matches, NoMatchOrGone, CannotTell };

// How a recorded pid is checked; the system's versions look at /proc.
struct PidProbes {
  std::function<bool(std::uint32_t pid)> alive;
  std::function<ImageMatch(std::uint32_t pid)> image_is_java;
};
PidProbes system_pid_probes();
bool system_process_alive(std::uint32_t pid);
ImageMatch system_image_is_java(std::uint32_t pid);

using LogFn = std::function<void(const std::string& line)>;

struct ServerDirState {
  std::string name;
  PidFileState state;
  friend bool operator==(const ServerDirState&, const ServerDirState&) = default;
};

PidFileState classify_server_pid_file(const std::filesystem::path& server_dir,
                                      const PidProbes& probes);

// Every direct subfolder of the servers folder with its pid file's state, in listing order;
// links and files are skipped. A missing servers folder is an empty list; nullopt when the
// folder could not be listed (logged).
std::optional<std::vector<ServerDirState>> list_server_dirs(
    const std::filesystem::path& servers_dir, const PidProbes& probes, const LogFn& log);

// Where the answers come from: the registries of running games and servers, the claims of
// long operations, the pid probes and the log.
struct BlockerSources {
  std::function<bool()> any_game_running;
  std::function<bool()> any_game_starting;
  std::function<std::vector<std::pair<std::string, std::uint32_t>>()> running_servers;
  std::function<std::vector<std::string>()> starting_servers;
  std::function<bool()> any_server_starting;
  std::function<bool()> instance_claims_active;
  std::function<bool()> server_claims_active;
  std::function<bool()> any_upload_active;
  std::function<bool()> prefill_run_active;
  PidProbes probes;
  LogFn log;
};

// The registries of this process.
BlockerSources live_blocker_sources();

RestartBlock current_restart_block(const std::filesystem::path& servers_dir,
                                   const BlockerSources& sources);
CloseLosses current_close_losses(const std::filesystem::path& servers_dir,
                                 const BlockerSources& sources);

// The same, for the data root's servers folder and this process's registries.
RestartBlock current_restart_block(const DataRoot& root);
CloseLosses current_close_losses(const DataRoot& root);

}  // namespace quarnel::data_root
