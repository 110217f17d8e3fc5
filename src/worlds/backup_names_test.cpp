/*
 * Checks that stamps survive the trip into a file name and back, which names are accepted as
 * carrying a time, and how a free name is found. The naming tests work on real files in a
 * temporary folder, because a name counts as taken through what exists on disk or through a claim
 * that fails.
 */
#include "worlds/backup_names.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.hpp"

namespace quarnel::worlds {
namespace {
namespace fs = std::filesystem;

// 2024-05-01T10:20:30Z
constexpr double kMay1 = 1714558830000.0;

// The input ends in 999 ms, which the stamp drops, so parsing gives the whole second kMay1 and not
// the original instant.
TEST(BackupNames, StampIsUtcWithHyphensAndParsesBack) {
  const auto t = std::chrono::system_clock::time_point(std::chrono::milliseconds(1714558830999));
  EXPECT_EQ(backup_stamp(t), "2024-05-01T10-20-30");
  EXPECT_EQ(parse_timestamp_from_filename(backup_stamp(t) + ".zip"), kMay1);
}

// Each row pairs a name with the milliseconds expected from it, or nullopt where the name must be
// refused. The refusals cover the case of the extension, text after the stamp, short stamps and
// dates or hours that do not exist, such as 29 February 2023.
TEST(BackupNames, FileNameGrammar) {
  const struct {
    const char* name;
    std::optional<double> ms;
  } cases[] = {
      {"2024-05-01T10-20-30.zip", kMay1},
      {"2024-05-01T10-20-30.2.zip", kMay1},
      {"2024-05-01T10-20-30.99.zip", kMay1},
      {"2024-05-01T10-20-30..zip", kMay1},  // an empty counter is cut like a number
      {"pre-restore-2024-05-01T10-20-30.zip", kMay1},
      {"pre-restore-2024-05-01T10-20-30.3.zip", kMay1},
      {"2024-05-01TTT10-20-30.zip", kMay1},  // leading T's of the time are dropped
      {"1970-01-01T00-00-00.zip", 0.0},
      {"2024-02-29T23-59-59.zip", 1709251199000.0},
      {"2024-05-01T10-20-30.ZIP", std::nullopt},
      {"2024-05-01T10-20-30.zip.part", std::nullopt},
      {"2024-05-01T10-20-30 holiday.zip", std::nullopt},  // trailing words
      {"2024-05-01T10-20-30.a.zip", std::nullopt},
      {"2024-05-01T10:20:30.zip", kMay1},  // colons already in place
      {"2024-05-01T10-20.zip", std::nullopt},
      {"2023-02-29T10-20-30.zip", std::nullopt},
      {"2024-13-01T10-20-30.zip", std::nullopt},
      {"2024-05-01T24-00-00.zip", std::nullopt},
      {"pre-restore-.zip", std::nullopt},
      {"holiday.zip", std::nullopt},
      {".zip", std::nullopt},
      {"zip", std::nullopt},
      {"", std::nullopt},
      // The 11th byte inside a multi-byte character.
      {"2024-05-0\xc3\xa9T10-20-30.zip", std::nullopt},
  };
  // Streaming the name tells which row failed, as the rows share one expectation.
  for (const auto& c : cases) EXPECT_EQ(parse_timestamp_from_filename(c.name), c.ms) << c.name;
}

// No claim is passed here, so a name becomes taken only when the test creates something under it.
TEST(BackupNames, NumbersTheStemThenGivesUpAfter99) {
  testing::TempDir dir;
  const std::string stem = "2024-05-01T10-20-30";
  auto first = unique_backup_zip_path(dir.path(), stem);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, dir.path() / (stem + ".zip"));
  // Without this file the next call would return the same first name again.
  std::ofstream(*first) << "x";
  auto second = unique_backup_zip_path(dir.path(), stem);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->filename(), stem + ".2.zip");
  // A dangling link takes its name too.
  fs::create_symlink(dir.path() / "nowhere", *second);
  // With the file at number 1 and the link at number 2, these 97 files use up the last names.
  for (int n = 3; n <= 99; ++n) std::ofstream(dir.path() / (stem + "." + std::to_string(n) + ".zip")) << "x";
  auto none = unique_backup_zip_path(dir.path(), stem);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().tag(), "world_name_unresolvable");
  EXPECT_EQ(none.error().get<error::variants::WorldNameUnresolvable>()->folder_name, stem);

  // Numbering belongs to the stem: another stem in the same full folder still gets its bare name.
  auto other = unique_stamped_path(dir.path(), "pre-restore-" + stem, ".zip");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->filename(), "pre-restore-" + stem + ".zip");
}

// The first ".zip" does not exist, so the lookup alone would accept it; only the failing claim
// moves the search on.
TEST(BackupNames, AClaimThatLosesMovesOnToTheNextName) {
  testing::TempDir dir;
  const std::string stem = "2024-05-01T10-20-30";
  // Another writer holds the part file of the first name.
  std::ofstream(dir.path() / (stem + ".zip.part")) << "x";
  const auto claim_part = [](const fs::path& final_path) {
    const fs::path part = final_path.string() + ".part";
    // O_EXCL makes creation fail when the part file exists, so checking and taking the name are
    // one step.
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ::close(fd);
    return true;
  };
  auto got = unique_backup_zip_path(dir.path(), stem, claim_part);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->filename(), stem + ".2.zip");
  // The successful claim leaves its part file behind, which is what holds the name for the writer.
  EXPECT_TRUE(fs::exists(dir.path() / (stem + ".2.zip.part")));
}

}  // namespace
}  // namespace quarnel::worlds
