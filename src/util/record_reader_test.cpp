#include "util/record_reader.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quarnel::util {
namespace {

std::string parse_failure(std::string_view text) {
  auto doc = parse_record_text(text);
  return doc ? std::string("ok") : doc.error();
}

TEST(RecordReader, RefusesBrokenTextWithPlace) {
  struct Row {
    std::string text;
    const char* want;
  };
  const Row rows[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n", "EOF while parsing a value at line 2 column 0"},
      {"x", "expected value at line 1 column 1"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},  // a byte order mark is not skipped
      {"{}  x", "trailing characters at line 1 column 5"},
      {"1234x", "trailing characters at line 1 column 5"},
      {"{}\n{}", "trailing characters at line 2 column 1"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {R"({"a":"b)", "EOF while parsing a string at line 1 column 7"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {"[1,\n ]", "trailing comma at line 2 column 2"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {R"({"a":})", "expected value at line 1 column 6"},
      {R"({"a":tru})", "expected ident at line 1 column 9"},
      {R"(["\q"])", "invalid escape at line 1 column 4"},
      {"[\"a\x01\"]",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
      {"[\"\xFF\"]", "invalid unicode code point at line 1 column 3"},
      {"[1e400]", "number out of range at line 1 column 6"},
      {R"({"a":1,"a":2})", "duplicate field `a` at line 1 column 11"},
      // at depth, with white space before the colon: the place is the first byte after the key
      {"{\"o\": [{\"k\": 1,\n  \"k\" : 2}]}", "duplicate field `k` at line 2 column 7"},
      {R"({"a":{"a":1},"b":{"a":2}})", "ok"},  // the same key in different objects
      {std::string(127, '[') + std::string(127, ']'), "ok"},
      {std::string(128, '['), "recursion limit exceeded at line 1 column 128"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(parse_failure(r.text), r.want);
  }
}

TEST(RecordReader, KeepsTheValuesAsParsed) {
  auto doc = parse_record_text(
      R"( {"n": 4096, "f": 4096.0, "e": 1e3, "m": -1, "s": "\u00e9", "z": null} )");
  ASSERT_TRUE(doc) << doc.error();
  const Json& root = doc->root();
  EXPECT_TRUE(root["n"].is_number_unsigned());
  EXPECT_TRUE(root["f"].is_number_float());  // a fraction or exponent never reads as an integer
  EXPECT_TRUE(root["e"].is_number_float());
  EXPECT_TRUE(root["m"].is_number_integer());
  EXPECT_EQ(root["s"], "\xC3\xA9");
  EXPECT_TRUE(root["z"].is_null());
}

// Each node keeps its place, also elements of arrays that grew (and so moved) while they were
// read, and members of objects nested in them.
TEST(RecordReader, FailuresAboutANodeSayWhereItIs) {
  std::string text = "[\n";
  for (int i = 0; i < 40; ++i) text += "  " + std::to_string(i) + ",\n";
  text += "  {\"k\": [true, \"s\"]},\n  []\n]";
  auto doc = parse_record_text(text);
  ASSERT_TRUE(doc) << doc.error();
  const Json& root = doc->root();
  const Json& object = root[40];
  struct Row {
    const Json* node;
    bool content;
    TextPosition want;
  };
  const Row rows[] = {
      {&root[0], false, {2, 4}},           // just after "0"
      {&root[39], false, {41, 5}},         // just after "39"
      {&object, false, {42, 3}},           // a wrong object: just after its "{"
      {&object, true, {42, 21}},           // something missing in it: after its "}"
      {&object["k"][0], false, {42, 14}},  // just after "true"
      {&object["k"][1], false, {42, 19}},  // just after "\"s\""
      {&root[41], true, {44, 0}},          // after "[]" comes a newline: the next line
      {&root, true, {44, 1}},              // the end of the text is as far as it goes
      {nullptr, false, {44, 1}},           // no node: the whole document
  };
  for (const Row& r : rows) {
    const TextPosition at = doc->failure_position(r.node, r.content);
    EXPECT_EQ(at, r.want) << describe_position(at);
  }
  EXPECT_EQ(doc->describe_failure("missing field `x`", &object, true),
            "missing field `x` at line 42 column 21");
}

// Without positions the document holds the same values and is as strict; a failure about a
// node can only name the end of the text.
TEST(RecordReader, SkippingPositionsKeepsValuesAndStrictness) {
  const std::string text = "{\n  \"a\": [1, {\"b\": \"c\"}],\n  \"d\": null\n}";
  auto kept = parse_record_text(text);
  auto skipped = parse_record_text(text, RepeatedKeys::Refuse, ValuePositions::Skip);
  ASSERT_TRUE(kept && skipped);
  EXPECT_EQ(skipped->root(), kept->root());
  EXPECT_EQ(skipped->failure_position(&skipped->root()["a"][1], false), (TextPosition{4, 1}));
  const auto twice = parse_record_text("{\n\"a\": 1, \"a\": 2}", RepeatedKeys::Refuse, ValuePositions::Skip);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), "duplicate field `a` at line 2 column 12");
  EXPECT_FALSE(parse_record_text("\xEF\xBB\xBF{}", RepeatedKeys::Refuse, ValuePositions::Skip));
}

// Keeping the last value of a repeated key: the object remembers its first repeated key, and a
// reader taking it as a record reports exactly what refusing would have.
TEST(RecordReader, RepeatedKeysKeepTheLastValueAndStayKnown) {
  struct Row {
    std::string text;
    const char* object;   // JSON pointer to the object asked about
    const char* value;    // that object, compact, as read
    const char* repeat;   // its repeat as a record reports it, "" for none
    const char* refused;  // what reading with repeats refused gives
  };
  const Row rows[] = {
      {R"({"a":1,"a":2})", "", R"({"a":2})", "duplicate field `a` at line 1 column 11",
       "duplicate field `a` at line 1 column 11"},
      {"{\"o\": [{\"k\": 1,\n  \"k\" : 2}]}", "/o/0", R"({"k":2})",
       "duplicate field `k` at line 2 column 7", "duplicate field `k` at line 2 column 7"},
      // only the first repeated key is told, though the values of each are the last ones
      {R"({"a":1,"b":2,"b":3,"a":4})", "", R"({"a":4,"b":3})",
       "duplicate field `b` at line 1 column 17", "duplicate field `b` at line 1 column 17"},
      // a replaced value takes what was known of its insides with it
      {R"({"m":{"x":{"a":1,"a":2}},"m":{"x":{"b":1}}})", "/m/x", R"({"b":1})", "",
       "duplicate field `a` at line 1 column 21"},
      {R"({"a":{"a":1},"b":{"a":2}})", "/b", R"({"a":2})", "", "ok"},
      // an element keeps its repeat while later elements grow the array around it
      {R"([{},{"k":1,"k":2},{},{},{},{},{},{},{}])", "/1", R"({"k":2})",
       "duplicate field `k` at line 1 column 15", "duplicate field `k` at line 1 column 15"},
      {R"([[{"k":1,"k":2},{},{}],{},{},{},{}])", "/0/0", R"({"k":2})",
       "duplicate field `k` at line 1 column 13", "duplicate field `k` at line 1 column 13"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(parse_failure(r.text), r.refused);
    auto doc = parse_record_text(r.text, RepeatedKeys::KeepLast);
    ASSERT_TRUE(doc) << doc.error();
    const Json& object = doc->root().at(Json::json_pointer(r.object));
    EXPECT_EQ(object.dump(), r.value);
    const auto repeat = doc->repeated_key(object);
    EXPECT_EQ(repeat ? repeat->failure : "", r.repeat);
  }

  // Every repetition is known, in text order.
  auto all = parse_record_text(R"({"a":1,"b":2,"b":3,"a":4})", RepeatedKeys::KeepLast);
  ASSERT_TRUE(all) << all.error();
  std::vector<std::string> keys;
  for (const auto& repeat : all->repeated_keys(all->root())) keys.push_back(repeat.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "a"}));

  // The kept value is placed where it was read.
  auto doc = parse_record_text("{\"a\": [1],\n \"a\": [true]}", RepeatedKeys::KeepLast);
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->failure_position(&doc->root()["a"][0], false), (TextPosition{2, 12}));
  // Other faults are still refused.
  EXPECT_EQ(parse_record_text(R"({"a":1,"a":})", RepeatedKeys::KeepLast).error(),
            "expected value at line 1 column 12");
}

}  // namespace
}  // namespace quarnel::util
