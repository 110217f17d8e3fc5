/*
 * Checks how the exe link of a pid decides the image kind and the verdict on it. The first test
 * builds a temporary proc folder with links of its own, and the second asks the real /proc about
 * this test process and pid 1. Only the last check needs root, so it comes at the end, behind a
 * skip.
 */
#include "process/process_image.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>

#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace quarnel::process {
namespace {

namespace fs = std::filesystem;

TEST(ProcessImage, ImagePathDecidesTheCheck) {
  testing::TempDir proc;
  struct Row {
    std::uint32_t pid;
    const char* image;  // nullptr: no such process
    const char* expected;
    ProcessImage::Kind kind;
    ImageCheck check;
  };
  const Row rows[] = {
      {10, "/usr/lib/jvm/JAVA-17/bin/Java", "java", ProcessImage::Kind::Path, ImageCheck::Matches},
      {11, "/usr/bin/python3", "java", ProcessImage::Kind::Path, ImageCheck::NotMatching},
      {12, "/opt/server/bin/run", "Server", ProcessImage::Kind::Path, ImageCheck::Matches},
      {13, nullptr, "java", ProcessImage::Kind::Gone, ImageCheck::NotMatching},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pid);
    if (row.image) {
      fs::create_directories(proc.path() / std::to_string(row.pid));
      // The target need not exist, as read_symlink returns the link's text without following it.
      fs::create_symlink(row.image, proc.path() / std::to_string(row.pid) / "exe");
    }
    const ProcessImage image = process_image_path(row.pid, proc.path());
    EXPECT_EQ(image.kind, row.kind);
    EXPECT_EQ(image.path, row.image ? row.image : "");
    EXPECT_EQ(pid_image_check(row.pid, row.expected, proc.path()), row.check);
  }
}

// A process that cannot be looked at is never taken for a dead or foreign one.
TEST(ProcessImage, LiveProcessesOfTheSystem) {
  const auto self = static_cast<std::uint32_t>(::getpid());
  // This test's own executable, named in upper case: the match ignores ASCII case.
  std::string name = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(pid_image_check(self, name), ImageCheck::Matches);
  // Holds while no folder above the test binary has "java" in its name, since the whole path is
  // searched.
  EXPECT_EQ(pid_is_java(self), ImageCheck::NotMatching);
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to look as another user";
  // Pid 1 normally belongs to root, so another user may not read its exe link. The verdict comes
  // back as text, hence the enum's number.
  const std::string seen = testing::as_unprivileged(
      [] { return std::to_string(static_cast<int>(pid_image_check(1, "init"))); });
  EXPECT_EQ(seen, std::to_string(static_cast<int>(ImageCheck::Inaccessible)));
}

}  // namespace
}  // namespace quarnel::process
