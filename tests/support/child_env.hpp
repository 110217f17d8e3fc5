#pragma once
// The environment of a forked child, built before the fork. A child of a threaded test may only
// make async-signal-safe calls until it execs: setenv allocates, and a lock that another thread
// held at the fork (the allocator's, say) is never released in the child, which then hangs.

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace quarnel::testing {

// fork(), with the child killed when the test process ends, so a test that aborts leaves no
// server behind holding ctest's output pipe open (ctest waits for it). Async-signal-safe.
pid_t fork_tied_to_test();

class ChildEnv {
 public:
  // This process's environment with `set` put in (replacing a variable of the same name) and
  // the variables named in `unset` left out.
  explicit ChildEnv(const std::vector<std::pair<std::string, std::string>>& set,
                    const std::vector<std::string>& unset = {});
  // For execve and execvpe; valid while this object lives and is not moved.
  char* const* envp() { return pointers_.data(); }

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

}  // namespace quarnel::testing
