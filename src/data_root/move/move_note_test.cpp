#include "data_root/move/move_note.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace quarnel::data_root {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

struct MoveScene {
  TempDir dir;
  fs::path note_folder = dir.path() / "default";
  fs::path root = dir.path() / "root";
  fs::path target = dir.path() / "target";
  MoveScene() {
    write_file(root / "app.json", "{}");
    write_file(root / "instances" / "a" / "instance.json", "{}");
    write_file(root / "versions" / "v.json", "{}");
    fs::create_directories(note_folder);
  }
};

// What the start after a kill does with the target a move noted, by what the target holds.
TEST(MoveNote, TheStartAfterAKillEmptiesOnlyAPartialCopyOfTheDataFolder) {
  struct Case {
    const char* name;
    bool whole_copy;      // app.json, which the move copies last, is in the target
    bool note_is_root;    // the move had finished: the target is the data folder
    bool copy_removed;
  };
  for (const Case c : {Case{"partial copy", false, false, true}, Case{"whole copy not switched to", true, false, false},
                       Case{"finished move", false, true, false}}) {
    SCOPED_TRACE(c.name);
    MoveScene s;
    write_file(s.target / "instances" / "a" / "instance.json", "{}");
    write_file(s.target / "player-notes.txt", "not from the data folder");
    if (c.whole_copy) write_file(s.target / "app.json", "{}");
    ASSERT_TRUE(write_move_note(s.note_folder, c.note_is_root ? s.root : s.target));
    const auto lines = sweep_unfinished_move(s.note_folder, s.root);
    EXPECT_FALSE(lines.empty());
    EXPECT_FALSE(fs::exists(s.note_folder / kMoveNoteName)) << "the note goes in every case";
    EXPECT_EQ(fs::exists(s.target / "instances"), !c.copy_removed);
    EXPECT_TRUE(fs::exists(s.target / "player-notes.txt")) << "a name the data folder lacks is not the copy's";
    EXPECT_TRUE(fs::exists(s.root / "instances" / "a" / "instance.json")) << "the data folder is untouched";
  }
  MoveScene none;
  EXPECT_TRUE(sweep_unfinished_move(none.note_folder, none.root).empty()) << "no note, nothing to do";
}

}  // namespace
}  // namespace quarnel::data_root
