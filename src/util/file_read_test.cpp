// The readers of outside files: regular files only, judged without waiting on a FIFO, and never
// more than the cap, whatever the file says of its size.
#include "util/file_read.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/outside_files.hpp"
#include "support/temp_dir.hpp"
#include "util/memory_zip.hpp"

namespace quarnel::util {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST(FileRead, OnlyRegularFilesAreReadAndNothingWaitsOnAFifo) {
  testing::TempDir dir;
  const fs::path fifo = dir.path() / "pipe";
  testing::make_fifo(fifo);
  fs::create_directories(dir.path() / "folder");
  fs::create_symlink(fifo, dir.path() / "link-to-pipe");

  struct Case {
    fs::path path;
    std::error_code want;
  };
  const Case cases[] = {
      {fifo, FileReadErrc::NotRegular},
      {dir.path() / "link-to-pipe", FileReadErrc::NotRegular},
      {"/dev/zero", FileReadErrc::NotRegular},
      {"/dev/null", FileReadErrc::NotRegular},
      {dir.path() / "folder", std::make_error_code(std::errc::is_a_directory)},
      {dir.path() / "missing", std::make_error_code(std::errc::no_such_file_or_directory)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    std::string out;
    std::error_code whole, head;
    std::string head_out;
    ASSERT_TRUE(testing::returns_without_writer(fifo, [&] {
      whole = read_file_bytes(c.path, out, 1024);
      head = read_file_head(c.path, head_out, 1024);
    }));
    EXPECT_EQ(whole, c.want);
    EXPECT_EQ(head, c.want);
    EXPECT_TRUE(out.empty());
  }
  // Callers that knew "not a regular file" as EINVAL still see it so, and read its words.
  EXPECT_EQ(make_error_code(FileReadErrc::NotRegular), std::errc::invalid_argument);
  EXPECT_EQ(make_error_code(FileReadErrc::NotRegular).message(), "not a regular file");

  // The archive readers open through the same check.
  std::optional<tl::expected<MemoryZip, ZipFileError>> zip;
  ASSERT_TRUE(testing::returns_without_writer(fifo, [&] { zip.emplace(MemoryZip::open_file(fifo)); }));
  ASSERT_FALSE(*zip);
  EXPECT_EQ((*zip).error().os, FileReadErrc::NotRegular);
  fs::path missing_link = dir.path() / "link-to-zip";
  fs::create_symlink(dir.path() / "nothing.zip", missing_link);
  EXPECT_FALSE(MemoryZip::open_regular_file(missing_link));
}

TEST(FileRead, TheCapHoldsForTheBytesThatArrive) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "f";
  write(file, std::string(1000, 'x'));
  std::string out;
  EXPECT_FALSE(read_file_bytes(file, out, 1000));
  EXPECT_EQ(out.size(), 1000u);
  EXPECT_EQ(read_file_bytes(file, out, 999), FileReadErrc::TooLarge);
  EXPECT_EQ(read_file_bytes(file, out, 999), std::errc::file_too_large);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(file_read_text(make_error_code(FileReadErrc::TooLarge), 1 << 20), "larger than 1 MiB");

  bool cut = false;
  EXPECT_FALSE(read_file_head(file, out, 10, &cut));
  EXPECT_EQ(out, std::string(10, 'x'));
  EXPECT_TRUE(cut);
  EXPECT_FALSE(read_file_head(file, out, 1000, &cut));
  EXPECT_FALSE(cut);

  // A /proc file says it is empty and is not: all of it is read, and the cap still holds.
  EXPECT_FALSE(read_file_bytes("/proc/self/status", out));
  EXPECT_NE(out.find("VmRSS:"), std::string::npos);
  EXPECT_EQ(read_file_bytes("/proc/self/status", out, 16), FileReadErrc::TooLarge);
  // Memory that is not there is a read error, never an empty file.
  EXPECT_TRUE(read_file_bytes("/proc/self/mem", out));
}

TEST(FileRead, AHugeFileIsRefusedWithoutBeingHeld) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "huge";
  testing::make_sparse_file(file, 3ull << 30, "head");
  testing::PeakMemory peak;
  std::string out;
  EXPECT_EQ(read_file_bytes(file, out, 16 << 20), FileReadErrc::TooLarge);
  EXPECT_FALSE(read_file_head(file, out, 4096));
  EXPECT_EQ(out.substr(0, 4), "head");
  EXPECT_LT(peak.growth_mib(), 32u);
}

}  // namespace
}  // namespace quarnel::util
