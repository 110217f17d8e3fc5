/*
 * Feeds library_download_list made-up records through a stub LibraryFiles, and file_differs small
 * files in a temporary folder. Both tests pin down order: which duplicate is kept, and which check
 * answers first.
 */
#include "network/library_list.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace quarnel::network {
namespace {

namespace fs = std::filesystem;
using quarnel::testing::TempDir;
using quarnel::testing::write_file;

TEST(LibraryDownloadList, FirstOccurrenceOfAPathWins) {
  // Each record lists its downloads as [path, url] pairs; the os and arch pass through.
  using J = util::Json;
  auto lib = [](J files) { return J{{"files", std::move(files)}}; };
  const std::vector<J> libraries = {
      lib(J::array({J::array({"a/a.jar", "u1"}), J::array({"b/b.jar", "u2"})})),
      lib(J::array({J::array({"a/a.jar", "u3"})})),
      lib(J::array()),
      lib(J::array({J::array({"c/c-natives-${arch}.jar", "u4"}), J::array({"b/b.jar", "u5"})})),
  };
  // Stands in for the real record reader: it checks that os and arch arrive unchanged and turns
  // each pair into a download with no hash and no size.
  LibraryFiles files = [](const util::Json& lib, std::string_view os, std::string_view arch) {
    EXPECT_EQ(os, "linux");
    EXPECT_EQ(arch, "x86_64");
    std::vector<LibraryDownload> out;
    for (const auto& f : lib["files"]) out.push_back({f[0], f[1], "", 0});
    return out;
  };
  const auto list = library_download_list(libraries, "linux", "x86_64", files);
  // Five downloads go in and three come out: u3 and u5 repeat earlier paths and are dropped, and
  // the rest keep their input order.
  EXPECT_EQ(list, (std::vector<LibraryDownload>{{"a/a.jar", "u1", "", 0},
                                                {"b/b.jar", "u2", "", 0},
                                                {"c/c-natives-${arch}.jar", "u4", "", 0}}));
}

TEST(FileDiffers, SizeFirstThenContent) {
  TempDir dir;
  const auto ref = dir.path() / "ref.zip";
  write_file(ref, "pack-bytes");
  write_file(dir.path() / "same.zip", "pack-bytes");
  write_file(dir.path() / "other.zip", "pack-BYTES");
  write_file(dir.path() / "longer.zip", "pack-bytes!");
  struct Case {
    fs::path reference;
    // Passed in by the caller rather than read from the reference; 10 is the length of
    // "pack-bytes", while "pack-bytes!" has 11.
    std::uint64_t size;
    fs::path candidate;
    std::optional<bool> differs;  // none: an Io error
  } cases[] = {
      {ref, 10, dir.path() / "same.zip", false},
      {ref, 10, dir.path() / "other.zip", true},
      {ref, 10, dir.path() / "longer.zip", true},
      {ref, 10, dir.path() / "absent.zip", true},
      {dir.path() / "no-ref.zip", 10, dir.path() / "longer.zip", true},  // sizes decide first
      {dir.path() / "no-ref.zip", 10, dir.path() / "same.zip", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = file_differs(c.reference, c.size, c.candidate);
    if (c.differs) {
      ASSERT_TRUE(r) << c.candidate;
      EXPECT_EQ(*r, *c.differs) << c.candidate;
    } else {
      ASSERT_FALSE(r);
      ASSERT_NE(r.error().get<error::variants::Io>(), nullptr);
      // The reference is hashed before the candidate, so the error carries the reference's path.
      EXPECT_EQ(r.error().get<error::variants::Io>()->path, c.reference.string());
    }
  }
  EXPECT_EQ(unknown_text(), "<unknown>");
}

}  // namespace
}  // namespace quarnel::network
