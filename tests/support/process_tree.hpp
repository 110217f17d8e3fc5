#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// Real process trees for tests that kill them.
namespace quarnel::testing {

struct SleepingTree {
  pid_t root = 0;                      // a child of the test process, to be reaped
  std::vector<std::uint32_t> members;  // root first, then every descendant
};

// Starts `shell` running a nested `sh` and two `sleep`s (three levels), in a process group of its
// own or in the caller's, and returns once every member runs. A copy of /bin/sh under a path
// holding "java" passes for a leftover server process.
SleepingTree spawn_sleeping_tree(bool own_group, const std::string& shell = "/bin/sh");

// The process exists and has not ended (a zombie counts as ended).
bool process_alive(std::uint32_t pid);

// The process's arguments as /proc/<pid>/cmdline holds them, the program first.
std::vector<std::string> process_argv(std::uint32_t pid);

// Waits for the child and gives the signal that ended it (0 when it exited).
int reap_child(pid_t child);

}  // namespace quarnel::testing
