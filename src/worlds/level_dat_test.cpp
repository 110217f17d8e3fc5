/*
 * Tests the level file code from the pack lists in memory up to whole rewrites in a temporary
 * world folder. Small trees built by the helpers level and strings go through the edit functions,
 * and read_pack_lists then shows the result. Other tests cover the inflation cap, the string
 * encoding, the presence and name checks, the session lock and the version summary. Tables of rows
 * carry a text that is printed on failure, so a broken case names itself. Each test that needs
 * files makes its own TempDir, so none depends on another.
 */
#include "worlds/level_dat.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "worlds/level_dat_test_support.hpp"
#include "worlds/session_lock_test_support.hpp"
#include "support/temp_dir.hpp"
#include "util/record_reader.hpp"

namespace quarnel::worlds {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using test::gzip_bytes;
using testing::read_file;
using testing::write_file;

// The items are moved out of the by-value parameter, so a caller's own vector stays as it was.
// Type 8 marks a list of strings, the same type the edit functions write.
nbt::Tag strings(std::vector<std::string> items) {
  nbt::List list{.element_type = 8, .items = {}};
  for (auto& item : items) list.items.push_back(nbt::Tag{std::move(item)});
  return nbt::Tag{std::move(list)};
}

// A level tree: Data holds a few other tags and, when given, DataPacks with its two lists.
nbt::NamedTag level(std::optional<std::pair<std::vector<std::string>, std::vector<std::string>>> lists) {
  nbt::Compound data;
  data.entries.push_back({"LevelName", nbt::Tag{std::string("My World")}});
  // A tag the edits have no business with; the rewrite test reads it back to show that the rest of
  // the tree is kept.
  data.entries.push_back({"Time", nbt::Tag{std::int64_t{123456789}}});
  // Leaving the argument empty builds a tree without DataPacks, which the edits treat differently
  // from a DataPacks holding two empty lists.
  if (lists) {
    nbt::Compound packs;
    packs.entries.push_back({"Enabled", strings(lists->first)});
    packs.entries.push_back({"Disabled", strings(lists->second)});
    data.entries.push_back({"DataPacks", nbt::Tag{std::move(packs)}});
  }
  nbt::Compound root;
  root.entries.push_back({"Data", nbt::Tag{std::move(data)}});
  return nbt::NamedTag{"", nbt::Tag{std::move(root)}};
}

// Each row starts from a fresh tree and switches "file/a.zip" in one direction, then checks both
// the returned flag and the two lists.
TEST(LevelDatLists, SwitchingAPackMovesItBetweenTheLists) {
  using Lists = std::pair<std::vector<std::string>, std::vector<std::string>>;
  struct Row {
    const char* what;
    std::optional<Lists> before;
    bool enable;
    bool changed;
    std::optional<Lists> after;  // none: no DataPacks compound
  };
  // In the row with copies, Disabled {"file/a.zip", "x", "file/a.zip"} loses both copies and keeps
  // "x", while Enabled gains the id once. In the last row the id lands behind "file/b.zip", since
  // new entries go to the end.
  const Row rows[] = {
      {"enabling with no DataPacks changes nothing", std::nullopt, true, false, std::nullopt},
      {"disabling with no DataPacks creates it", std::nullopt, false, true,
       Lists{{"vanilla"}, {"file/a.zip"}}},
      {"a pack in both lists is enabled once", Lists{{"vanilla", "file/a.zip"}, {"file/a.zip"}},
       true, true, Lists{{"vanilla", "file/a.zip"}, {}}},
      {"a pack already only enabled", Lists{{"file/a.zip"}, {}}, true, false,
       Lists{{"file/a.zip"}, {}}},
      {"every copy leaves the source list", Lists{{}, {"file/a.zip", "x", "file/a.zip"}}, true,
       true, Lists{{"file/a.zip"}, {"x"}}},
      {"disabling appends at the end", Lists{{"vanilla", "file/a.zip"}, {"file/b.zip"}}, false,
       true, Lists{{"vanilla"}, {"file/b.zip", "file/a.zip"}}},
  };
  for (const Row& row : rows) {
    nbt::NamedTag root = level(row.before);
    auto changed = set_pack_enabled(root, "file/a.zip", row.enable);
    // Checked first because reading the flag of a failed result would be invalid; the error's
    // message is printed beside the row's text.
    ASSERT_TRUE(changed) << row.what << ": " << changed.error().message();
    EXPECT_EQ(*changed, row.changed) << row.what;
    const PackLists lists = read_pack_lists(root);
    // A tree without DataPacks reads as two empty lists, so a row with no expected lists is
    // compared with an empty pair.
    const Lists want = row.after.value_or(Lists{});
    EXPECT_EQ(lists.enabled, want.first) << row.what;
    EXPECT_EQ(lists.disabled, want.second) << row.what;
  }
}

// Reading skips what it does not understand, but an edit that did the same could write a list it
// had misread. The test pins down both sides on one tree.
TEST(LevelDatLists, EditsRefuseListsOfOtherShapesThatReadingSkips) {
  nbt::NamedTag root = level(std::pair<std::vector<std::string>, std::vector<std::string>>{{"a"}, {}});
  auto& packs = std::get<nbt::Compound>(
      std::get<nbt::Compound>(std::get<nbt::Compound>(root.tag.value).find("Data")->value)
          .find("DataPacks")
          ->value);
  // Puts an integer among the strings of Enabled. The reader still returns "a" and passes over the
  // 5, while pack_name_list refuses the list because of it.
  std::get<nbt::List>(packs.find("Enabled")->value).items.push_back(nbt::Tag{std::int32_t{5}});
  EXPECT_EQ(read_pack_lists(root).enabled, std::vector<std::string>{"a"});
  // Enabled is the target list when enabling and the source list when disabling, so the two rounds
  // reach the shape check at different points and must give the same message.
  for (bool enable : {true, false}) {
    auto edited = set_pack_enabled(root, "file/x.zip", enable);
    ASSERT_FALSE(edited);
    EXPECT_EQ(edited.error().get<error::variants::LevelDatParse>()->reason,
              "level.dat Data.DataPacks.Enabled is not a list of strings");
  }
  // The lists are checked before anything is removed from them, so removal fails too, although the
  // id is in neither list.
  auto removed = remove_pack_entry(root, "file/x.zip", nullptr);
  ASSERT_FALSE(removed);

  // A missing list is added empty before it is used.
  nbt::NamedTag partial = level(std::nullopt);
  // DataPacks exists here but has no Enabled list. Enabling takes the id out of Disabled, and the
  // missing list is created to receive it.
  nbt::Compound only_disabled;
  only_disabled.entries.push_back({"Disabled", strings({"file/a.zip"})});
  std::get<nbt::Compound>(std::get<nbt::Compound>(partial.tag.value).find("Data")->value)
      .entries.push_back({"DataPacks", nbt::Tag{std::move(only_disabled)}});
  ASSERT_TRUE(*set_pack_enabled(partial, "file/a.zip", true));
  EXPECT_EQ(read_pack_lists(partial), (PackLists{{"file/a.zip"}, {}}));

  // With an empty root compound the edit fails at the lookup of Data. It does not create Data,
  // although it would create DataPacks inside an existing one.
  nbt::NamedTag no_data{"", nbt::Tag{nbt::Compound{}}};
  EXPECT_EQ(set_pack_enabled(no_data, "file/a.zip", false).error().get<error::variants::LevelDatParse>()->reason,
            "level.dat has no Data compound");
}

TEST(LevelDatLists, RemovalTakesLetterCaseFormsOnlyWhenNoEntryOwnsThem) {
  // Three spellings that are equal once lowered. The id to remove is the first, so the other two
  // can go only through the comparison that ignores letter case.
  const std::vector<std::string> forms = {"file/Pack.zip", "file/pack.zip", "file/PACK.ZIP"};
  struct Row {
    const char* what;
    std::optional<std::vector<std::string>> guard;
    std::vector<std::string> left;
  };
  // With the guard {"pack.zip"}, "file/Pack.zip" goes as the exact id, "file/PACK.ZIP" goes
  // because the folder has no such entry, and "file/pack.zip" stays because it has one.
  const Row rows[] = {
      {"a guard naming pack.zip keeps that form", std::vector<std::string>{"pack.zip"},
       {"file/pack.zip"}},
      {"an empty guard protects nothing", std::vector<std::string>{}, {}},
      {"without a guard only the exact id goes", std::nullopt, {"file/pack.zip", "file/PACK.ZIP"}},
  };
  for (const Row& row : rows) {
    nbt::NamedTag root =
        level(std::pair<std::vector<std::string>, std::vector<std::string>>{forms, {"file/Pack.zip"}});
    // An absent guard becomes a null pointer, which is not the same as a pointer to an empty
    // vector: null turns off the comparison without letter case, and an empty guard turns it on
    // with nothing protected.
    auto changed = remove_pack_entry(root, "file/Pack.zip", row.guard ? &*row.guard : nullptr);
    ASSERT_TRUE(changed && *changed) << row.what;
    // Disabled starts with the exact id in each row, so it must end up empty whatever the guard
    // says.
    EXPECT_EQ(read_pack_lists(root), (PackLists{row.left, {}})) << row.what;
  }
}

TEST(LevelDatLists, EffectiveStateFallsBackToTheOldName) {
  // The new name is in neither list, so the old name decides, and that one is disabled.
  EXPECT_FALSE(pack_enabled_state({{}, {"file/old.zip"}}, "file/new.zip", "file/old.zip"));
  // The new name is listed itself, so the disabled old name has no say.
  EXPECT_TRUE(pack_enabled_state({{"file/new.zip"}, {"file/old.zip"}}, "file/new.zip", "file/old.zip"));
  // A pack that no list names under either name counts as enabled.
  EXPECT_TRUE(pack_enabled_state({{}, {}}, "file/new.zip", "file/old.zip"));
  // Being in both lists counts as enabled, which agrees with set_pack_enabled keeping such a pack
  // in Enabled.
  EXPECT_TRUE(pack_enabled_state({{"file/a.zip"}, {"file/a.zip"}}, "file/a.zip", "file/a.zip"));
}

TEST(LevelDatCodec, InflationStopsAtTheCapAndCutStreamsFail) {
  // A root compound holding one byte array named "b": 12 bytes around the array's payload.
  auto document = [](std::size_t total) {
    std::string bytes;
    bytes += '\x0A';
    bytes += std::string(2, '\0');
    bytes += '\x07';
    bytes += std::string("\x00\x01", 2) + "b";
    // The 12 bytes are one for the root's type, two for its empty name, one for the array's type,
    // three for the name "b" with its length, four for the array length and one for the end tag.
    // Taking them off makes the whole document exactly total bytes long.
    const std::uint32_t n = static_cast<std::uint32_t>(total - 12);
    // NBT numbers are big-endian, so the highest byte goes out first.
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((n >> shift) & 0xFF);
    bytes.append(n, '\0');
    bytes += '\0';
    return bytes;
  };
  const std::string at_cap = gzip_bytes(document(kLevelDatInflateCap));
  {
    // The inner block frees the 64 MiB tree before the next case builds another document of that
    // size.
    auto read = parse_level_dat(at_cap);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_FALSE(read->uncompressed);
  }

  // One byte past the cap must fail, and together with the case above this shows that the cap
  // itself is still allowed.
  auto over = parse_level_dat(gzip_bytes(document(kLevelDatInflateCap + 1)));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().get<error::variants::LevelDatParse>()->reason,
            "gzip stream exceeds the 67108864-byte decompressed cap");

  // Half of a good stream decodes without a data error until its input runs out, so the message
  // has to come from the check for a cut file.
  auto cut = parse_level_dat(std::string_view(at_cap).substr(0, at_cap.size() / 2));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().get<error::variants::LevelDatParse>()->reason, "gzip: unexpected end of file");

  // The length is given because the bytes contain a NUL, which would end the string early. The
  // first two bytes send it down the gzip path, and only the prefix is compared since the rest of
  // the message may be zlib's own wording.
  auto damaged = parse_level_dat(std::string("\x1F\x8B\x08\x00garbage-garbage", 19));
  ASSERT_FALSE(damaged);
  EXPECT_TRUE(damaged.error().get<error::variants::LevelDatParse>()->reason.starts_with("gzip: "));
}

TEST(LevelDatRewrite, KeepsTheFormBacksUpAndNeverCreatesTheFile) {
  // Both forms go through the same steps, because a rewrite must leave a plain file plain and a
  // gzip file gzip.
  for (bool plain : {false, true}) {
    TempDir dir;
    const fs::path world = dir.path() / "World";
    const nbt::NamedTag before =
        level(std::pair<std::vector<std::string>, std::vector<std::string>>{{"vanilla"}, {}});
    const std::string old_bytes = *serialize_level_dat(before, plain);
    write_file(world / "level.dat", old_bytes);

    auto read = read_level_dat_packs(world);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(read->uncompressed, plain);
    ASSERT_TRUE(*set_pack_enabled(read->root, "file/a.zip", false));
    ASSERT_TRUE(level_dat::write_at(world, *read));

    // The backup is compared byte for byte with the old file; a copy encoded again from the tree
    // would not be sure to pass.
    EXPECT_EQ(read_file(world / "level.dat_quarnel.bak"), old_bytes);
    const std::string new_bytes = read_file(world / "level.dat");
    // The new file starts with the gzip magic exactly when the old one did.
    EXPECT_EQ(new_bytes.size() >= 2 && new_bytes[0] == '\x1F' && new_bytes[1] == '\x8B', !plain);
    auto again = read_level_dat_packs(world);
    ASSERT_TRUE(again);
    EXPECT_EQ(read_pack_lists(again->root), (PackLists{{"vanilla"}, {"file/a.zip"}}));
    // Everything else survives the rewrite.
    auto& data = std::get<nbt::Compound>(std::get<nbt::Compound>(again->root.tag.value).find("Data")->value);
    EXPECT_EQ(std::get<std::int64_t>(data.find("Time")->value), 123456789);

    // The backup is removed as well, so that the checks below can tell whether the failing write
    // made a new one.
    fs::remove(world / "level.dat");
    fs::remove(world / "level.dat_quarnel.bak");
    // The tree is still good and encodes well; the call fails when it reads the current file,
    // which comes before the backup, so neither file may appear.
    auto missing = level_dat::write_at(world, *read);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().get<error::variants::Io>()->details, "level.dat is missing; not creating one");
    EXPECT_FALSE(fs::exists(world / "level.dat"));
    EXPECT_FALSE(fs::exists(world / "level.dat_quarnel.bak"));
  }
}

TEST(LevelDatCodec, StringsTravelAsModifiedUtf8) {
  // A NUL and a character above U+FFFF, which the game reads only in its own encoding.
  const std::string text = std::string("a\0b", 3) + "\xF0\x9F\x98\x80";
  nbt::NamedTag root{"", nbt::Tag{nbt::Compound{{{"s", nbt::Tag{text}}}}}};
  const std::string bytes = *nbt::write(root);
  // NUL becomes C0 80, and U+1F600 becomes the surrogates D83D and DE00 at three bytes each. The
  // literal is split before the letter b because b is a hex digit and would otherwise be read as
  // part of the escape.
  const std::string wire = "a\xC0\x80" "b\xED\xA0\xBD\xED\xB8\x80";
  EXPECT_NE(bytes.find(wire), std::string::npos);
  // Nine bytes come before the text: three for the root's type and empty name, four for the
  // string's type and the name "s", and two for the text's length. A zero found before the last
  // byte would mean the NUL was written raw.
  EXPECT_EQ(bytes.find('\0', 9), bytes.size() - 1);  // past the headers only the end tag is zero
  auto back = nbt::read(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(std::get<std::string>(std::get<nbt::Compound>(back->tag.value).find("s")->value), text);
  // A lone surrogate the game may write passes through unchanged both ways.
  const std::string lone = "x\xED\xA0\x80y";
  EXPECT_EQ(nbt::to_modified_utf8(nbt::from_modified_utf8(lone)), lone);
}

TEST(WorldFolders, PresenceGateAndNames) {
  TempDir dir;
  const fs::path saves = dir.path() / ".minecraft" / "saves";
  write_file(saves / "Both" / "level.dat", "x");
  write_file(saves / "Old" / "level.dat_old", "x");
  fs::create_directories(saves / "Empty");
  write_file(saves / "file.txt", "x");
  // A directory that carries the name level.dat. It must give an error and not count as absent, or
  // the folder would pass for a world without a level file.
  fs::create_directories(saves / "Dir" / "level.dat");

  EXPECT_EQ(*level_dat_presence(saves / "Both"), LevelDatPresence::Present);
  EXPECT_EQ(*level_dat_presence(saves / "Old"), LevelDatPresence::OnlyOld);
  EXPECT_EQ(*level_dat_presence(saves / "Empty"), LevelDatPresence::Absent);
  EXPECT_EQ(level_dat_presence(saves / "Dir").error().get<error::variants::Io>()->details,
            "level.dat is not a regular file");

  EXPECT_TRUE(require_level_dat(saves / "Both", "Both"));
  EXPECT_TRUE(require_level_dat(saves / "Old", "Old").error().get<error::variants::WorldLevelDatOnlyOld>());
  EXPECT_TRUE(require_level_dat(saves / "Empty", "Empty").error().get<error::variants::WorldLevelDatMissing>());

  auto dirs = world_dirs(dir.path(), "Both");
  ASSERT_TRUE(dirs);
  EXPECT_EQ(dirs->datapacks, saves / "Both" / "datapacks");
  // The name is refused before the disk is looked at, so the error is about the name and not about
  // a missing folder.
  EXPECT_TRUE(world_dirs(dir.path(), ".hidden").error().get<error::variants::WorldPathInvalid>());
  // The name is valid and something exists under it, but it is a regular file, so it is reported
  // as a world that was not found.
  auto plain_file = world_dirs(dir.path(), "file.txt");
  ASSERT_FALSE(plain_file);
  EXPECT_EQ(plain_file.error().get<error::variants::WorldNotFound>()->folder_name, "file.txt");
}

TEST(WorldFolders, AWorldTheGameHoldsIsInUse) {
  TempDir dir;
  const fs::path world = dir.path() / "World";
  write_file(world / "session.lock", "\xE2\x98\x83");
  write_file(world / "level.dat", *serialize_level_dat(level(std::nullopt), false));
  // The lock file exists but nobody holds a lock on it, so its mere presence must not mark the
  // world as in use.
  EXPECT_TRUE(require_world_free(world));

  test::HeldSessionLock game(world, dir.path() / "ready");
  auto held = require_world_free(world);
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().get<error::variants::WorldInUse>()->folder_name, "World");
  // Reading and editing in memory work while the world is held; only the write is turned away.
  auto tree = read_level_dat_packs(world);
  ASSERT_TRUE(tree);
  ASSERT_TRUE(*set_pack_enabled(tree->root, "file/a.zip", false));
  auto write = level_dat::write_at(world, *tree);
  ASSERT_FALSE(write);
  EXPECT_TRUE(write.error().get<error::variants::WorldInUse>());
  // No backup shows that the lock was checked before the first write and not just before level.dat
  // was replaced.
  EXPECT_FALSE(fs::exists(world / "level.dat_quarnel.bak"));

  game.release();
  // The same probe answers free again after the release, so the answer follows the lock and
  // nothing is remembered.
  EXPECT_TRUE(require_world_free(world));
}

// Each case is a small tree with the summary expected from it; a value of the wrong type must read
// as missing and not be converted.
TEST(LevelDatVersion, SummaryTakesVersionIdFirstAndOnlyTheRightTypes) {
  const auto compound = [](std::vector<nbt::NamedTag> entries) { return nbt::Tag{nbt::Compound{std::move(entries)}}; };
  const auto with_data = [&](nbt::Tag data) { return compound({{"Data", std::move(data)}}); };
  // Used as the Name value in some cases and, in one, as Version itself, where a string stands in
  // place of the compound and DataVersion has to supply the number.
  const nbt::Tag name{std::string("1.20.4")};
  struct Case {
    const char* what;
    nbt::Tag root;
    WorldVersionSummary want;
  };
  const std::vector<Case> cases = {
      {"Version.Id before DataVersion",
       with_data(compound({{"Version", compound({{"Name", name}, {"Id", nbt::Tag{std::int32_t{3700}}}})},
                           {"DataVersion", nbt::Tag{std::int32_t{3465}}}})),
       {"1.20.4", 3700}},
      {"no Id: DataVersion, the name still read",
       with_data(compound({{"Version", compound({{"Name", name}})}, {"DataVersion", nbt::Tag{std::int32_t{3465}}}})),
       {"1.20.4", 3465}},
      {"Id and Name of other types",
       with_data(compound({{"Version", compound({{"Name", nbt::Tag{std::int32_t{1}}}, {"Id", nbt::Tag{std::int16_t{3700}}}})},
                           {"DataVersion", nbt::Tag{std::int32_t{3465}}}})),
       {std::nullopt, 3465}},
      {"Version a string", with_data(compound({{"Version", name}, {"DataVersion", nbt::Tag{std::int32_t{3465}}}})),
       {std::nullopt, 3465}},
      {"DataVersion a long", with_data(compound({{"DataVersion", nbt::Tag{std::int64_t{3465}}}})), {}},
      {"case matters", with_data(compound({{"dataversion", nbt::Tag{std::int32_t{3465}}}})), {}},
      {"empty root", compound({}), {}},
      {"root a list", nbt::Tag{nbt::List{}}, {}},
      {"Data an int", with_data(nbt::Tag{std::int32_t{5}}), {}},
  };
  // An expected value of {} means that neither field is set. That is the answer for a 64-bit
  // DataVersion, for a key in other letter case and for a root or Data that is no compound.
  for (const auto& c : cases) EXPECT_EQ(world_version_summary(c.root), c.want) << c.what;
}

}  // namespace
}  // namespace quarnel::worlds
