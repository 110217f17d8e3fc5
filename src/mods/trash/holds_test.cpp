/*
 * Checks how an instance's list of held projects is parsed, written and reached through the
 * commands. Parsing is tried on bare text, while the writing tests go through set_hold and read
 * back the list and the raw file. Further cases cover a damaged file, two writers at once and
 * instance ids that are not plain folder names.
 */
#include "mods/updates/holds.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "core/app.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::mods {
namespace {

namespace fs = std::filesystem;
namespace v = error::variants;
using testing::read_file;
using testing::write_file;

// Unknown members are ignored, but a missing member, an unknown source, a repeated key or trailing
// text makes the whole text unreadable, not just the one entry. An object without `held` counts as
// an empty list.
TEST(Holds, ReadingRules) {
  struct Case {
    std::string text;
    std::optional<std::vector<HeldProject>> held;  // none: unreadable
  };
  const Case cases[] = {
      {"{}", std::vector<HeldProject>{}},
      {R"( {"held":[{"source":"curseforge","project_id":"42","x":1}],"extra":true} )",
       std::vector<HeldProject>{{ModSource::Curseforge, "42"}}},
      // Kept as stored: order and repeats are the writer's business.
      {R"({"held":[{"source":"hangar","project_id":"b"},{"source":"modrinth","project_id":"a"},{"source":"hangar","project_id":"b"}]})",
       std::vector<HeldProject>{
           {ModSource::Hangar, "b"}, {ModSource::Modrinth, "a"}, {ModSource::Hangar, "b"}}},
      {R"({"held":[{"source":"modrinth"}]})", std::nullopt},
      {R"({"held":[{"project_id":"a"}]})", std::nullopt},
      {R"({"held":[{"source":"github","project_id":"a"}]})", std::nullopt},
      {R"({"held":[],"held":[]})", std::nullopt},
      {R"({"held":[{"source":"modrinth","project_id":"a","project_id":"b"}]})", std::nullopt},
      {R"({"held":[]} x)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto held = parse_holds(c.text);
    // Presence is compared first, so the comparison of the lists below is reached only when both
    // sides have one.
    ASSERT_EQ(held.has_value(), c.held.has_value()) << (held ? "" : held.error());
    if (held) {
      EXPECT_EQ(*held, *c.held);
    }
  }
}

// The written list is ordered by source, Modrinth before Curseforge, then by id in byte order:
// `Zed` precedes `ab` because capitals sort below small letters, and `ab` precedes `abc`.
TEST(Holds, WritingKeepsOneSortedEntryPerProject) {
  testing::TempDir tmp;
  const fs::path inst = tmp.path();
  // Hand-ordered, with a member the writer drops.
  write_file(
      holds_path(inst),
      R"({"held":[{"source":"curseforge","project_id":"42"},{"source":"modrinth","project_id":"abc"}],"note":1})");
  // This project is already in the file, so the call must succeed without adding a second entry.
  ASSERT_TRUE(set_hold(inst, ModSource::Modrinth, "abc", true));
  ASSERT_TRUE(set_hold(inst, ModSource::Modrinth, "ab", true));
  ASSERT_TRUE(set_hold(inst, ModSource::Modrinth, "Zed", true));
  ASSERT_TRUE(set_hold(inst, ModSource::Curseforge, "abc", true));
  // Releasing a project that was not held is a success and adds nothing to the list.
  ASSERT_TRUE(set_hold(inst, ModSource::Hangar, "gone", false));
  auto held = read_holds(inst);
  ASSERT_TRUE(held);
  EXPECT_EQ(*held, (std::vector<HeldProject>{{ModSource::Modrinth, "Zed"},
                                             {ModSource::Modrinth, "ab"},
                                             {ModSource::Modrinth, "abc"},
                                             {ModSource::Curseforge, "42"},
                                             {ModSource::Curseforge, "abc"}}));
  const std::string text = read_file(holds_path(inst));
  EXPECT_TRUE(
      text.starts_with("{\n  \"held\": [\n    {\n      \"source\": \"modrinth\",\n      "
                       "\"project_id\": \"Zed\"\n    },"))
      << text;
  EXPECT_EQ(text.find("note"), std::string::npos);
  ASSERT_TRUE(set_hold(inst, ModSource::Modrinth, "ab", false));
  // Five entries less `ab` leave four.
  EXPECT_EQ(read_holds(inst)->size(), 4u);
}

// A file that cannot be parsed must stop the write, since saving over it would lose whatever it
// held. Reading and setting report the same message.
TEST(Holds, ADamagedFileIsLeftByteForByte) {
  testing::TempDir tmp;
  const std::string damaged = R"({"held":[{"source":"modrinth"}]})";
  write_file(holds_path(tmp.path()), damaged);
  auto set = set_hold(tmp.path(), ModSource::Modrinth, "a", true);
  ASSERT_FALSE(set);
  const auto* err = set.error().get<v::ModsDecode>();
  ASSERT_NE(err, nullptr) << set.error().message();
  EXPECT_EQ(err->platform, "holds.json");
  EXPECT_EQ(read_file(holds_path(tmp.path())), damaged);
  EXPECT_EQ(read_holds(tmp.path()).error().message(), set.error().message());
}

// Both threads change the same file. If one loaded it before the other had saved, one hold would
// be lost and the count would be 1. Five rounds, each in its own folder, give such a race several
// chances to show.
TEST(Holds, TwoHoldsSetAtOnceAreBothKept) {
  testing::TempDir tmp;
  for (int round = 0; round < 5; ++round) {
    const fs::path inst = tmp.path() / std::to_string(round);
    std::thread one([&] { EXPECT_TRUE(set_hold(inst, ModSource::Modrinth, "one", true)); });
    std::thread two([&] { EXPECT_TRUE(set_hold(inst, ModSource::Curseforge, "two", true)); });
    one.join();
    two.join();
    EXPECT_EQ(read_holds(inst)->size(), 2u);
  }
}

TEST(Holds, CommandsRefuseAnInstanceIdThatLeavesTheInstancesFolder) {
  testing::TempDir tmp;
  ipc::EventHub hub;
  core::App app{data_root::DataRoot(tmp.path() / "root"), hub};
  for (const std::string id : {"../../x", "..", "a/b", ""}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(mods_set_hold(app, id, ModSource::Modrinth, "p", true));
    EXPECT_FALSE(mods_list_holds(app, id));
  }
  // Seen from `root/instances`, the id `../../x` would land on `x` beside `root`, and `..` on
  // `root` itself, so these are the places where a stray write would appear.
  EXPECT_FALSE(fs::exists(tmp.path() / "x"));
  EXPECT_FALSE(fs::exists(tmp.path() / "root" / "quarnel"));
  fs::create_directories(tmp.path() / "root" / "instances" / "ok");
  // The same commands accept a plain id whose folder exists, so the refusals above come from the
  // ids.
  ASSERT_TRUE(mods_set_hold(app, "ok", ModSource::Modrinth, "p", true));
  EXPECT_EQ(*mods_list_holds(app, "ok"), (std::vector<HeldProject>{{ModSource::Modrinth, "p"}}));
}

}  // namespace
}  // namespace quarnel::mods
