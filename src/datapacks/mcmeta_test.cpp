/*
 * Checks how declarations are read, saved, restored and judged, how descriptions and ranges become
 * text, and how several records look on the wire. Most tests walk a table and compare exact JSON
 * text, so a change of key order or spelling fails them as surely as a change of meaning. Small
 * helpers turn results into that text, and table rows print their input on failure.
 */
#include "datapacks/mcmeta.hpp"

#include <gtest/gtest.h>

namespace quarnel::datapacks {
namespace {

// Drops the display text, which the description test checks separately.
PackMcmeta read(std::string_view text) { return read_pack_mcmeta(text).mcmeta; }

// Goes through the IPC codec, so the verdict rows pin down the wire spelling as well as the
// outcome.
std::string compat_text(const PackCompat& compat) {
  util::OrderedJson json;
  ipc::Codec<PackCompat>::write(json, compat);
  return util::dump_compact(json);
}

// Checks that one bad field does not spoil its neighbours, and that file-level problems give a
// bare kind with no fields.
TEST(PackMcmetaReading, EachFieldIsJudgedByItself) {
  struct Row {
    const char* json;
    std::string declaration;  // the persisted form
  };
  // Several rows sit on an edge: [48,34] is reversed, 4294967296 is one more than 32 bits can
  // hold, and null counts as absent for the description. The bounds 82 and [88,0] must stay
  // distinguishable as "major" and "exact". A second JSON value after the first makes the whole
  // input unreadable.
  const Row rows[] = {
      {R"({"pack":{"pack_format":48}})",
       R"({"kind":"read","description":"absent","pack_format":{"present":48},"supported_formats":"absent","min_format":"absent","max_format":"absent"})"},
      {R"({"pack":{"description":5,"pack_format":48.0,"supported_formats":[48,34]}})",
       R"({"kind":"read","description":"invalid","pack_format":"invalid","supported_formats":"invalid","min_format":"absent","max_format":"absent"})"},
      {R"({"pack":{"description":null,"pack_format":-1,"supported_formats":{"min_inclusive":3}}})",
       R"({"kind":"read","description":"absent","pack_format":"invalid","supported_formats":"invalid","min_format":"absent","max_format":"absent"})"},
      {R"({"pack":{"description":"","supported_formats":[1,2,3],"min_format":82,"max_format":[88,0]}})",
       R"({"kind":"read","description":{"present":null},"pack_format":"absent","supported_formats":"invalid","min_format":{"present":{"major":82}},"max_format":{"present":{"exact":[88,0]}}})"},
      {R"({"pack":{"description":{},"supported_formats":{"min_inclusive":34,"max_inclusive":48},"min_format":[71],"max_format":true}})",
       R"({"kind":"read","description":{"present":null},"pack_format":"absent","supported_formats":{"present":[34,48]},"min_format":{"present":{"major":71}},"max_format":"invalid"})"},
      {R"({"pack":{"pack_format":4294967296}})",
       R"({"kind":"read","description":"absent","pack_format":"invalid","supported_formats":"absent","min_format":"absent","max_format":"absent"})"},
      {R"({"description":"x","pack_format":4})", R"({"kind":"no_pack_section"})"},
      {R"({"pack":[1]})", R"({"kind":"no_pack_section"})"},
      {R"([])", R"({"kind":"no_pack_section"})"},
      {"\xEF\xBB\xBF{\"pack\":{}}", R"({"kind":"unreadable"})"},
      {R"({"pack":{}} {})", R"({"kind":"unreadable"})"},
      {R"({"pack":)", R"({"kind":"unreadable"})"},
  };
  for (const Row& row : rows) {
    const PackMcmeta mcmeta = read(row.json);
    EXPECT_EQ(mcmeta_to_json(mcmeta).dump(), row.declaration) << row.json;
    // Restores from the expected text and not from the writer's output, so the reader is tested
    // against the fixed form on its own.
    auto back = mcmeta_from_json(util::Json::parse(row.declaration));
    // This must be an ASSERT: the next line dereferences `back`, which is undefined if it holds an
    // error.
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, mcmeta) << row.json;
  }
}

TEST(PackMcmetaReading, PersistedFormsThatDoNotMatchFailToRead) {
  // In order, these have no max_format, an unknown word in place of a value, a negative number, an
  // "exact" with one number, an unknown kind, and no kind at all.
  for (const char* json : {
           R"({"kind":"read","description":{"present":null},"pack_format":{"present":48},"supported_formats":"absent","min_format":"absent"})",
           R"({"kind":"read","description":"maybe","pack_format":"absent","supported_formats":"absent","min_format":"absent","max_format":"absent"})",
           R"({"kind":"read","description":"absent","pack_format":{"present":-2},"supported_formats":"absent","min_format":"absent","max_format":"absent"})",
           R"({"kind":"read","description":"absent","pack_format":"absent","supported_formats":"absent","min_format":{"present":{"exact":[1]}},"max_format":"absent"})",
           R"({"kind":"other"})",
           R"({"pack_format":1})",
       })
    EXPECT_FALSE(mcmeta_from_json(util::Json::parse(json))) << json;
}

TEST(PackMcmetaReading, DescriptionsFlattenToPlainWords) {
  struct Row {
    const char* json;
    std::optional<std::string> text;
  };
  // A translation key without a fallback and a text of spaces both end as no description. The
  // third row starts and ends with a section sign: the last one has no character after it, and the
  // double spaces and the line break each fold to one space.
  const Row rows[] = {
      {R"({"pack":{"description":{"translate":"pack.x"}}})", std::nullopt},
      {R"({"pack":{"description":{"translate":"k","fallback":"Fall","extra":[" back ",2]}}})",
       "Fall back 2"},
      {"{\"pack\":{\"description\":\"\\u00a7aGreen\\u00a7r  pack\\nby  me\\u00a7\"}}",
       "Green pack by me"},
      {R"({"pack":{"description":[{"text":"A","extra":[{"text":"B"}]},true,null,1.5]}})", "ABtrue1.5"},
      {R"({"pack":{"description":"   "}})", std::nullopt},
  };
  // Compares optionals, so a row with nullopt demands that no text is set, which an empty string
  // would not satisfy.
  for (const Row& row : rows) EXPECT_EQ(read_pack_mcmeta(row.json).description, row.text) << row.json;
}

TEST(PackCompatVerdict, FollowsTheGamesThreeEras) {
  struct Row {
    const char* pack;  // the pack object
    GameFormat game;
    const char* compat;
  };
  // The game's major selects the rule: 10 uses pack_format alone, 20 and 40 also weigh
  // supported_formats, and 88 and above bring in the bounds. The same lone pack_format can
  // therefore end differently, as 71 is too old for game 88 but 82 is broken there. Rows with a
  // missing or wrong description come out before the formats are judged.
  const Row rows[] = {
      {R"({"pack_format":48})", {48, 0}, R"({"kind":"wont_load","reason":"no_description"})"},
      {R"({"description":5,"pack_format":48})", {48, 0}, R"({"kind":"unknown"})"},
      {R"({"description":"d","pack_format":48.0})", {48, 0}, R"({"kind":"unknown"})"},
      {R"({"description":"d"})", {40, 0}, R"({"kind":"wont_load","reason":"no_pack_format"})"},
      {R"({"description":"d","pack_format":48,"supported_formats":[34,48]})", {40, 0},
       R"({"kind":"compatible"})"},
      {R"({"description":"d","pack_format":10,"supported_formats":[34,48]})", {40, 0},
       R"({"kind":"too_old","made_for":"10","game":"40"})"},
      {R"({"description":"d","pack_format":6,"supported_formats":[4,12]})", {10, 0},
       R"({"kind":"too_old","made_for":"6","game":"10"})"},
      {R"({"description":"d","pack_format":48,"supported_formats":[34,48]})", {20, 0},
       R"({"kind":"too_new","made_for":"34–48","game":"20"})"},
      {R"({"description":"d","min_format":82,"max_format":94})", {88, 0}, R"({"kind":"compatible"})"},
      {R"({"description":"d","min_format":82})", {88, 0}, R"({"kind":"broken"})"},
      {R"({"description":"d","min_format":[90,1],"max_format":[90,0]})", {88, 0}, R"({"kind":"broken"})"},
      {R"({"description":"d","min_format":71,"max_format":88,"supported_formats":[71,81],"pack_format":71})",
       {88, 0}, R"({"kind":"compatible"})"},
      {R"({"description":"d","min_format":71,"max_format":88,"supported_formats":[70,81],"pack_format":71})",
       {88, 0}, R"({"kind":"broken"})"},
      {R"({"description":"d","pack_format":82})", {88, 0}, R"({"kind":"broken"})"},
      {R"({"description":"d","pack_format":71})", {88, 0},
       R"({"kind":"too_old","made_for":"71","game":"88"})"},
      {R"({"description":"d","min_format":94,"max_format":94})", {107, 1},
       R"({"kind":"too_old","made_for":"94","game":"107.1"})"},
      {R"({"description":"d","min_format":[94,1],"max_format":[95,0]})", {90, 0},
       R"({"kind":"too_new","made_for":"94.1–95.0","game":"90"})"},
      {R"({"description":"d","min_format":82,"max_format":94,"pack_format":"x"})", {88, 0},
       R"({"kind":"unknown"})"},
  };
  for (const Row& row : rows) {
    // The rows give just the inner object, so it is wrapped here to form a whole file.
    const std::string json = std::string(R"({"pack":)") + row.pack + "}";
    EXPECT_EQ(compat_text(verdict(read(json), row.game)), row.compat) << row.pack;
  }
  // The remaining cases do not fit the table, because they need a missing file, a root without a
  // pack section, no declaration, or no game format.
  EXPECT_EQ(compat_text(verdict(PackMcmeta{PackMcmeta::Missing{}}, GameFormat{48, 0})),
            R"({"kind":"wont_load","reason":"no_pack_mcmeta"})");
  EXPECT_EQ(compat_text(verdict(read("{}"), GameFormat{48, 0})),
            R"({"kind":"wont_load","reason":"no_pack_section"})");
  EXPECT_EQ(compat_text(verdict(std::nullopt, GameFormat{48, 0})), R"({"kind":"unknown"})");
  EXPECT_EQ(compat_text(verdict(read(R"({"pack":{"description":"d","pack_format":4}})"), std::nullopt)),
            R"({"kind":"unknown"})");
}

TEST(PackCompatVerdict, RangeLabels) {
  // The upper minor is kAnyMinor, so both ends read "48" and one number is shown.
  EXPECT_EQ(range_label({{48, 0}, {48, kAnyMinor}}), "48");
  // The literal is split after \x93 because a hex escape takes in as many hex digits as follow,
  // and would swallow the 48.
  EXPECT_EQ(range_label({{34, 0}, {48, kAnyMinor}}), "34\xE2\x80\x93" "48");
  // Equal ends give a single label without the minor, whereas the next case keeps "90.0" because
  // its ends differ.
  EXPECT_EQ(range_label({{88, 0}, {88, 0}}), "88");
  EXPECT_EQ(range_label({{88, 1}, {90, 0}}), "88.1\xE2\x80\x93" "90.0");
  EXPECT_EQ(format_label(107, 1), "107.1");
}

}  // namespace
}  // namespace quarnel::datapacks

namespace quarnel::datapacks {
namespace {

// Works for any type that has an IPC codec, as compat_text does for the verdict alone.
template <class T>
std::string wire(const T& value) {
  util::OrderedJson json;
  ipc::Codec<T>::write(json, value);
  return util::dump_compact(json);
}

// Fixes the exact JSON of these records, including the names of the kinds and the order of the
// keys.
TEST(DatapackRecords, WireForms) {
  EXPECT_EQ(wire(WorldEntryKind{WorldEntryKind::Missing{}}), R"({"kind":"missing"})");
  EXPECT_EQ(wire(WorldMigration{WorldMigration::Migrated{.world = "W", .was_enabled = false}}),
            R"({"kind":"migrated","world":"W","was_enabled":false})");
  // Held as the general error type, so its own "kind" appears inside the nested error object.
  const error::Error in_use = error::variants::WorldInUse{.folder_name = "W"};
  EXPECT_EQ(wire(WorldMigration{WorldMigration::WorldsUnchecked{.error = in_use}}),
            R"({"kind":"worlds_unchecked","error":{"kind":"world_in_use","folder_name":"W"}})");
  EXPECT_EQ(wire(WorldRemoval{WorldRemoval::Failed{.world = "W", .error = in_use}}),
            R"({"kind":"failed","world":"W","error":{"kind":"world_in_use","folder_name":"W"}})");
  // Worlds that could not be checked count as a failure, even though no single world is named.
  EXPECT_TRUE(WorldMigration{WorldMigration::WorldsUnchecked{.error = in_use}}.is_failure());
  EXPECT_FALSE(WorldMigration{WorldMigration::Refreshed{{.world = "W"}}}.is_failure());
  // Fields left unset still appear on the wire with their defaults: a null reason, false for
  // in_library, and an unknown verdict.
  EXPECT_EQ(wire(WorldDatapack{.filename = "a.zip", .state = WorldPackState::NotAdded}),
            R"({"filename":"a.zip","state":"not_added","ignored_reason":null,"in_library":false,"compat":{"kind":"unknown"}})");
  // The size is given as 1024 but written as 1024.0, so this form carries it as a floating-point
  // number. Unset texts come out as "" and unset optional values as null.
  EXPECT_EQ(wire(InstalledDatapack{.filename = "a.zip", .size_bytes = 1024}),
            R"({"filename":"a.zip","sha1":"","size_bytes":1024.0,"name":"","source":null,"project_id":null,"version_id":null,"version_number":null,"installed_at":""})");
}

}  // namespace
}  // namespace quarnel::datapacks
