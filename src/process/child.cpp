/*
 * Runs a child process through posix_spawn and captures what it writes. The public runners go
 * through spawn_and_collect, which leads the child's output into two pipes, polls both until end
 * of file and only then waits for the exit status. A deadline is a fixed point in time taken
 * before the spawn, so reading and waiting share one allowance. The runners differ in PATH search,
 * working folder and how they turn the collected status and streams into a result.
 */
#include "process/child.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include "util/utf8.hpp"

extern char** environ;

namespace quarnel::process {

namespace {

using Clock = std::chrono::steady_clock;

// Owns a pipe, index 0 for reading and 1 for writing. An end set to -1 counts as closed, so the
// destructor does not close it a second time.
struct Pipe {
  int fd[2] = {-1, -1};
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
  void close_end(int i) {
    if (fd[i] >= 0) ::close(fd[i]);
    fd[i] = -1;
  }
};

// Returns the first line that holds more than whitespace, trimmed at both ends, or an empty string
// when there is none. For "\n   boom here  \n" the first pass sees an empty line and moves start
// to 1; the second finds text at 3 through 11 and returns those 9 characters.
std::string first_non_blank_line(const std::string& text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    const auto first = line.find_first_not_of(" \t\r\v\f");
    if (first != std::string::npos) {
      const auto last = line.find_last_not_of(" \t\r\v\f");
      return line.substr(first, last - first + 1);
    }
    start = end + 1;
  }
  return {};
}

// The negative pid signals the whole group, the second kill the child itself should the group
// signal fail. The waitpid then reaps the child so that no zombie stays behind.
void kill_group(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::string exit_status_text(int status) {
  if (WIFSIGNALED(status)) return fmt::format("signal: {}", WTERMSIG(status));
  return fmt::format("exit code: {}", WEXITSTATUS(status));
}

namespace {

struct Collected {
  pid_t pid = 0;
  std::string streams[2];
  int status = 0;
};

// Spawns the child, reads both streams to their end and waits for it, within `deadline` when
// one is given. The child's group is killed on every way out but a clean exit.
std::variant<Collected, ChildFailed, ChildNotStarted, ChildTimedOut> spawn_and_collect(
    const std::filesystem::path& program, const std::vector<std::string>& args,
    std::optional<Clock::time_point> deadline, bool search_path,
    const std::filesystem::path& cwd = {}) {
  Pipe out, err;
  if (::pipe2(out.fd, O_CLOEXEC) != 0 || ::pipe2(err.fd, O_CLOEXEC) != 0) {
    return ChildNotStarted{std::strerror(errno)};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The copies dup2 makes at 1 and 2 survive the exec, while the original pipe ends, opened with
  // O_CLOEXEC, are closed by it.
  posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);

  std::vector<std::string> argv_text;
  argv_text.push_back(program.string());
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Pointers are taken only once argv_text is complete: growing the vector could move the strings
  // and leave them dangling.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  Collected c;
  const bool search = search_path && program.string().find('/') == std::string::npos;
  const int rc =
      search ? ::posix_spawnp(&c.pid, program.c_str(), &actions, &attr, argv.data(), environ)
             : ::posix_spawn(&c.pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return ChildNotStarted{std::strerror(rc)};
  const pid_t pid = c.pid;
  // While the parent held a write end itself, reading that pipe would never reach end of file.
  out.close_end(1);
  err.close_end(1);

  auto left_ms = [&]() -> long long {
    // Without a deadline the time left stays at 1000, so the loop below never times out and simply
    // polls again.
    if (!deadline) return 1000;
    return std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  };
  pollfd fds[2] = {{out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}};
  int open_streams = 2;
  std::string read_failure;
  while (open_streams > 0) {
    const auto left = left_ms();
    // The cast to milliseconds truncates, so 0.6 ms left becomes 0 and already counts as expired.
    if (left <= 0) {
      kill_group(pid);
      return ChildTimedOut{};
    }
    const int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(left, 1000)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      read_failure = std::string("read: ") + std::strerror(errno);
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A pipe whose writers are gone can report POLLHUP without POLLIN, and the read must still
      // run to see the end of file.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[65536];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        c.streams[i].append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        if (n < 0) read_failure = std::string("read: ") + std::strerror(errno);
        // poll skips negative descriptors, which retires this stream while the other goes on. The
        // Pipe still owns the real descriptor and closes it.
        fds[i].fd = -1;
        --open_streams;
      }
    }
    if (!read_failure.empty()) break;
  }
  if (!read_failure.empty()) {
    kill_group(pid);
    return ChildFailed{read_failure};
  }

  for (;;) {
    // A child may close both streams and run on, so the deadline is checked here too. WNOHANG
    // returns 0 while the child runs, and the loop then sleeps 2 ms and tries again; without a
    // deadline the call blocks.
    const pid_t done = ::waitpid(pid, &c.status, deadline ? WNOHANG : 0);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      // The text is built first because the calls in kill_group can overwrite errno.
      const std::string text = std::string("wait: ") + std::strerror(errno);
      kill_group(pid);
      return ChildFailed{text};
    }
    if (deadline && Clock::now() >= *deadline) {
      kill_group(pid);
      return ChildTimedOut{};
    }
    if (deadline) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Anything the child left behind in its group goes with it.
  ::kill(-pid, SIGKILL);
  return c;
}

}  // namespace

bool ChildFinished::succeeded() const {
  // Both tests are needed: a child ended by signal 9 has a wait status whose exit code part is 0,
  // which alone would look like success.
  return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
}

ChildRun run_to_end(const std::filesystem::path& program, const std::vector<std::string>& args) {
  auto outcome = spawn_and_collect(program, args, std::nullopt, true);
  if (auto* failed = std::get_if<ChildFailed>(&outcome)) return std::move(*failed);
  if (auto* not_started = std::get_if<ChildNotStarted>(&outcome)) return std::move(*not_started);
  if (std::holds_alternative<ChildTimedOut>(outcome)) return ChildFailed{"wait: timed out"};
  auto& c = std::get<Collected>(outcome);
  return ChildFinished{c.status, std::move(c.streams[0]), std::move(c.streams[1])};
}

std::variant<ChildFinished, ChildFailed, ChildNotStarted, ChildTimedOut> run_with_timeout_in(
    const std::filesystem::path& program, const std::vector<std::string>& args,
    const std::filesystem::path& cwd, std::chrono::milliseconds limit) {
  auto outcome = spawn_and_collect(program, args, Clock::now() + limit, false, cwd);
  if (auto* failed = std::get_if<ChildFailed>(&outcome)) return std::move(*failed);
  if (auto* not_started = std::get_if<ChildNotStarted>(&outcome)) return std::move(*not_started);
  if (std::holds_alternative<ChildTimedOut>(outcome)) return ChildTimedOut{};
  auto& c = std::get<Collected>(outcome);
  return ChildFinished{c.status, std::move(c.streams[0]), std::move(c.streams[1])};
}

ChildOutcome run_with_timeout(const std::filesystem::path& program,
                              const std::vector<std::string>& args,
                              std::chrono::milliseconds limit) {
  auto outcome = spawn_and_collect(program, args, Clock::now() + limit, false);
  if (auto* failed = std::get_if<ChildFailed>(&outcome)) return std::move(*failed);
  if (auto* not_started = std::get_if<ChildNotStarted>(&outcome)) return std::move(*not_started);
  if (std::holds_alternative<ChildTimedOut>(outcome)) return ChildTimedOut{};
  auto& c = std::get<Collected>(outcome);
  const int status = c.status;
  std::string text = lossy_utf8(c.streams[0]) + "\n" + lossy_utf8(c.streams[1]);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ChildOutput{std::move(text)};
  return ChildFailed{
      fmt::format("it exited with {}: {}", exit_status_text(status), first_non_blank_line(text))};
}

}  // namespace quarnel::process
