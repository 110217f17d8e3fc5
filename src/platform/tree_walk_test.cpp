// The copiers' folder walk on real trees: what each entry is, its target path and depth, folders
// gone into only when asked, links never followed, and too deep a chain refused.
#include "platform/tree_walk.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/temp_dir.hpp"

namespace quarnel::platform {
namespace {

namespace fs = std::filesystem;

// The "listing: " prefix tells a failure to list a folder from the walk's own depth error.
Error listing_failed(const fs::path& at, const std::error_code& code) {
  return error::io_failure(at.string(), "listing: " + code.message());
}

TEST(TreeWalk, VisitsDepthFirstWithTargetPathsAndGoesOnlyIntoFoldersItIsAskedTo) {
  testing::TempDir dir;
  const fs::path top = dir.path() / "top";
  testing::write_file(top / "a" / "b" / "deep.txt", "12345");
  testing::write_file(top / "a" / "one.txt", "1");
  testing::write_file(top / "skipped" / "inside.txt", "x");
  // If the link were followed, the entries of `a` would be seen a second time under "link".
  fs::create_symlink(top / "a", top / "link");
  std::vector<std::string> seen;
  const auto visit = [&](const TreeEntry& entry) -> error::Result<TreeStep> {
    const char* kind = entry.kind == TreeEntryKind::Folder ? "folder" : entry.kind == TreeEntryKind::Link ? "link" : "file";
    EXPECT_EQ(entry.from.filename(), entry.name);
    // Below their own tops, both paths must be the same at every visit, which shows that they are
    // extended and shortened together.
    EXPECT_EQ(entry.to.lexically_relative(dir.path() / "copy"), entry.from.lexically_relative(top));
    seen.push_back(entry.from.lexically_relative(top).string() + " " + kind + " " + std::to_string(entry.size) + " " +
                   std::to_string(entry.depth));
    // Files and links get Enter as well, which must not make the walk go into them.
    return entry.name == "skipped" ? TreeStep::Pass : TreeStep::Enter;
  };
  ASSERT_TRUE(walk_tree(top, dir.path() / "copy", visit, listing_failed));
  // The system's listing order is its own: each folder's entries come whole, right after it.
  const auto at = [&](const std::string& line) { return std::find(seen.begin(), seen.end(), line) - seen.begin(); };
  // The six are a, a/b, a/b/deep.txt, a/one.txt, skipped and link; inside.txt is not among them.
  ASSERT_EQ(seen.size(), 6u) << ::testing::PrintToString(seen);
  // deep.txt is the only entry of b, so it must come directly after it. Siblings have no fixed
  // order, so the checks below ask only that a parent comes first. A missing line gives the index
  // 6, which is why "less than 6" means seen.
  EXPECT_EQ(at("a/b/deep.txt file 5 3"), at("a/b folder 0 2") + 1);
  EXPECT_LT(at("a folder 0 1"), at("a/one.txt file 1 2"));
  EXPECT_LT(at("a folder 0 1"), at("a/b folder 0 2"));
  EXPECT_LT(at("link link 0 1"), 6);
  EXPECT_LT(at("skipped folder 0 1"), 6) << "seen, and nothing under it";

  // The listing of the top fails before any visit, so the visitor's check of target paths is not
  // reached with the empty target.
  auto missing = walk_tree(dir.path() / "nothing", {}, visit, listing_failed);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().get<error::variants::Io>()->details, "listing: No such file or directory");
}

TEST(TreeWalk, AFolderDeeperThanTheCapIsRefusedBeforeItIsVisited) {
  testing::TempDir dir;
  fs::path deepest = dir.path();
  // The folders named d have depths 1 to 5, and f.txt inside the last has depth 6.
  for (int i = 0; i < 5; ++i) deepest /= "d";
  testing::write_file(deepest / "f.txt", "x");
  std::size_t deepest_seen = 0;
  const auto visit = [&](const TreeEntry& entry) -> error::Result<TreeStep> {
    deepest_seen = std::max(deepest_seen, entry.depth);
    return TreeStep::Enter;
  };
  auto refused = walk_tree(dir.path(), {}, visit, listing_failed, 3);
  ASSERT_FALSE(refused);
  const auto* io = refused.error().get<error::variants::Io>();
  EXPECT_EQ(io->details, "folders nested more than 3 levels deep");
  // Three folders are visited and the fourth is refused, so the error's path has four d's while
  // deepest_seen stays at 3.
  EXPECT_EQ(io->path, (dir.path() / "d" / "d" / "d" / "d").string());
  EXPECT_EQ(deepest_seen, 3u);
  // The limit counts folders only: the fifth is still allowed, and the file in it is visited at
  // depth 6.
  EXPECT_TRUE(walk_tree(dir.path(), {}, visit, listing_failed, 5)) << "five folders and a file within five";
  EXPECT_EQ(deepest_seen, 6u);
}

}  // namespace
}  // namespace quarnel::platform
