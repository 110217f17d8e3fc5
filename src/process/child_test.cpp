/*
 * Runs real shell commands through the child process runners and checks how exit codes, output,
 * missing programs and deadlines come back.
 */
#include "process/child.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace quarnel::process {
namespace {

using namespace std::chrono_literals;

ChildOutcome sh(const std::string& script, std::chrono::milliseconds limit = 5000ms) {
  return run_with_timeout("/bin/sh", {"-c", script}, limit);
}

TEST(RunWithTimeout, JoinsBothStreamsOnSuccess) {
  const auto r = sh("printf out; printf 'err\\377' >&2");
  // The byte 0xFF is not valid UTF-8 and comes back as the three bytes of U+FFFD. The line feed
  // between the streams is added by the join.
  ASSERT_TRUE(std::holds_alternative<ChildOutput>(r));
  EXPECT_EQ(std::get<ChildOutput>(r).text, "out\nerr\xEF\xBF\xBD");
}

TEST(RunWithTimeout, NonZeroExitNamesCodeAndFirstNonBlankLine) {
  // Standard output comes first in the joined text, so its second line is quoted rather than
  // "later". With no output at all, nothing follows the last colon and space.
  const auto r = sh("echo; echo '   boom here  '; echo later >&2; exit 3");
  ASSERT_TRUE(std::holds_alternative<ChildFailed>(r));
  EXPECT_EQ(std::get<ChildFailed>(r).text, "it exited with exit code: 3: boom here");
  const auto quiet = sh("exit 1");
  EXPECT_EQ(std::get<ChildFailed>(quiet).text, "it exited with exit code: 1: ");
}

TEST(RunWithTimeout, MissingProgramIsNotStarted) {
  const auto r = run_with_timeout("/nonexistent/bin/java", {"-version"}, 1000ms);
  ASSERT_TRUE(std::holds_alternative<ChildNotStarted>(r));
  EXPECT_EQ(std::get<ChildNotStarted>(r).details, "No such file or directory");
}

TEST(RunWithTimeout, HangingChildAndItsGroupAreKilledAtTheDeadline) {
  const auto start = std::chrono::steady_clock::now();
  // The grandchild keeps the pipes open; only killing the group ends the read.
  const auto r = sh("sleep 30 & sleep 30", 200ms);
  EXPECT_TRUE(std::holds_alternative<ChildTimedOut>(r));
  // The bound lies far above the 200 ms limit and far below the 30 seconds the sleeps would take.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(RunToEnd, KeepsStreamsApartAndSearchesPathForBareNames) {
  const auto r = run_to_end("sh", {"-c", "echo out; echo err >&2; exit 3"});
  ASSERT_TRUE(std::holds_alternative<ChildFinished>(r));
  const auto& done = std::get<ChildFinished>(r);
  // A non-zero exit is still ChildFinished here; judging the status is left to the caller.
  EXPECT_FALSE(done.succeeded());
  EXPECT_EQ(exit_status_text(done.wait_status), "exit code: 3");
  EXPECT_EQ(done.out, "out\n");
  EXPECT_EQ(done.err, "err\n");
  EXPECT_TRUE(std::get<ChildFinished>(run_to_end("true", {})).succeeded());
  EXPECT_TRUE(std::holds_alternative<ChildNotStarted>(run_to_end("/nonexistent/java", {})));
}

}  // namespace
}  // namespace quarnel::process
