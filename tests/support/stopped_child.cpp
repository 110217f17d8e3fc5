/*
 * Runs a program with its standard output on a pipe, reads until a newline or the end of output,
 * then kills and reaps it. A program that ends early yields whatever it printed, possibly nothing.
 */
#include "support/stopped_child.hpp"

#include "support/child_env.hpp"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quarnel::testing {

std::string run_until_first_line_then_kill(const std::string& program,
                                           const std::vector<std::string>& args,
                                           const std::vector<std::pair<std::string, std::string>>& env) {
  int out[2];
  if (::pipe(out) != 0) return "pipe failed";
  ChildEnv child_env(env);
  // Built before the fork, since allocating in the child could deadlock on a heap lock another
  // thread held.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork_tied_to_test();
  if (child == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    ::execve(program.c_str(), argv.data(), child_env.envp());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string said;
  char buf[64];
  while (said.find('\n') == std::string::npos) {
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    // Keeps the whole chunk, so text after the newline may be included.
    said.append(buf, static_cast<std::size_t>(n));
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(out[0]);
  return said;
}

}  // namespace quarnel::testing
