/*
 * Checks the launcher log against real files in temporary folders. The rotation, session-line and
 * failure cases call open_log and close the returned descriptor themselves, so the process-wide
 * log stays untouched. The last case drives that shared log through init, write and close; since
 * close is final, this sequence can run only once per process.
 */
#include "diag/diag.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "support/temp_dir.hpp"

namespace quarnel::diag {
namespace {

namespace fs = std::filesystem;

void make_file(const fs::path& p, std::uintmax_t size) {
  std::ofstream out(p, std::ios::binary);
  out << std::string(size, 'x');
}

TEST(LauncherLog, TimestampHasMilliseconds) {
  EXPECT_TRUE(
      std::regex_match(timestamp(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})")));
}

TEST(LauncherLog, RotatesAtTwoMebibytesExactly) {
  struct Row {
    std::uintmax_t size;
    bool rotated;
  };
  // The two sizes straddle the limit: 2'097'151 bytes stay in place, 2'097'152 are moved aside.
  for (const Row row : {Row{kRotateBytes - 1, false}, Row{kRotateBytes, true}}) {
    SCOPED_TRACE(row.size);
    testing::TempDir dir;
    make_file(dir.path() / "quarnel.log", row.size);
    // Three bytes mark the old previous log, so its size afterwards tells whether it was replaced.
    make_file(dir.path() / "quarnel.prev.log", 3);
    std::string error;
    const int fd = open_log(dir.path(), "0.28.0", error);
    ASSERT_GE(fd, 0) << error;
    ::close(fd);
    const auto current = fs::file_size(dir.path() / "quarnel.log");
    const auto prev = fs::file_size(dir.path() / "quarnel.prev.log");
    if (row.rotated) {
      EXPECT_EQ(prev, row.size);
      // The fresh file holds just the session line, 64 bytes and a line end for this version.
      EXPECT_LT(current, 100u);
    } else {
      EXPECT_EQ(prev, 3u);
      EXPECT_GT(current, row.size);
    }
  }
}

TEST(LauncherLog, EachStartWritesTheSessionLine) {
  testing::TempDir dir;
  // Neither folder level exists yet, so open_log has to create both.
  const auto logs = dir.path() / "a" / "logs";
  for (int i = 0; i < 2; ++i) {
    std::string error;
    const int fd = open_log(logs, "0.28.0", error);
    ASSERT_GE(fd, 0) << error;
    ::close(fd);
  }
  // The dash sits in an ordinary literal because a raw string would not process the escape.
  const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} === Quarnel 0\.28\.0 )"
                        "\u2014"
                        R"( session start ===)");
  std::istringstream text(testing::read_file(logs / "quarnel.log"));
  std::vector<std::string> lines;
  for (std::string l; std::getline(text, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& l : lines) EXPECT_TRUE(std::regex_match(l, line)) << l;
}

TEST(LauncherLog, UnusableFolderIsReported) {
  testing::TempDir dir;
  make_file(dir.path() / "logs", 1);  // a file where the folder should be
  std::string error;
  EXPECT_EQ(open_log(dir.path() / "logs", "0.28.0", error), -1);
  EXPECT_NE(error.find("logs"), std::string::npos);
}

// The process-wide log: lines after init carry a timestamp, lines after close reach only
// standard error and observers.
TEST(LauncherLog, WritesUntilClosed) {
  testing::TempDir dir;
  write("before");
  init(dir.path(), "0.28.0");
  write("[setup] one");
  init(dir.path() / "other", "0.28.0");  // a second init keeps the first file
  write("[setup] two");
  close();
  write("after");
  const std::string text = testing::read_file(dir.path() / "quarnel.log");
  EXPECT_EQ(text.find("before"), std::string::npos);
  EXPECT_EQ(text.find("after"), std::string::npos);
  // A dot does not match a line end here, so the two lines must be adjacent.
  EXPECT_TRUE(
      std::regex_search(text, std::regex(R"(\.\d{3} \[setup\] one\n.*\.\d{3} \[setup\] two\n)")))
      << text;
  // A session line in the other folder is tolerated; message lines are not.
  EXPECT_FALSE(fs::exists(dir.path() / "other" / "quarnel.log") &&
               testing::read_file(dir.path() / "other" / "quarnel.log").find("[setup]") !=
                   std::string::npos);
}

}  // namespace
}  // namespace quarnel::diag
