/*
 * Checks finish() against file_sha1 of whatever is left on disk after a file was written, changed,
 * replaced or removed while a FollowedSha1 was following it. In the table test and the
 * missing-file test the follower is built before the file exists, so it also has to cope with a
 * path that appears later. The pauses only steer which bytes are likely to have been read early.
 * The expected digest is computed from the final file, so it does not depend on that timing.
 */
#include "network/followed_digest.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "network/digest.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::network {
namespace {

namespace fs = std::filesystem;
using quarnel::testing::TempDir;
using quarnel::testing::write_file;

// Long enough for the follower (which looks at least every few milliseconds) to have hashed
// what was written before it, so a later change lands on bytes it already read.
void let_it_catch_up() { std::this_thread::sleep_for(std::chrono::milliseconds(60)); }

std::string bytes_of(char fill, std::size_t n) { return std::string(n, fill); }

void append(const fs::path& file, std::string_view bytes) {
  // The stream closes when the function returns, which flushes the bytes into the file before the
  // caller's next step.
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void write_at(const fs::path& file, off_t at, std::string_view bytes) {
  // Opened without O_TRUNC, so the size and the bytes around the patch stay as they were.
  const int fd = ::open(file.c_str(), O_WRONLY);
  // A failed ASSERT returns from this helper alone; the calling case still runs on to finish().
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// Whatever the writer does while it is followed, the digest is the one of the file it leaves.
TEST(FollowedSha1, AnswersTheFileTheWriterLeaves) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas below capture nothing and get the file as their
    // argument.
    void (*write)(const fs::path&);
  };
  const Case cases[] = {
      {"written in pieces",
       [](const fs::path& f) {
         for (char c : {'a', 'b', 'c', 'd'}) {
           append(f, bytes_of(c, 300'000));
           std::this_thread::sleep_for(std::chrono::milliseconds(5));
         }
       }},
      {"its start rewritten after it was read",
       [](const fs::path& f) {
         write_file(f, bytes_of('a', 500'000));
         let_it_catch_up();
         write_at(f, 10, "changed");
       }},
      {"changed through a shared mapping after it was read",
       [](const fs::path& f) {
         write_file(f, bytes_of('a', 65536));
         // A writable MAP_SHARED mapping needs a descriptor open for reading as well as writing.
         const int fd = ::open(f.c_str(), O_RDWR);
         ASSERT_GE(fd, 0);
         void* map = ::mmap(nullptr, 65536, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
         ASSERT_NE(map, MAP_FAILED);
         static_cast<char*>(map)[0] = 'x';
         let_it_catch_up();
         static_cast<char*>(map)[100] = 'y';  // the page is already dirty: no fault, no event
         ::munmap(map, 65536);
         ::close(fd);
       }},
      {"cut short and written again",
       [](const fs::path& f) {
         write_file(f, bytes_of('a', 400'000));
         let_it_catch_up();
         write_file(f, bytes_of('b', 1000));
       }},
      {"cut short and grown back to its old size",
       [](const fs::path& f) {
         write_file(f, bytes_of('a', 400'000));
         let_it_catch_up();
         // Emptied, then refilled with 400'000 other bytes: the final size equals the one already
         // read, so size alone cannot reveal the change.
         fs::resize_file(f, 0);
         append(f, bytes_of('b', 400'000));
       }},
      {"replaced by a rename",
       [](const fs::path& f) {
         write_file(f, bytes_of('a', 400'000));
         let_it_catch_up();
         write_file(f.string() + ".part", bytes_of('b', 400'000));
         // The path now names a different file of equal size; a descriptor opened before the
         // rename would still read the old 'a' bytes.
         fs::rename(f.string() + ".part", f);
       }},
      {"empty", [](const fs::path& f) { write_file(f, ""); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path file = dir.path() / "out" / "patched.jar";
    // Only the folder exists when the follower starts; each case creates the file itself.
    fs::create_directories(file.parent_path());
    FollowedSha1 followed(file);
    c.write(file);
    auto digest = followed.finish();
    ASSERT_TRUE(digest) << digest.error().message();
    // Two layers: the Result says whether reading worked, the optional inside it whether there was
    // a file.
    ASSERT_TRUE(*digest);
    EXPECT_EQ(**digest, file_sha1(file).value());
  }
}

TEST(FollowedSha1, AFileThatIsNotThereAtTheEndHasNoDigest) {
  TempDir dir;
  const fs::path never = dir.path() / "never.jar";
  const fs::path removed = dir.path() / "removed.jar";
  FollowedSha1 not_written(never);
  FollowedSha1 written_then_removed(removed);
  write_file(removed, bytes_of('a', 100'000));
  let_it_catch_up();
  fs::remove(removed);
  for (FollowedSha1* f : {&not_written, &written_then_removed}) {
    auto digest = f->finish();
    ASSERT_TRUE(digest) << digest.error().message();
    // A missing file is a successful answer holding no digest, not an error.
    EXPECT_FALSE(*digest);
  }
}

// A follower given up without an answer (the run failed) stops at once.
TEST(FollowedSha1, GivenUpWithoutAnAnswer) {
  TempDir dir;
  const fs::path file = dir.path() / "out.jar";
  write_file(file, bytes_of('a', 1000));
  { FollowedSha1 followed(file); }
  // Follows the same path again, after the first follower was destroyed without finish().
  FollowedSha1 again(file);
  auto digest = again.finish();
  ASSERT_TRUE(digest) << digest.error().message();
  EXPECT_EQ(*digest, std::optional<std::string>(file_sha1(file).value()));
}

}  // namespace
}  // namespace quarnel::network
