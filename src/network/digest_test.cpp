#include "network/digest.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "support/temp_dir.hpp"

namespace quarnel::network {
namespace {

namespace fs = std::filesystem;
using quarnel::testing::TempDir;
using quarnel::testing::write_file;

// Rewrites the file's bytes in place: same inode, same size.
void overwrite_in_place(const fs::path& file, std::string_view bytes) {
  std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A remembered digest is never one of other bytes: every way a file can change between two
// checks is seen, whether the first check came at once after the file was written (its times
// may not move again within the same tick) or long after.
TEST(RememberedFileSha1, EveryChangeBetweenTwoChecksIsSeen) {
  struct Case {
    const char* name;
    bool settle_first;  // the file's times lie well before the first check
    void (*change)(const fs::path&);
  };
  const Case cases[] = {
      {"same size in place, at once", false,
       [](const fs::path& f) { overwrite_in_place(f, "BBBBBBBB"); }},
      {"same size in place, settled", true,
       [](const fs::path& f) { overwrite_in_place(f, "BBBBBBBB"); }},
      {"replaced by another file", true,
       [](const fs::path& f) {
         write_file(f.string() + ".new", "BBBBBBBB");
         fs::rename(f.string() + ".new", f);
       }},
      {"grown", true, [](const fs::path& f) { write_file(f, "AAAAAAAAB"); }},
      {"times set back after the change", true,
       [](const fs::path& f) {
         const auto when = fs::last_write_time(f);
         overwrite_in_place(f, "BBBBBBBB");
         fs::last_write_time(f, when);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path file = dir.path() / "client.jar";
    write_file(file, "AAAAAAAA");
    if (c.settle_first) std::this_thread::sleep_for(std::chrono::milliseconds(120));
    auto first = remembered_file_sha1(file);
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(*first, hex_digest(DigestKind::Sha1, "AAAAAAAA"));
    // Checked twice: the second check reads what the first one remembered.
    ASSERT_TRUE(remembered_file_sha1(file));
    c.change(file);
    auto second = remembered_file_sha1(file);
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_EQ(*second, file_sha1(file).value());
    EXPECT_NE(*second, *first);
  }
}

TEST(RememberedFileSha1, MissingFileIsAnIoErrorAndUnchangedFileKeepsItsDigest) {
  TempDir dir;
  EXPECT_FALSE(remembered_file_sha1(dir.path() / "absent.jar"));
  const fs::path file = dir.path() / "kept.jar";
  write_file(file, "kept bytes");
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  const std::string expected = hex_digest(DigestKind::Sha1, "kept bytes");
  for (bool reuse : {true, true, false, true})
    EXPECT_EQ(remembered_file_sha1(file, reuse), expected);
}

}  // namespace
}  // namespace quarnel::network
