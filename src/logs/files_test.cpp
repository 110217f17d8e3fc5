#include "logs/files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/outside_files.hpp"
#include "support/temp_dir.hpp"
#include "util/lossy_utf8.hpp"
#include "worlds/level_dat_test_support.hpp"

namespace quarnel::logs {
namespace {

namespace fs = std::filesystem;

std::string gzip(std::string_view data) { return worlds::test::gzip_bytes(data); }

class LogFilesTest : public ::testing::Test {
 protected:
  LogFilesTest() : root(dir.path()) {}
  fs::path game() const { return root.minecraft_dir(id) / "logs"; }
  fs::path crashes() const { return root.minecraft_dir(id) / "crash-reports"; }
  fs::path consoles() const { return root.instance_logs_dir(id); }
  fs::path log(const fs::path& folder, const std::string& name, std::string_view body,
               std::int64_t mtime = 1000) const {
    const fs::path path = folder / name;
    testing::write_file(path, std::string(body));
    const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    return path;
  }
  void instance(const std::string& name) const {
    testing::write_file(root.instances_dir() / name / "instance.json",
                        R"({"id": ")" + name + R"(", "name": ")" + name +
                            R"(", "mc_version": "1.20.1", "loader": "vanilla", "max_heap_mb": 2048,)"
                            R"( "extra_jvm_args": "", "created_unix_ms": 1})");
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    const auto rows = list_logs_in_roots(root, "alpha");
    for (const auto& row : *rows) out.push_back(row.name);
    return out;
  }

  testing::TempDir dir;
  data_root::DataRoot root;
  util::SafeName id = *util::SafeName::from("alpha");
};

TEST_F(LogFilesTest, ListingTakesOnlyVisibleDirectFilesNewestFirstInRootOrderOnTies) {
  EXPECT_TRUE(names().empty()) << "no instance folder: nothing, and no error";
  log(root.app_logs_dir(), "quarnel.log", "l", 500);
  EXPECT_EQ(names(), std::vector<std::string>{"quarnel.log"});

  log(root.app_logs_dir(), "quarnel.prev.log", "l", 100);
  log(consoles(), "launch-1-0.log", "c", 500);
  log(crashes(), "crash-1.txt", "c", 500);
  log(game(), "latest.log", "g", 500);
  log(game(), "2024-01-01-1.log.gz", "g", 900);
  log(game(), ".hidden.log", "h", 900);
  fs::create_directories(game() / "old");
  log(game() / "old", "deep.log", "d", 900);
  fs::create_symlink(game() / "latest.log", game() / "link.log");
  EXPECT_EQ(names(), (std::vector<std::string>{"2024-01-01-1.log.gz", "latest.log", "crash-1.txt",
                                               "launch-1-0.log", "quarnel.log", "quarnel.prev.log"}));
  const auto rows = *list_logs_in_roots(root, "alpha");
  EXPECT_EQ(rows[0].source, LogSource::Game);
  EXPECT_EQ(rows[2].source, LogSource::Crash);
  EXPECT_EQ(rows[3].source, LogSource::GameConsole);
  EXPECT_EQ(rows[4].source, LogSource::Rorodozu);
  EXPECT_EQ(rows[0].modified_unix_ms, 900'000);
  EXPECT_EQ(rows[0].size_bytes, 1);
  EXPECT_EQ(rows[0].path, (game() / "2024-01-01-1.log.gz").string());
}

TEST_F(LogFilesTest, AnIdThatIsNotOneFolderNameIsNotFound) {
  for (const char* bad : {"", ".", "..", "..\\alpha", "a/b", "c:x"}) {
    SCOPED_TRACE(bad);
    auto listed = list_logs_in_roots(root, bad);
    ASSERT_FALSE(listed);
    const auto* missing = listed.error().get<error::variants::InstanceNotFound>();
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->id, bad);
  }
}

TEST_F(LogFilesTest, TheNewestCrashReportIsNamedCrashDotTxtAndPreviewsFiveHundredCharacters) {
  EXPECT_EQ(*find_latest_crash(root, "alpha"), std::nullopt);
  log(crashes(), "Crash-2024-01-01.txt", "no", 3000);
  log(crashes(), "crash-2024-01-01.TXT", "no", 3000);
  EXPECT_EQ(*find_latest_crash(root, "alpha"), std::nullopt);
  std::string long_text;
  for (int i = 0; i < 600; ++i) long_text += "é";
  log(crashes(), "crash-2024-01-01_12.00.00-client.txt", long_text, 2000);
  log(crashes(), "crash-old.txt", "old", 1000);
  auto report = *find_latest_crash(root, "alpha");
  ASSERT_TRUE(report);
  EXPECT_EQ(report->path, (crashes() / "crash-2024-01-01_12.00.00-client.txt").string());
  EXPECT_EQ(report->preview, long_text.substr(0, 1000)) << "500 characters, not bytes";

  log(crashes(), "crash-new.txt", "bad \xff utf-8", 4000);
  report = *find_latest_crash(root, "alpha");
  ASSERT_TRUE(report);
  EXPECT_EQ(report->path, (crashes() / "crash-new.txt").string());
  EXPECT_EQ(report->preview, "");
}

// A crash report can be gigabytes; the preview needs its first 500 characters only.
TEST_F(LogFilesTest, AHugeCrashReportIsPreviewedFromItsHead) {
  const std::string head = "---- Minecraft Crash Report ----\n" + std::string(600, 'x');
  testing::make_sparse_file(crashes() / "crash-huge.txt", 200ull << 20, head);
  testing::PeakMemory peak;
  auto report = *find_latest_crash(root, "alpha");
  EXPECT_LT(peak.growth_mib(), 32u);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->preview, head.substr(0, 500));
}

TEST_F(LogFilesTest, OnlyPathsUnderARootByComponentsPass) {
  const auto roots = *instance_log_roots(root, "alpha");
  const fs::path inside = log(game(), "a.log", "x");
  const fs::path beside = log(root.minecraft_dir(id) / "logs2", "a.log", "x");
  const fs::path escape = log(dir.path() / "elsewhere", "a.log", "x");
  fs::create_symlink(escape, game() / "out.log");
  EXPECT_TRUE(ensure_in_log_roots(inside, roots));
  fs::create_directories(game() / "old");
  EXPECT_TRUE(ensure_in_log_roots(game() / "old" / ".." / "a.log", roots));
  for (const fs::path& refused : {beside, escape, game() / "out.log"}) {
    SCOPED_TRACE(refused.string());
    auto r = ensure_in_log_roots(refused, roots);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().get<error::variants::Io>()->details, "path not in allowed log roots");
  }
  EXPECT_FALSE(ensure_in_log_roots(game() / "missing.log", roots));
  EXPECT_TRUE(fs::exists(escape));

  EXPECT_TRUE(all_instance_log_roots(root)->empty()) << "no instance, no roots";
  instance("alpha");
  EXPECT_EQ(*all_instance_log_roots(root), roots);
}

TEST(ReadBound, ClampsAndSaturates) {
  const std::pair<double, std::uint64_t> rows[] = {
      {0, 5'242'880},     {1, 65'536},         {65'537, 65'537},   {200'000'000, 104'857'600},
      {-5, 5'242'880},    {70'000.9, 70'000},  {1e30, 104'857'600}, {std::nan(""), 5'242'880},
  };
  for (const auto& [given, bound] : rows) {
    SCOPED_TRACE(given);
    EXPECT_EQ(clamp_read_bound(saturate_to_u64(given)), bound);
  }
}

TEST_F(LogFilesTest, APlainFileGivesItsTailAndAGzipFileItsHead) {
  const std::string body = std::string(65'536, 'a');
  const fs::path exact = log(game(), "exact.log", body);
  EXPECT_EQ(read_log_bounded(exact, 1)->size(), 65'536u) << "exactly the bound: whole";
  const fs::path more = log(game(), "more.log", "b" + body);
  EXPECT_EQ(*read_log_bounded(more, 1), body) << "one byte more: the first goes";

  // A tail that starts inside a two-byte character starts with a replacement.
  const fs::path cut = log(game(), "cut.log", "\xC3\xA9" + std::string(65'535, 'c'));
  EXPECT_EQ(*read_log_bounded(cut, 1), "\xEF\xBF\xBD" + std::string(65'535, 'c'));

  // Characters across the reader's internal pieces stay whole; a bad byte far in still counts.
  std::string wide(262'143, 'w');
  wide += "\xE2\x82\xAC";
  const fs::path across = log(game(), "across.log", wide + std::string(1000, 'z'));
  EXPECT_EQ(*read_log_bounded(across, 1'000'000), wide + std::string(1000, 'z'));
  const fs::path bad = log(game(), "bad.log", wide + "\xFF");
  EXPECT_EQ(*read_log_bounded(bad, 1'000'000), wide + "\xEF\xBF\xBD");

  // A large tail is read in parts side by side: a run of three-byte characters over the middle
  // is cut by a part boundary (pages are never a multiple of three) and stays whole.
  const std::size_t half = 9u << 20;
  std::string euros;
  for (int i = 0; i < 20'000; ++i) euros += "\xE2\x82\xAC";
  const std::string large = std::string(half - 30'000, 'l') + euros + std::string(half - 30'000, 'm');
  EXPECT_EQ(*read_log_bounded(log(game(), "large.log", large), kMaxReadBound), large);

  std::string big;
  for (int i = 0; i < 40'000; ++i) big += "é";  // 80,000 bytes
  const fs::path gz = log(game(), "latest.LOG.GZ", gzip(big));
  const std::string head = *read_log_bounded(gz, 65'537);
  EXPECT_EQ(head.size(), 65'536u + 3) << "65,537 bytes, the last one half a character";
  EXPECT_EQ(head.substr(0, 65'536), big.substr(0, 65'536));
  EXPECT_EQ(head.substr(65'536), "\xEF\xBF\xBD");
  EXPECT_EQ(*read_log_bounded(gz, 0), big) << "shorter than the bound: whole";

  const std::string whole = gzip(big);
  const fs::path truncated = log(game(), "t.log.gz", whole.substr(0, whole.size() / 2));
  const fs::path plain = log(game(), "p.log.gz", "just text, not gzip");
  for (const fs::path& broken : {truncated, plain}) {
    SCOPED_TRACE(broken.string());
    auto r = read_log_bounded(broken, 0);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().get<error::variants::Io>()->details.starts_with("gzip: "))
        << r.error().message();
  }
}

// A byte that is no part of a character takes the three bytes of its replacement, and the bound
// holds for the decoded text, as for a ".gz" head: a plain tail is cut on a character's edge
// before it is decoded, even a file shorter than the bound; the replacement of a character the
// file's cut broke off goes first.
TEST_F(LogFilesTest, APlainTailOfStrayBytesKeepsToTheBoundOnceDecoded) {
  const auto times = [](std::string_view unit, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += unit;
    return out;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    const char* name;
    std::string body;
    std::string text;
  } rows[] = {
      {"strays longer than the bound", std::string(200'000, '\xFF'), times(fffd, 21'845)},
      {"strays shorter than the bound", std::string(30'000, '\xFF'), times(fffd, 21'845)},
      {"a few strays at the end", std::string(65'530, 'a') + std::string(6, '\xFF'),
       std::string(65'518, 'a') + times(fffd, 6)},
      {"cut on a character's edge", times("\xC3\xA9", 40'000) + "\xFF",
       times("\xC3\xA9", 32'766) + fffd},
      {"a broken character dropped", "\xC3\xA9" + std::string(65'534, 'c') + "\xFF",
       std::string(65'533, 'c') + fffd},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto text = read_log_bounded(log(game(), std::string(row.name) + ".log", row.body), 1);
    ASSERT_TRUE(text) << text.error().message();
    EXPECT_TRUE(*text == row.text) << text->size();
  }
}

// A large tail is read in chunks side by side. A text of two-, three- and four-byte characters
// puts chunk edges inside characters (4 MiB, 8 MiB and 12 MiB fall 4, 8 and 2 bytes into the
// ten-byte run); a broken character at an edge must still turn into a replacement there.
TEST_F(LogFilesTest, ALargeTailKeepsEveryCharacterAcrossItsChunks) {
  std::string mixed;
  while (mixed.size() < (17u << 20)) mixed += "\xD0\xB4\xE2\x82\xAC\xF0\x9F\x98\x80" "a";
  std::string stray = mixed;  // a continuation byte opening a chunk, after a whole character
  stray[(4u << 20) - 2] = 'a';
  stray[(4u << 20) - 1] = 'a';
  stray[4u << 20] = '\x80';
  std::string cut = mixed;  // a four-byte character that stops one byte short at a chunk edge
  cut[8u << 20] = 'a';
  std::string ending = mixed;  // the last character of the file is cut
  ending.back() = '\xF0';
  const std::pair<const char*, const std::string*> rows[] = {
      {"whole", &mixed}, {"stray", &stray}, {"cut", &cut}, {"ending", &ending}};
  for (const auto& [name, body] : rows) {
    SCOPED_TRACE(name);
    const auto text = read_log_bounded(log(game(), std::string(name) + ".log", *body), kMaxReadBound);
    ASSERT_TRUE(text);
    if (body == &mixed) {
      EXPECT_TRUE(*text == mixed);
    } else {
      EXPECT_TRUE(*text == util::lossy_utf8(*body));
      EXPECT_NE(text->size(), body->size()) << "a replacement went in";
    }
  }
}

// An answer goes out as a JSON string, where a control character without a short escape takes
// six bytes: the answer's reader cuts a text of them to twice the bound (as JSON), on a
// character's edge, from the head of a ".gz" file and the tail of any other. Text whose escapes
// are all two-byte ones is never cut.
TEST_F(LogFilesTest, AnAnswerIsCutToTwiceTheBoundWrittenAsJson) {
  const std::string controls(21'845, '\x01');  // 131,070 bytes as JSON, the budget less two
  const struct {
    const char* name;
    std::string body;
    std::string answer;
  } rows[] = {
      {"lines.log", std::string(65'536, '\n'), std::string(65'536, '\n')},
      {"tabs.log.gz", std::string(30'000, '\t') + std::string(35'536, '"'), std::string(30'000, '\t') + std::string(35'536, '"')},
      {"tail.log", "\xC3\xA9" + std::string("x") + controls, "x" + controls},
      {"tail-cut.log", std::string(80'000, '\x02') + "x" + controls, "x" + controls},
      {"head.log.gz", controls + "x" + "\xC3\xA9" + std::string(100'000, '\x03'), controls + "x"},
      {"nul.log.gz", std::string(1u << 20, '\0'), std::string(131'072 / 6, '\0')},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path path = log(game(), row.name, fs::path(row.name).extension() == ".gz" ? gzip(row.body) : row.body);
    const auto answer = read_log_answer(path, 1);
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_TRUE(*answer == row.answer) << answer->size();
  }
  EXPECT_EQ(read_log_bounded(log(game(), "raw.log", std::string(70'000, '\x01')), 1)->size(), 65'536u)
      << "the reader itself keeps its bound";
}

TEST_F(LogFilesTest, OnlyRegularFilesAreRead) {
  fs::create_directories(game());
  const fs::path fifo = game() / "planted.log";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const fs::path& p : {fifo, game()}) {
    SCOPED_TRACE(p.string());
    auto r = read_log_bounded(p, 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().get<error::variants::Io>()->details, "not a regular file");
  }
  EXPECT_FALSE(read_log_bounded(game() / "missing.log", 0));
}

TEST_F(LogFilesTest, DeletingChecksTheRootsAndGivesTheSize) {
  const auto roots = *instance_log_roots(root, "alpha");
  const fs::path a = log(game(), "latest.log", "12345");
  EXPECT_EQ(*delete_one_log(root, a, roots), 5u) << "explicit deletion may take latest.log";
  EXPECT_FALSE(fs::exists(a));
  const fs::path outside = log(dir.path() / "x", "a.log", "1");
  EXPECT_FALSE(delete_one_log(root, outside, roots));
  EXPECT_TRUE(fs::exists(outside));
  fs::create_directories(game() / "sub");
  EXPECT_FALSE(delete_one_log(root, game() / "sub", roots)) << "never a folder";
  EXPECT_TRUE(fs::exists(game() / "sub"));
}

}  // namespace
}  // namespace quarnel::logs
