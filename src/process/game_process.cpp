#include "process/game_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

extern char** environ;

namespace quarnel::process {

namespace {

std::string errno_text(int err) { return std::strerror(err); }

std::vector<std::string> merged_environment(
    const std::vector<std::pair<std::string, std::string>>& additions) {
  std::map<std::string, std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    const auto eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    env.insert_or_assign(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  for (const auto& [k, v] : additions) env.insert_or_assign(k, v);
  std::vector<std::string> out;
  out.reserve(env.size());
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

}  // namespace

std::variant<SpawnedGame, SpawnFailed> spawn_game(const GameSpawn& spawn) {
  const int log = ::open(spawn.log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (log < 0)
    return SpawnFailed{"open " + spawn.log_file.string() + ": " + errno_text(errno), true};
  int pipe_fds[2] = {-1, -1};
  if (spawn.capture_output && ::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    const int err = errno;
    ::close(log);
    return SpawnFailed{"pipe: " + errno_text(err)};
  }
  const int out = spawn.capture_output ? pipe_fds[1] : log;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, out, 2);
  posix_spawn_file_actions_addchdir_np(&actions, spawn.working_dir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);

  std::vector<std::string> args;
  args.push_back(spawn.program.string());
  args.insert(args.end(), spawn.args.begin(), spawn.args.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto env = merged_environment(spawn.env);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int rc =
      ::posix_spawn(&pid, spawn.program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (spawn.capture_output) ::close(pipe_fds[1]);
  const bool started = rc == 0 && pid > 0;
  if (!started || !spawn.capture_output) {
    ::close(log);
    if (spawn.capture_output) ::close(pipe_fds[0]);
  }
  if (rc != 0) return SpawnFailed{"spawn " + spawn.program.string() + ": " + errno_text(rc)};
  if (pid <= 0) return SpawnFailed{"spawned but no PID available"};
  if (!spawn.capture_output) return SpawnedGame{static_cast<std::uint32_t>(pid)};
  return SpawnedGame{static_cast<std::uint32_t>(pid), pipe_fds[0], log};
}

std::int32_t wait_game_exit(std::uint32_t pid) {
  siginfo_t info{};
  for (;;) {
    const int rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    if (rc == 0) break;
    if (errno == EINTR) continue;
    return -1;
  }
  if (info.si_code == CLD_EXITED) return info.si_status;
  return -1;
}

void reap_game(std::uint32_t pid) {
  int status = 0;
  while (::waitpid(static_cast<pid_t>(pid), &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace quarnel::process
