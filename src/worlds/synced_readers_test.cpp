/*
 * Pins down how NBT is read back for settings sync: single option values, whole option sections
 * and server lists. Tags are built in memory, given to the readers and compared with a typed value
 * or an exact failure text. The server list test climbs from a bare tag to serialised bytes to a
 * file on disk, and the message first seen for the bare tag comes back as the details of the file
 * error.
 */
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "worlds/level_dat_test_support.hpp"
#include "worlds/servers_dat.hpp"
#include "worlds/synced_options.hpp"

namespace quarnel::worlds {
namespace synced_readers_test {
namespace {

namespace fs = std::filesystem;
using nbt::Compound;
using nbt::List;
using nbt::Tag;

Tag compound(std::vector<nbt::NamedTag> entries) { return Tag{Compound{std::move(entries)}}; }
Tag text(std::string s) { return Tag{std::move(s)}; }

TEST(SyncedOptions, OptionValuesFromTheirNbtForms) {
  struct Case {
    const char* what;
    Tag tag;
    std::optional<Neutral> want;
  };
  // The forms differ in how strict they are: a float compound may hold nothing beside its text,
  // while a key compound tolerates an unrelated member. Whole numbers count as longs, so the
  // 32-bit 1 has no option form, and a byte of 2 reads as true.
  const std::vector<Case> cases = {
      {"byte 0", Tag{std::int8_t{0}}, Neutral{false}},
      {"byte 2", Tag{std::int8_t{2}}, Neutral{true}},
      {"long", Tag{std::int64_t{-7}}, Neutral{std::int64_t{-7}}},
      {"int", Tag{std::int32_t{1}}, std::nullopt},
      {"double", Tag{0.5}, std::nullopt},
      {"string", text("fancy"), Neutral{std::string("fancy")}},
      {"float text", compound({{"float", text("0.5")}}), Neutral{FloatText{"0.5"}}},
      {"float with a second member", compound({{"float", text("0.5")}, {"x", text("y")}}), std::nullopt},
      {"float as a float tag", compound({{"float", Tag{0.5f}}}), std::nullopt},
      {"float and token", compound({{"float", text("1")}, {"token", text("key.w")}}), std::nullopt},
      {"key with CONTROL", compound({{"token", text("key.w")}, {"modifier", text("CONTROL")}}),
       Neutral{KeyBinding{"key.w", KeyModifier::Control}}},
      {"key lower-case modifier", compound({{"token", text("key.w")}, {"modifier", text("control")}}), std::nullopt},
      {"key modifier not a string", compound({{"token", text("key.w")}, {"modifier", Tag{std::int8_t{1}}}}),
       std::nullopt},
      {"key without modifier, extra member", compound({{"token", text("key.w")}, {"other", Tag{std::int8_t{1}}}}),
       Neutral{KeyBinding{"key.w", std::nullopt}}},
      {"token not a string", compound({{"token", Tag{std::int64_t{1}}}}), std::nullopt},
      {"empty compound", compound({}), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(neutral_from_nbt(c.tag), c.want) << c.what;

  // b is written before a, yet a must come out first, because the section is a map keyed by name
  // and drops the order of the compound.
  auto ordered = options_section_from_nbt(compound({{"b", text("2")}, {"a", Tag{std::int8_t{1}}}}));
  ASSERT_TRUE(ordered) << ordered.error();
  EXPECT_EQ(ordered->begin()->first, "a");
  EXPECT_EQ(ordered->size(), 2u);
  struct Bad {
    Tag tag;
    const char* message;
  };
  // "An unknown value" means the tag has no typed form at all; "a value no line can hold" means
  // the form was recognised but options.txt could not carry it, as with a newline, a colon in a
  // key token or a float text that is not a finite number.
  const std::vector<Bad> bad = {
      {Tag{List{}}, "the options are not a compound"},
      {compound({{"ok", text("x")}, {"gamma", Tag{std::int32_t{1}}}}), "gamma: an unknown value"},
      {compound({{"lang", text("en\nus")}}), "lang: a value no line can hold"},
      {compound({{"fov", compound({{"float", text(" inf ")}})}}), "fov: a value no line can hold"},
      {compound({{"fov", compound({{"float", text("1.5x")}})}}), "fov: a value no line can hold"},
      {compound({{"key", compound({{"token", text("a:b")}})}}), "key: a value no line can hold"},
      {compound({{"key", compound({{"token", text("")}})}}), "key: a value no line can hold"},
  };
  for (const auto& b : bad) EXPECT_EQ(options_section_from_nbt(b.tag).error(), b.message);
  // Padding around a number is accepted, so the " inf " row above fails for its value, not for its
  // spaces.
  EXPECT_TRUE(options_section_from_nbt(compound({{"fov", compound({{"float", text(" 0.25 ")}})}})));
}

TEST(SyncedServerLists, ListsBytesAndTheInstanceFile) {
  Compound one;
  one.entries.push_back({"ip", text("a.example")});
  one.entries.push_back({"hidden", Tag{std::int8_t{1}}});
  one.entries.push_back({"unknown", Tag{std::vector<std::int64_t>{1, 2}}});
  // 10 is the NBT type id of a compound, and 8 further down that of a string. An empty compound
  // still keeps its place as an entry.
  auto list = server_list_from_nbt(Tag{List{10, {Tag{one}, Tag{Compound{}}}}});
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].size(), 3u) << "every member kept";
  EXPECT_EQ(std::get<std::string>((*list)[0].at("ip").value), "a.example");
  EXPECT_TRUE((*list)[1].empty());
  EXPECT_TRUE(server_list_from_nbt(Tag{List{}})->empty());
  EXPECT_EQ(server_list_from_nbt(Tag{List{8, {text("a")}}}).error(), "a server entry is not a compound");
  EXPECT_EQ(server_list_from_nbt(compound({})).error(), "the server list is not a list");

  const auto bytes = [](Tag root) { return nbt::write({"", std::move(root)}).value(); };
  // A compound root without a servers member is an empty list, not an error.
  EXPECT_TRUE(parse_servers_dat(bytes(compound({{"other", Tag{std::int8_t{1}}}})))->empty());
  EXPECT_EQ(parse_servers_dat(bytes(Tag{List{}})).error(), "the root is not a compound");
  EXPECT_TRUE(parse_servers_dat("").error().starts_with("not NBT: "));
  const std::string good = bytes(compound({{"servers", Tag{List{10, {Tag{one}}}}}}));
  // The bytes that parse on the next line are refused once gzipped: this format is read
  // uncompressed.
  EXPECT_TRUE(parse_servers_dat(test::gzip_bytes(good)).error().starts_with("not NBT: "));
  EXPECT_EQ(parse_servers_dat(good)->size(), 1u);

  testing::TempDir dir;
  const fs::path file = dir.path() / "servers.dat";
  // A missing file is a success holding no list, which keeps it apart from a damaged file.
  EXPECT_EQ(read_servers_dat(file).value(), std::nullopt);
  testing::write_file(file, good);
  EXPECT_EQ(read_servers_dat(file).value()->size(), 1u);
  testing::write_file(file, bytes(compound({{"servers", compound({})}})));
  auto damaged = read_servers_dat(file);
  ASSERT_FALSE(damaged);
  const auto* e = damaged.error().get<error::variants::SettingsSyncFile>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->file, settings_sync::SyncFile::Game);
  EXPECT_EQ(e->file_kind, settings_sync::Kind::Servers);
  EXPECT_EQ(e->reason, settings_sync::FileReason::Damaged);
  EXPECT_EQ(e->details, "the server list is not a list");
}

}  // namespace
}  // namespace synced_readers_test
}  // namespace quarnel::worlds
