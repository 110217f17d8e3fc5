/*
 * Starts a small tree of real processes and looks at processes through /proc. The script run by
 * the spawned shell prints the pid of each background job into a pipe, from which the member list
 * is filled. The root is a child of the caller, who must reap it with reap_child(); the other
 * members are not its children, so process_alive() is the way to see them end.
 */
#include "support/process_tree.hpp"

#include "support/temp_dir.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

extern char** environ;

namespace quarnel::testing {

SleepingTree spawn_sleeping_tree(bool own_group, const std::string& shell) {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Group 0 means a new group whose id is the child's own pid, so a signal to that group reaches
  // the tree but not the test.
  if (own_group) {
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
  }
  // Each background job prints its pid; the inner shell's sleep is a grandchild.
  const char* script = "sh -c 'sleep 100 & echo $!; wait' & echo $!; sleep 100 & echo $!; wait";
  std::string sh = shell;
  char c[] = "-c";
  std::string text = script;
  char* argv[] = {sh.data(), c, text.data(), nullptr};
  SleepingTree tree;
  const int rc = ::posix_spawn(&tree.root, shell.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    throw std::runtime_error("spawn");
  }
  tree.members.push_back(static_cast<std::uint32_t>(tree.root));
  FILE* lines = ::fdopen(out[0], "r");
  unsigned pid = 0;
  // Stops at a count, not at end of file: the sleeps inherit the pipe's write end and hold it
  // open. Four are the root, the inner shell and two sleeps; two shells print at once, so the
  // order after the root can vary.
  while (tree.members.size() < 4 && std::fscanf(lines, "%u", &pid) == 1)
    tree.members.push_back(pid);
  std::fclose(lines);
  if (tree.members.size() < 4) throw std::runtime_error("the tree did not start");
  return tree;
}

bool process_alive(std::uint32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return false;
  // The name in parentheses may itself hold spaces or ')', so the last one counts. In "123 (a b) S
  // 1" it is at 8 and the state letter at 10.
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' &&
         stat[close + 2] != 'X';
}

int reap_child(pid_t child) {
  int status = 0;
  // -1 means there was nothing to wait for, as when the child was already reaped.
  if (::waitpid(child, &status, 0) != child) return -1;
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

std::vector<std::string> process_argv(std::uint32_t pid) {
  const std::string raw = read_file("/proc/" + std::to_string(pid) + "/cmdline");
  std::vector<std::string> out;
  for (std::size_t start = 0; start < raw.size();) {
    // Each argument ends in a NUL, so "sh\0-c\0" gives two strings. An empty cmdline, as a zombie
    // has, gives an empty vector.
    const std::size_t end = raw.find('\0', start);
    out.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace quarnel::testing
