/*
 * Starts children that cannot outlive the test, and builds their environment as one pointer array
 * that is ready before the fork.
 */
#include "support/child_env.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

namespace quarnel::testing {

pid_t fork_tied_to_test() {
  // Read before the fork, so the child can tell whether it has been handed to another parent.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // it ended before the signal was asked for
  }
  return pid;
}

ChildEnv::ChildEnv(const std::vector<std::pair<std::string, std::string>>& set,
                   const std::vector<std::string>& unset) {
  const auto dropped = [&](std::string_view entry) {
    const std::string_view name = entry.substr(0, entry.find('='));
    return std::ranges::any_of(set, [&](const auto& kv) { return kv.first == name; }) ||
           std::ranges::any_of(unset, [&](const auto& n) { return n == name; });
  };
  for (char** e = environ; *e; ++e)
    if (!dropped(*e)) entries_.emplace_back(*e);
  for (const auto& [name, value] : set) entries_.push_back(name + "=" + value);
  // Taken only once entries_ is complete, as a growing vector moves its strings and would leave
  // these pointers dangling.
  for (auto& entry : entries_) pointers_.push_back(entry.data());
  pointers_.push_back(nullptr);
}

}  // namespace quarnel::testing
