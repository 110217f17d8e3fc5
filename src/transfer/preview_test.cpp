/*
 * Checks preview_root and is_other_folder_name against real folders, files and symlinks in
 * temporary directories. The first test builds one layout per refusal and compares the refusal's
 * wire form, the second covers counts and missing folders, and the last is a table of names.
 * Source and target are sibling folders, so a case can put shared or foreign content beside them.
 */
#include "transfer/preview.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace quarnel::transfer {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

TEST(TransferPreview, RefusalsOfOneRoot) {
  struct Case {
    const char* name;
    // Receives source, target and their common parent; the parent is where link destinations
    // outside both trees go.
    std::function<void(const fs::path& src, const fs::path& dst, const fs::path& base)> setup;
    ModDataRoot root;
    std::string kind;
    std::string rel;
  };
  const ModDataRoot schematics{"schematics", {TreeSelection::Whole{}}};
  const ModDataRoot minimap{"xaero/minimap", {TreeSelection::Prefixed{{"Multiplayer_"}}}};
  const Case cases[] = {
      {"overlap through a shared link",
       [](auto& s, auto& t, auto& b) {
         write_file(b / "shared" / "a.schem", "x");
         // Both roots are links to the same directory, so the differing paths still lead to one
         // tree and the copy would read and write the same files.
         fs::create_directory_symlink(b / "shared", s / "schematics");
         fs::create_directory_symlink(b / "shared", t / "schematics");
       },
       schematics, "overlap", "schematics"},
      {"a file in the target where the folder goes",
       [](auto& s, auto& t, auto&) {
         write_file(s / "schematics" / "a.schem", "x");
         write_file(t / "schematics", "x");
       },
       schematics, "prefix_clash", "schematics"},
      {"a link below the first segment of the target",
       [](auto& s, auto& t, auto& b) {
         write_file(s / "xaero" / "minimap" / "Multiplayer_a" / "w", "x");
         // The first segment is a real folder and only the second is a link, so the refusal comes
         // from the link below the first segment.
         fs::create_directories(t / "xaero");
         fs::create_directories(b / "other");
         fs::create_directory_symlink(b / "other", t / "xaero" / "minimap");
       },
       minimap, "inner_link", "xaero/minimap"},
      {"a broken source link",
       [](auto& s, auto&, auto& b) { fs::create_directory_symlink(b / "gone", s / "schematics"); },
       schematics, "broken_link", "schematics"},
      {"a folder where the copy has a file",
       [](auto& s, auto& t, auto&) {
         write_file(s / "schematics" / "a" / "b.zip", "x");
         // The source needs "a" to be a folder in order to place a/b.zip, but the target has a
         // file there. The reported rel is the clashing path, not the root.
         write_file(t / "schematics" / "a", "x");
       },
       schematics, "prefix_clash", "schematics/a"},
  };
  for (const auto& c : cases) {
    // A new directory for each case keeps links and files of one layout out of the next.
    testing::TempDir dir;
    const fs::path s = dir.path() / "s", t = dir.path() / "t";
    fs::create_directories(s);
    fs::create_directories(t);
    c.setup(s, t, dir.path());
    auto scan = preview_root(s, t, c.root);
    // A refused root still returns a scan; an empty optional would mean that the source lacks the
    // root.
    ASSERT_TRUE(scan) << c.name;
    ASSERT_TRUE(scan->refusal) << c.name;
    const auto tagged = ipc::to_wire(*scan->refusal);
    EXPECT_EQ(tagged["kind"], c.kind) << c.name;
    EXPECT_EQ(tagged["rel"], c.rel) << c.name;
  }
}

TEST(TransferPreview, ConflictsAndAbsentRoots) {
  testing::TempDir dir;
  const fs::path s = dir.path() / "s", t = dir.path() / "t";
  write_file(s / "schematics" / "a.schem", "1");
  write_file(s / "schematics" / "d" / "b.schem", "2");
  // Same relative path but different content: a conflict is counted by the path existing, so one
  // of the two source files conflicts.
  write_file(t / "schematics" / "a.schem", "old");
  const ModDataRoot schematics{"schematics", {TreeSelection::Whole{}}};
  auto scan = preview_root(s, t, schematics);
  ASSERT_TRUE(scan);
  EXPECT_FALSE(scan->refusal);
  EXPECT_EQ(scan->files.size(), 2u);
  EXPECT_EQ(scan->conflicts, 1u);
  // The source has no .bobby, so there is no scan at all rather than one with zero files.
  EXPECT_FALSE(preview_root(s, t, ModDataRoot{".bobby", {TreeSelection::Whole{}}}));
  // The target folder was not created, which leaves target empty and conflicts at zero.
  auto fresh = preview_root(s, dir.path() / "none", schematics);
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(fresh->target);
  EXPECT_EQ(fresh->conflicts, 0u);
}

TEST(TransferPreview, OtherFolderNames) {
  // Refused names include case variants ("Mods"), names that differ only by trailing dots and
  // spaces ("mods ."), Windows device names, control characters (C2 85 is U+0085 in UTF-8) and a
  // colon.
  const std::pair<const char*, bool> cases[] = {
      {"screenshots", true}, {"versions", true}, {"Mods", false}, {"mods.", false},
      {"mods .", false},     {"CON", false},     {"lpt3", false}, {"a\tb", false},
      {"x\xC2\x85y", false}, {".voxy", false},   {".Bobby", false}, {"..", false},
      {"a:b", false},        {"", false},
  };
  for (const auto& [name, offered] : cases) EXPECT_EQ(is_other_folder_name(name), offered) << name;
}

}  // namespace
}  // namespace quarnel::transfer
