/*
 * Drives tail_log_file against a real file in a temporary directory, with the file times set by
 * hand so that no test has to sleep. The fixture keeps one LogTail across calls, as a follower
 * would, and the tests check both the returned lines and the offset and pending text left in it.
 */
#include "process/log_tail.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

#include "diag/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::process {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct LogTailTest : ::testing::Test {
  // Must stay above tail, whose initializer calls dir.path().
  testing::TempDir dir;
  LogTail tail{
      .path = dir.path() / "latest.log", .pending = {}, .since = fs::file_time_type::clock::now()};

  // Appends as the game would, the file's time at or after `since`.
  void game_writes(std::string_view text) {
    std::ofstream(tail.path, std::ios::binary | std::ios::app) << text;
    // Set explicitly, since a coarse file clock could stamp the write earlier than since and the
    // tail would skip it.
    fs::last_write_time(tail.path, tail.since + 1s);
  }
  std::string all_new() {
    std::string out;
    for (const auto& line : tail_log_file(tail)) out += line;
    return out;
  }
};

TEST_F(LogTailTest, LogOfAnEarlierRunIsSkippedUntilWrittenAgain) {
  std::ofstream(tail.path) << "old 1\nold 2\n" << std::string(200'000, 'x') << "\n";
  fs::last_write_time(tail.path, tail.since - 1h);
  EXPECT_TRUE(tail_log_file(tail).empty());
  EXPECT_EQ(tail.offset, 0u);
  game_writes("new\r\nhalf");
  const auto lines = tail_log_file(tail);
  // The whole file is read from offset 0 once it counts as written: two old lines, the long x line
  // and the new one. The x line exceeds kTailPendingBytes but survives, because its line feed
  // arrives in the same chunk. The text "half" waits in pending.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "old 1\n");
  EXPECT_EQ(lines[3], "new\r\n");
  game_writes(" done\n");
  EXPECT_EQ(all_new(), "half done\n");
  // Once started, an older time no longer hides anything.
  std::ofstream(tail.path, std::ios::app) << "more\n";
  fs::last_write_time(tail.path, tail.since - 1h);
  EXPECT_EQ(all_new(), "more\n");
}

TEST_F(LogTailTest, BigGrowthComesOutInChunksWithLinesWhole) {
  std::string text;
  for (int i = 0; text.size() < 3'000'000; ++i) text += fmt::format("{:>98}\n", i);
  game_writes(text);
  std::vector<std::string> lines;
  int calls = 0;
  for (auto got = tail_log_file(tail); !got.empty(); got = tail_log_file(tail), ++calls) {
    lines.insert(lines.end(), got.begin(), got.end());
  }
  // Counts the calls that returned lines; the empty fourth one ends the loop.
  EXPECT_EQ(calls, 3);
  ASSERT_EQ(lines.size(), text.size() / 99);
  std::string joined;
  for (const auto& line : lines) {
    EXPECT_EQ(line.size(), 99u);
    joined += line;
  }
  EXPECT_EQ(joined, text);
}

TEST_F(LogTailTest, ReplacedOrMissingFileStartsOver) {
  game_writes("first line\nunfinished");
  EXPECT_EQ(all_new(), "first line\n");
  fs::remove(tail.path);
  // The offset stood at 21 and the new file has 4 bytes, which is how the replacement is noticed.
  // The pending "unfinished" must not be glued to "new".
  game_writes("new\n");  // shorter than what was read
  EXPECT_EQ(all_new(), "new\n");

  diag::LogCapture log;
  fs::remove(tail.path);
  EXPECT_TRUE(tail_log_file(tail).empty());
  EXPECT_EQ(tail.offset, 0u);
  EXPECT_TRUE(log.lines().empty());
  game_writes("again\n");
  EXPECT_EQ(all_new(), "again\n");
}

TEST_F(LogTailTest, OverLongRemainderIsDroppedAndBadBytesReplaced) {
  game_writes("ok \xff\xfe end\n" + std::string(kTailPendingBytes + 1, 'a'));
  EXPECT_EQ(all_new(), "ok \uFFFD\uFFFD end\n");
  // One byte over the limit is enough to drop the remainder.
  EXPECT_TRUE(tail.pending.empty());
  game_writes("aaa tail\n");
  EXPECT_EQ(all_new(), "aaa tail\n");
}

TEST_F(LogTailTest, UnreadableFileIsLoggedAndTriedAgain) {
  game_writes("kept\n");
  const auto before = tail.offset;
  fs::remove(tail.path);
  // A directory in the file's place makes the size query fail with an error other than a missing
  // file, so it is logged.
  fs::create_directory(tail.path);
  diag::LogCapture log;
  EXPECT_TRUE(tail_log_file(tail).empty());
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(log.lines()[0].starts_with("logs::tail: cannot stat " + tail.path.string() + ": "));
  EXPECT_EQ(tail.offset, before);
}

}  // namespace
}  // namespace quarnel::process
