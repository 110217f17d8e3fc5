#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

// Ending a process together with everything it started. A process tree is the process, its
// descendants as /proc shows them, and, when it leads one, its process group (a child that lost
// its parent stays in the group).
namespace quarnel::process {

// The fields of /proc/<pid>/stat that the tree walk and the pid checks need.
struct ProcStat {
  char state = '?';  // 'Z' for a process that ended and awaits its parent
  std::uint32_t ppid = 0;
  std::uint64_t start_time = 0;  // clock ticks after boot
};
std::optional<ProcStat> read_proc_stat(std::uint32_t pid,
                                       const std::filesystem::path& proc = "/proc");

// `pid` first, then its descendants, parents before children.
std::vector<std::uint32_t> process_tree(std::uint32_t pid,
                                        const std::filesystem::path& proc = "/proc");

// SIGKILLs the tree of `pid` and waits (at most a few seconds) until each member has ended.
// Members are stopped first, so none can start a child that escapes the kill. Never kills this
// process or its own group; pids 0 and 1 are ignored. Never fails.
void kill_process_tree(std::uint32_t pid);

}  // namespace quarnel::process
