#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quarnel::testing {

// Runs `program` with `args` (and each of `env` set), waits for the first line it prints, then
// kills it with SIGKILL and reaps it. Returns what it printed: for the drivers of the kill tests,
// "stopped\n" once they have parked at the step they were asked to stop at.
std::string run_until_first_line_then_kill(const std::string& program,
                                           const std::vector<std::string>& args,
                                           const std::vector<std::pair<std::string, std::string>>& env = {});

}  // namespace quarnel::testing
