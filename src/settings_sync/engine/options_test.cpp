/*
 * Checks the path an options file takes: its text is split into lines, each key is looked up in a
 * catalog by data version, the value becomes a neutral one that versions share, and documents are
 * updated and rendered again. Later cases cover equality, joins and merges of neutral values, and
 * their JSON and NBT forms. The helpers read and write chain the catalog lookup to the conversion
 * of one value. Many cases come in pairs on either side of a version boundary, so moving a
 * boundary in the catalog has to be matched here.
 */
#include <gtest/gtest.h>

#include "instances/options_lines.hpp"
#include "settings_sync/engine/options.hpp"

namespace quarnel::settings_sync {
namespace {

using instances::OptionsLines;
using worlds::FloatText;
using worlds::KeyBinding;
using worlds::KeyModifier;

TEST(OptionsLines, KeepsTheFileAsWritten) {
  const struct {
    std::string text;
    // The input itself, except where line ends are mixed: in the second case a single CRLF turns
    // each line end into CRLF.
    std::string rendered;
  } cases[] = {
      {"a:1\r\nb:2\r\n", "a:1\r\nb:2\r\n"},
      {"a:1\r\nb:2\nc:3\n", "a:1\r\nb:2\r\nc:3\r\n"},
      {"a:1\nb:2", "a:1\nb:2"},
      {"", ""},
      {"raw line\nk:v:w\n", "raw line\nk:v:w\n"},
      // A last line without an LF keeps its CRs: they end no line.
      {"a:1\nb:2\r\r", "a:1\nb:2\r\r"},
      {"a:1\r\nb:2\r", "a:1\r\nb:2\r"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OptionsLines::parse(c.text).render(), c.rendered) << c.text;
    // Rendering its own output must change nothing more, so a file with mixed line ends is
    // rewritten at most once.
    EXPECT_EQ(OptionsLines::parse(c.rendered).render(), c.rendered) << c.text;
  }
  // The byte order mark stays at the front of the text but is no part of the first key: set_value
  // still finds lang behind it.
  auto lines = OptionsLines::parse("\xEF\xBB\xBFlang:en_us\nk:v:w\n");
  // Only the first colon separates key and value; the rest belong to the value.
  EXPECT_EQ(lines.lines[1].key, "k");
  EXPECT_EQ(lines.lines[1].value, "v:w");
  lines.set_value("lang", "ru_ru");
  // set_value appends a line for a key that has none, unlike update_document_values, which adds no
  // line.
  lines.set_value("fresh", "1");
  EXPECT_EQ(lines.render(), "\xEF\xBB\xBFlang:ru_ru\nk:v:w\nfresh:1\n");
  EXPECT_TRUE(OptionsLines::parse("").lines.empty());
}

TEST(OptionsCatalog, RowsAndFamiliesPerDataVersion) {
  // Pins the row count, so a row added or dropped fails here even when no case below names it.
  EXPECT_EQ(catalog_table_size(), 78u);
  const struct {
    std::int32_t d;
    // The key as the file of that version spells it. Renamed options meet in one neutral name:
    // fancyGraphics, graphicsMode and graphicsPreset all give graphics.
    const char* key;
    const char* neutral;  // null: not in the catalog
  } cases[] = {
      {2000, "fancyGraphics", "graphics"},  {3000, "fancyGraphics", nullptr},
      {3000, "graphicsMode", "graphics"},   {4700, "graphicsPreset", "graphics"},
      {2000, "key_key.swapHands", "key_key.swapOffhand"}, {3000, "key_key.swapHands", nullptr},
      {3000, "key_key.swapOffhand", "key_key.swapOffhand"}, {3000, "key_key.jump", "key_key.jump"},
      {4435, "soundCategory_ui", "soundCategory_ui"}, {4434, "soundCategory_ui", nullptr},
      {3000, "soundCategory_foo", nullptr}, {1519, "modelPart_hat", "modelPart_hat"},
      {3000, "modelPart_tail", nullptr},    {3000, "key_key.", nullptr},
      {3000, "graphics", nullptr},          {3000, "cutoutLeaves", nullptr},
      {4671, "cutoutLeaves", "cutoutLeaves"}, {3000, "version", nullptr},
  };
  // A family needs a known member after its prefix: soundCategory_foo and a bare key_key. are
  // refused. A neutral name is not a key either, so graphics finds nothing at 3000.
  for (const auto& c : cases) {
    const auto row = catalog_lookup(c.d, c.key);
    if (!c.neutral) {
      EXPECT_FALSE(row) << c.d << " " << c.key;
    } else {
      // Asserted, not expected, because the next line dereferences the row.
      ASSERT_TRUE(row) << c.d << " " << c.key;
      EXPECT_EQ(row->neutral, c.neutral);
    }
  }
}

// Gives nullopt both for a key the version lacks and for text it cannot read, so a failing case
// may have either cause.
std::optional<Neutral> read(std::int32_t d, const char* key, std::string_view text) {
  const auto row = catalog_lookup(d, key);
  return row ? read_option_value(*row, d, text) : std::nullopt;
}

// The modifiers flag says whether a binding may be written with its modifier; it is off unless a
// case asks for it.
std::optional<std::string> write(std::int32_t d, const char* key, const Neutral& value, bool modifiers = false) {
  const auto row = catalog_lookup(d, key);
  return row ? write_option_value(*row, d, value, modifiers) : std::nullopt;
}

TEST(OptionsForms, ReadAndWritePerVersion) {
  EXPECT_EQ(read(2000, "fancyGraphics", "true"), Neutral{std::string("fancy")});
  // The boolean form has no word for fabulous, so it is written as true, which reads back as
  // fancy: a trip through an older version can lose detail.
  EXPECT_EQ(write(2000, "fancyGraphics", Neutral{std::string("fabulous")}), "true");
  EXPECT_EQ(read(3000, "graphicsMode", "2"), Neutral{std::string("fabulous")});
  EXPECT_EQ(read(4700, "graphicsPreset", "\"fast\""), Neutral{std::string("fast")});
  EXPECT_EQ(read(3100, "mainHand", "right"), Neutral{std::string("right")});
  EXPECT_EQ(write(3100, "mainHand", Neutral{std::string("right")}), "right");
  // Between 3100 and 3200 the value gains quotes, and the bare word is then refused, not read
  // leniently.
  EXPECT_EQ(read(3200, "mainHand", "right"), std::nullopt);
  EXPECT_EQ(write(3200, "mainHand", Neutral{std::string("right")}), "\"right\"");
  // At 3900 the blur is a fraction: 0.45 is 4.5 tenths, read as 5 and written back as 0.5. At 4000
  // the 5 is written as it is.
  EXPECT_EQ(read(3900, "menuBackgroundBlurriness", "0.45"), Neutral{std::int64_t{5}});
  EXPECT_EQ(write(3900, "menuBackgroundBlurriness", Neutral{std::int64_t{5}}), "0.5");
  EXPECT_EQ(write(4000, "menuBackgroundBlurriness", Neutral{std::int64_t{5}}), "5");
  // Text 1 reads as true, yet true is written as 2, so the neutral value survives a round trip and
  // the text does not.
  EXPECT_EQ(read(3000, "ao", "1"), Neutral{true});
  EXPECT_EQ(write(3000, "ao", Neutral{true}), "2");
  EXPECT_EQ(read(4500, "showNowPlayingToast", "false"), Neutral{std::string("never")});
  // A float keeps its digits as text with the blanks around them removed, while lang keeps its
  // leading blank as part of the value.
  EXPECT_EQ(read(3000, "fov", " 0.25 "), Neutral{FloatText{"0.25"}});
  EXPECT_EQ(read(3000, "fov", "nan"), std::nullopt);
  EXPECT_EQ(read(3000, "lang", " en_us"), Neutral{std::string(" en_us")});
  EXPECT_EQ(write(3000, "autoJump", Neutral{std::int64_t{1}}), std::nullopt);  // wrong kind
}

TEST(OptionsForms, KeyBindingsAndKeyNames) {
  const Neutral shift{KeyBinding{"key.mouse.left", KeyModifier::Shift}};
  EXPECT_EQ(read(3000, "key_key.attack", "key.mouse.left:SHIFT"), shift);
  EXPECT_EQ(write(3000, "key_key.attack", shift, true), "key.mouse.left:SHIFT");
  // Where modifiers cannot be written the binding is not written at all; the bare key alone would
  // be a different binding.
  EXPECT_EQ(write(3000, "key_key.attack", shift, false), std::nullopt);
  EXPECT_EQ(write(3000, "key_key.attack", (Neutral{KeyBinding{"key.mouse.left", std::nullopt}})), "key.mouse.left");
  // An unknown modifier makes the whole value unreadable, while NONE reads the same as no
  // modifier.
  EXPECT_EQ(read(3000, "key_key.jump", "key.keyboard.space:META"), std::nullopt);
  EXPECT_EQ(read(3000, "key_key.jump", "key.keyboard.space:NONE"), (Neutral{KeyBinding{"key.keyboard.space", std::nullopt}}));
  // At 5023 the set of key names changes: f25 and scancode names go, media names come.
  EXPECT_TRUE(key_name_known("key.keyboard.f25", 5022));
  EXPECT_FALSE(key_name_known("key.keyboard.f25", 5023));
  EXPECT_TRUE(key_name_known("scancode.42", 5022));
  EXPECT_FALSE(key_name_known("scancode.42", 5023));
  EXPECT_FALSE(key_name_known("scancode.", 3000));
  EXPECT_TRUE(key_name_known("key.keyboard.media.play", 5023));
  EXPECT_FALSE(key_name_known("key.keyboard.media.play", 5022));
}

TEST(OptionsDocument, VersionLineValuesAndUpdates) {
  // The later line of an option wins; an unreadable later line leaves it without a value.
  const std::string text = "version:3465\nfov:0.5\nversion:3700\nkey_key.jump:key.keyboard.space\n"
                           "key_key.jump:key.keyboard.space:META\nunknownKey:1\n";
  // The later version line counts, so 3465 has to wait although the first line matches it.
  auto waiting = options_document_of(text, 3465);
  ASSERT_TRUE(std::holds_alternative<OptionsWaiting>(waiting));
  EXPECT_EQ(std::get<OptionsWaiting>(waiting).version_line, 3700);
  auto read = options_document_of(text, 3700);
  ASSERT_TRUE(std::holds_alternative<OptionsDocument>(read));
  const auto& doc = std::get<OptionsDocument>(read);
  EXPECT_EQ(doc.values.size(), 1u);
  EXPECT_TRUE(doc.values.contains("fov"));

  OptionValues fresh;
  fresh["fov"] = FloatText{"0.50"};           // numerically equal: the line stays
  fresh["lang"] = std::string("ru_ru");       // no line for it: not added
  fresh["key_key.jump"] = KeyBinding{"key.keyboard.j", std::nullopt};
  const auto updated = update_document_values(doc, fresh, false);
  // Both jump lines take the new key, so it does not matter which of the duplicates a reader
  // keeps.
  EXPECT_EQ(updated.lines.render(), "version:3465\nfov:0.5\nversion:3700\nkey_key.jump:key.keyboard.j\n"
                                    "key_key.jump:key.keyboard.j\nunknownKey:1\n");
  auto bom = options_document_of("\xEF\xBB\xBFversion:3700\n", 3700);
  EXPECT_TRUE(std::holds_alternative<OptionsDocument>(bom));

  // A value that is not UTF-8 is no value to share; its line is kept as it was.
  const std::string bytes = "version:3700\nlang:en\xFF_us\nfov:0.5\nkey_key.jump\x92:key.keyboard.j\n";
  auto odd = options_document_of(bytes, 3700);
  ASSERT_TRUE(std::holds_alternative<OptionsDocument>(odd));
  const auto& odd_doc = std::get<OptionsDocument>(odd);
  EXPECT_EQ(odd_doc.values.size(), 1u);
  EXPECT_TRUE(odd_doc.values.contains("fov"));
  EXPECT_EQ(read_shared_options(write_shared_options(odd_doc.values)), odd_doc.values);
  // Applying a document's own values must give back the same bytes, the invalid ones included.
  EXPECT_EQ(update_document_values(odd_doc, odd_doc.values, true).lines.render(), bytes);
}

TEST(OptionsValues, EqualityJoinsAndMerges) {
  // Floats are compared as numbers, so 0.50 and 0.5 are no change, but a float and an integer
  // differ even at the same number.
  EXPECT_TRUE(neutral_equal(FloatText{"0.50"}, FloatText{" 0.5"}));
  EXPECT_FALSE(neutral_equal(FloatText{"1"}, std::int64_t{1}));
  const OptionValues shared{{"a", true}, {"b", std::int64_t{1}}};
  const OptionValues own{{"b", std::int64_t{2}}, {"c", std::string("x")}};
  // The flag settles only keys both sides hold: b is 1 from shared without it and 2 from own with
  // it.
  EXPECT_EQ(join_option_values(shared, own, false), (OptionValues{{"a", true}, {"b", std::int64_t{1}}, {"c", std::string("x")}}));
  EXPECT_EQ(join_option_values(shared, own, true), (OptionValues{{"a", true}, {"b", std::int64_t{2}}, {"c", std::string("x")}}));
  const OptionValues base{{"b", std::int64_t{2}}, {"c", std::string("old")}};
  // Own b still equals the baseline, so shared's 1 comes through; own c went from old to x, so x
  // stays.
  EXPECT_EQ(merge_option_values(base, own, shared), (OptionValues{{"a", true}, {"b", std::int64_t{1}}, {"c", std::string("x")}}));
}

TEST(SharedOptions, JsonFormAndRefusals) {
  const OptionValues values{{"fov", FloatText{"0.5"}}, {"k", KeyBinding{"key.mouse.left", KeyModifier::Alt}},
                            {"lang", std::string("en_us")}, {"n", std::int64_t{-3}}, {"z", false}};
  const std::string text = write_shared_options(values);
  EXPECT_EQ(text, "{\n  \"values\": {\n    \"fov\": {\n      \"float\": \"0.5\"\n    },\n    \"k\": {\n"
                  "      \"key\": {\n        \"token\": \"key.mouse.left\",\n        \"modifier\": \"ALT\"\n      }\n"
                  "    },\n    \"lang\": {\n      \"text\": \"en_us\"\n    },\n    \"n\": {\n      \"int\": -3\n    },\n"
                  "    \"z\": {\n      \"bool\": false\n    }\n  }\n}\n");
  EXPECT_EQ(read_shared_options(text), values);
  EXPECT_TRUE(read_shared_options(R"({"values": {}, "extra": 1})"));
  EXPECT_FALSE(read_shared_options(R"({"other": {}})"));
  // A line break would split the option's line in two, so the value is refused and the error names
  // the option.
  EXPECT_EQ(read_shared_options(R"({"values": {"t": {"text": "a\nb"}}})").error(), "t: a value no line can hold");
  EXPECT_FALSE(read_shared_options(R"({"values": {"t": {"colour": 1}}})"));
  EXPECT_EQ(values_from_nbt(values_to_nbt(values)), values);
}

}  // namespace
}  // namespace quarnel::settings_sync
