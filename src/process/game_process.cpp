/*
 * Starts a game with its output going into a freshly created log, and offers the calls to wait for
 * its end and reap it. spawn_game opens the log first, then starts the optional filter on a pipe,
 * then the game, so a failure in an earlier step means the game is never started. A filter is
 * reaped by a detached thread that makes output_written ready. For the game itself the caller
 * calls wait_game_exit and afterwards reap_game.
 */
#include "process/game_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <thread>

extern char** environ;

namespace quarnel::process {

namespace {

std::string errno_text(int err) { return std::strerror(err); }

// Additions replace inherited variables of the same name, and the last of several equal names
// wins. Entries split at the first '=', so "A=b=c" gives A the value "b=c"; an inherited entry
// without one is dropped.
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

// The result points into `texts`, which must stay alive and unchanged until the spawn has
// returned. The closing null marks the end of the list.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// Names tried before a launch gives up on its log: each taken one was planted or left over.
constexpr int kLogNameTries = 1000;

struct OpenedLog {
  int fd = -1;
  std::filesystem::path path;
  int err = 0;
};

// A new file in `dir`, opened relative to the open folder: a link planted at a name the next
// launch will take is never followed, nor is a file already there truncated.
OpenedLog open_new_log(const std::filesystem::path& dir, const std::function<std::string()>& name) {
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return {-1, dir, errno};
  OpenedLog out;
  // `name` is called afresh on each try and has to give a different name to get past a taken one.
  // When every try meets a taken name, EEXIST remains as the error.
  for (int tries = 0; tries < kLogNameTries; ++tries) {
    const std::string next = name();
    out.path = dir / next;
    // Only a single path component is accepted, since a slash or ".." could lead out of the open
    // folder.
    if (next.empty() || next.find('/') != std::string::npos || next == "." || next == "..") {
      out.err = EINVAL;
      break;
    }
    out.fd = ::openat(dir_fd, next.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    out.err = out.fd < 0 ? errno : 0;
    if (out.fd >= 0 || out.err != EEXIST) break;
  }
  ::close(dir_fd);
  return out;
}

// The filter reading `input` into `log`, in a session of its own; 0 or the spawn's error.
int spawn_filter(std::vector<std::string> argv, int input, int log, pid_t& pid) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input, 0);
  posix_spawn_file_actions_adddup2(&actions, log, 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // This has to come after the dup2 actions, because it closes the originals of `input` and `log`
  // as well.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  auto args = pointers(argv);
  const int rc = ::posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc;
}

// Ready once the child `pid` has ended; reaps it.
std::shared_future<void> reaped(pid_t pid) {
  std::promise<void> ended;
  std::shared_future<void> ready = ended.get_future().share();
  // The promise can only be moved, so the thread takes it over; the future is set only after the
  // filter has been reaped.
  std::thread([pid, ended = std::move(ended)]() mutable {
    reap_game(static_cast<std::uint32_t>(pid));
    ended.set_value();
  }).detach();
  return ready;
}

}  // namespace

std::variant<SpawnedGame, SpawnFailed> spawn_game(const GameSpawn& spawn) {
  const OpenedLog opened = open_new_log(spawn.log_dir, spawn.log_name);
  if (opened.fd < 0)
    return SpawnFailed{"open " + opened.path.string() + ": " + errno_text(opened.err), true,
                       opened.path};
  const int log = opened.fd;
  const bool filtered = !spawn.output_filter.empty();
  int pipe_fds[2] = {-1, -1};
  pid_t filter = 0;
  if (filtered) {
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
      const int err = errno;
      ::close(log);
      return SpawnFailed{"pipe: " + errno_text(err), false, {}};
    }
    const int rc = spawn_filter(spawn.output_filter, pipe_fds[0], log, filter);
    ::close(pipe_fds[0]);
    if (rc != 0) {
      ::close(pipe_fds[1]);
      ::close(log);
      return SpawnFailed{"spawn " + spawn.output_filter[0] + ": " + errno_text(rc), false, {}};
    }
  }
  const int out = filtered ? pipe_fds[1] : log;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Both streams share one open file, and so one write position. Two separate openings of the log
  // would overwrite each other's text.
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, out, 2);
  // Whatever the launcher holds, its sockets above all, stays with the launcher.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawn_file_actions_addchdir_np(&actions, spawn.working_dir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);

  std::vector<std::string> args;
  args.push_back(spawn.program.string());
  args.insert(args.end(), spawn.args.begin(), spawn.args.end());
  auto argv = pointers(args);
  auto env = merged_environment(spawn.env);
  auto envp = pointers(env);

  pid_t pid = 0;
  const int rc =
      ::posix_spawn(&pid, spawn.program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // From here the game and the filter hold the output: the filter reads it to its end.
  ::close(log);
  // The filter sees the end of its input only when no write end is left open, so the launcher must
  // give up its own.
  if (filtered) ::close(pipe_fds[1]);
  std::shared_future<void> written;
  // This precedes the check of `rc` because the filter already runs: if the game failed to start,
  // the closed pipe lets the filter end and it still gets reaped.
  if (filtered) written = reaped(filter);
  if (rc != 0)
    return SpawnFailed{"spawn " + spawn.program.string() + ": " + errno_text(rc), false, {}};
  if (pid <= 0) return SpawnFailed{"spawned but no PID available", false, {}};
  return SpawnedGame{static_cast<std::uint32_t>(pid), opened.path, std::move(written)};
}

std::int32_t wait_game_exit(std::uint32_t pid) {
  siginfo_t info{};
  for (;;) {
    // WNOWAIT leaves the ended child as a zombie, which keeps its pid reserved until reap_game is
    // called.
    const int rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    if (rc == 0) break;
    if (errno == EINTR) continue;
    return -1;
  }
  // For a child ended by a signal si_status holds the signal number, so signal 9 must not be
  // returned as exit code 9.
  if (info.si_code == CLD_EXITED) return info.si_status;
  return -1;
}

// Blocks if the child has not ended yet. An error other than an interruption, such as the child
// being reaped already, ends the loop quietly.
void reap_game(std::uint32_t pid) {
  int status = 0;
  while (::waitpid(static_cast<pid_t>(pid), &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace quarnel::process
