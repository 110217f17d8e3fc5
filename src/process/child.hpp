#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "util/lossy_utf8.hpp"

// Short-lived child processes whose whole output the caller reads: the Java probe, installer
// tools. Each child runs in its own process group, so giving it up kills everything it started.
namespace quarnel::process {

struct ChildOutput {
  std::string text;  // standard output, one line feed, standard error (invalid UTF-8 replaced)
};
// Non-zero exit, or a failed read or wait: "it exited with exit code: 1: <first line>".
struct ChildFailed {
  std::string text;
};
// The child could not be started; `details` is the system's words.
struct ChildNotStarted {
  std::string details;
};
// The deadline passed first; the child's process group was killed.
struct ChildTimedOut {};

using ChildOutcome = std::variant<ChildOutput, ChildFailed, ChildNotStarted, ChildTimedOut>;

// Starts `program` with `args` (stdin from /dev/null, both output streams captured), reads both
// streams to their end, then waits for the exit, all within `limit` counted from the start.
ChildOutcome run_with_timeout(const std::filesystem::path& program,
                              const std::vector<std::string>& args,
                              std::chrono::milliseconds limit);

// A child that ran to its end: its wait status and both streams as they came.
struct ChildFinished {
  int wait_status = 0;
  std::string out;
  std::string err;
  bool succeeded() const;
};
using ChildRun = std::variant<ChildFinished, ChildFailed, ChildNotStarted>;

// Starts `program` (searched on PATH when it holds no '/') with `args` as run_with_timeout does,
// without a time limit, and hands back the exit status and the two streams apart. A failed read
// or wait is ChildFailed ("read: ..." or "wait: ...").
ChildRun run_to_end(const std::filesystem::path& program, const std::vector<std::string>& args);

// run_to_end in the folder `cwd` (the program named by its path), within `limit` counted from
// the start: ChildTimedOut once it has passed, the child's whole group killed.
std::variant<ChildFinished, ChildFailed, ChildNotStarted, ChildTimedOut> run_with_timeout_in(
    const std::filesystem::path& program, const std::vector<std::string>& args,
    const std::filesystem::path& cwd, std::chrono::milliseconds limit);

// "exit code: 3", or "signal: 9" for a child a signal ended.
std::string exit_status_text(int wait_status);

using util::lossy_utf8;

}  // namespace quarnel::process
