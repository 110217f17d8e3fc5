/*
 * Finds the descendants of a process through the parent ids in /proc and ends them with SIGKILL.
 * read_proc_stat parses one stat line, process_tree follows the parent links from the root down,
 * and kill_process_tree repeats that walk while it stops what it finds. Stopping comes before
 * killing, and the wait comes last.
 */
#include "process/tree_kill.hpp"

#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace quarnel::process {

namespace fs = std::filesystem;

namespace {

// The text must be a number from end to end: "12a", "+5" and "" fail, as does a value too large
// for T.
template <class T>
bool parse_number(std::string_view text, T& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Every process's parent, read once.
std::multimap<std::uint32_t, std::uint32_t> children_by_parent(const fs::path& proc) {
  std::multimap<std::uint32_t, std::uint32_t> children;
  std::error_code ec;
  for (fs::directory_iterator it(proc, ec), end; !ec && it != end; it.increment(ec)) {
    std::uint32_t pid = 0;
    if (!parse_number(it->path().filename().native(), pid)) continue;
    if (const auto stat = read_proc_stat(pid, proc)) children.emplace(stat->ppid, pid);
  }
  return children;
}

// A zombie counts as ended, since it stays listed until its parent reaps it, and that parent may
// be the caller waiting here.
bool ended(std::uint32_t pid) {
  const auto stat = read_proc_stat(pid);
  return !stat || stat->state == 'Z' || stat->state == 'X';
}

}  // namespace

std::optional<ProcStat> read_proc_stat(std::uint32_t pid, const fs::path& proc) {
  std::ifstream in(proc / std::to_string(pid) / "stat");
  std::string stat;
  if (!std::getline(in, stat)) return std::nullopt;
  // The name in parentheses may hold spaces and parentheses itself; fields follow the last ')'.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 1));
  ProcStat out;
  std::string field;
  // Fields 1 and 2, the pid and the name, lie before the cut, so counting starts at 3 and `field`
  // ends as field 22.
  for (int i = 3; i <= 22; ++i) {
    if (!(fields >> field)) return std::nullopt;
    if (i == 3) out.state = field.empty() ? '?' : field[0];
    if (i == 4 && !parse_number(field, out.ppid)) return std::nullopt;
  }
  if (!parse_number(field, out.start_time)) return std::nullopt;
  return out;
}

std::vector<std::uint32_t> process_tree(std::uint32_t pid, const fs::path& proc) {
  if (!read_proc_stat(pid, proc)) return {};
  const auto children = children_by_parent(proc);
  std::vector<std::uint32_t> tree{pid};
  std::set<std::uint32_t> seen{pid};
  // The list grows while it is walked, so it is indexed: push_back may move its storage.
  for (std::size_t i = 0; i < tree.size(); ++i) {
    auto [first, last] = children.equal_range(tree[i]);
    for (auto it = first; it != last; ++it) {
      if (seen.insert(it->second).second) tree.push_back(it->second);
    }
  }
  return tree;
}

void kill_process_tree(std::uint32_t pid) {
  const auto self = static_cast<std::uint32_t>(::getpid());
  if (pid < 2 || pid == self) return;
  // Stop the members until a walk finds no new one; a stopped process cannot fork.
  std::set<std::uint32_t> members;
  for (int round = 0; round < 8; ++round) {
    bool grew = false;
    for (std::uint32_t member : process_tree(pid)) {
      // The caller may be a descendant of `pid`; stopping itself would freeze this loop.
      if (member == self || !members.insert(member).second) continue;
      ::kill(static_cast<pid_t>(member), SIGSTOP);
      grew = true;
    }
    if (!grew) break;
  }
  const pid_t group = ::getpgid(static_cast<pid_t>(pid));
  // When `pid` leads the caller's own group, killing the group would end the caller, so only the
  // members are killed.
  if (group == static_cast<pid_t>(pid) && group != ::getpgrp()) ::kill(-group, SIGKILL);
  for (std::uint32_t member : members) ::kill(static_cast<pid_t>(member), SIGKILL);

  // One deadline serves all members, so five seconds bound the whole wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (std::uint32_t member : members) {
    while (!ended(member) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}

}  // namespace quarnel::process
